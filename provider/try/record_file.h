#pragma once

#include <string>

// What the Windows helpers of the trial runs share: reading their settings from the environment
// and appending one-line records, in UTF-8, to a log the Linux side reads.

// The environment variable's value, or "" when it is not set.
std::wstring EnvironmentVariable(const wchar_t* name);

// Tabs and line breaks shown as \t, \n and \r, so that any text fits in one tab-separated line.
std::wstring EscapedForRecord(const std::wstring& text);

// Creates the file, empty, unless it is there.
void CreateRecordFile(const std::wstring& path);

// Appends the line and a line feed to the file, in UTF-8; creates the file when it is missing.
void AppendRecord(const std::wstring& path, const std::wstring& line);
