#pragma once

#include <istream>
#include <string>
#include <vector>

// The copies a command takes (inspect, reissue): files and folders named as arguments, and for
// "-" the names read from standard input, one a line. A copy's name holds its customer's
// password, and a command line is there for every user of the machine to read (ps, /proc):
// names given on standard input stand on none.

// A copy's name or path, the next line of IN without its line end (LF, or CR LF as a list saved on
// Windows ends it); false at the end. So the helpers of ./vorka try take it, never as an argument.
bool ReadNameLine(std::istream& in, std::string& line);

// The absolute paths of ARGUMENTS in their order, "-" replaced by the lines of IN (a CR before
// the line end dropped, empty lines skipped; read once however often "-" is given).
std::vector<std::string> CopyPaths(const std::vector<std::string>& arguments, std::istream& in);

// Adds the regular files under PATH (a file, or a folder and its subfolders, in name order) to
// FILES, and everything else there (a symbolic link, a pipe) to OTHERS. A path that cannot be
// read goes to FILES, to be named as unreadable when it is read.
void CollectFiles(const std::string& path, std::vector<std::string>& files, std::vector<std::string>& others);
