#pragma once

#include <sys/types.h>

#include <string>

// Writing customers' copies: whole or not at all, readable by their owner only.

// The path taken from the current folder when it is relative.
std::string AbsolutePath(const std::string& path);

// A copy's name holds the customer's password: the copies are readable by their owner only, and
// so is a folder made for them.
const mode_t kCopyMode = 0600;
const mode_t kFolderMode = 0700;

// Makes the folder and any missing parents, each readable by its owner only (or with MODE).
bool MakeFolder(const std::string& folder, std::string& problem, mode_t mode = kFolderMode);

// Writes the bytes, synced, to a new file with a short temporary name in the folder (a long
// customer's name plus a suffix could pass the file system's limit); its path in TEMPORARY. A
// failure leaves nothing behind.
bool WriteTemporary(const std::string& folder, const std::string& bytes, mode_t mode, std::string& temporary,
                    std::string& problem);

// Moves a temporary file to the folder's NAME, or removes it.
bool MoveIntoPlace(const std::string& temporary, const std::string& folder, const std::string& name, std::string& problem);

// Writes the copy under a temporary name and renames it into place, so that no half-written copy
// can be handed out.
bool WriteCopy(const std::string& folder, const std::string& name, const std::string& bytes, std::string& problem,
               mode_t mode = kCopyMode);
