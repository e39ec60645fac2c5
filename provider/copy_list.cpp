#include "copy_list.h"

#include "copy_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

bool ReadNameLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::vector<std::string> CopyPaths(const std::vector<std::string>& arguments, std::istream& in) {
    std::vector<std::string> paths;
    bool read = false;
    for (const std::string& argument : arguments) {
        if (argument != "-") {
            paths.push_back(AbsolutePath(argument));
            continue;
        }
        if (read) continue;
        read = true;
        std::string line;
        while (ReadNameLine(in, line)) {
            if (!line.empty()) paths.push_back(AbsolutePath(line));
        }
    }
    return paths;
}

void CollectFiles(const std::string& path, std::vector<std::string>& files, std::vector<std::string>& others) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        files.push_back(path);
        return;
    }
    if (S_ISREG(status.st_mode)) {
        files.push_back(path);
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        others.push_back(path);
        return;
    }
    DIR* folder = opendir(path.c_str());
    if (!folder) {
        files.push_back(path);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // Our own temporary names, as an earlier issue or reissue that died may have left them.
        if (name != "." && name != ".." && name.rfind(".vorka-copy-", 0) != 0) names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) CollectFiles(path + "/" + name, files, others);
}
