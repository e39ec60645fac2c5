#pragma once

#include <string>
#include <vector>

// Comma-separated values as RFC 4180 writes them: fields separated by commas, records by line
// ends (CR LF or LF); a field in double quotes may hold commas, line ends and quotes (doubled).
// A UTF-8 byte-order mark at the start is skipped, and so are empty lines and lines of
// separators only (as Excel leaves them below the rows it saved, ",,"). Excel with a
// Russian (or German, French...) list separator writes semicolons in place of the commas.
struct CsvRecord {
    std::size_t line = 0;  // where the record starts, counting from 1
    std::vector<std::string> fields;
};

// False, with the reason and its line, when a quoted field is not closed or a quote stands
// inside an unquoted field.
bool ParseCsv(const std::string& text, std::vector<CsvRecord>& records, std::string& problem, char separator = ',');

// The separator of a file whose first line holds semicolons and no comma is ";", else ",".
char CsvSeparator(const std::string& text);
