#include "copy_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char* current = getcwd(nullptr, 0);
    const std::string absolute = std::string(current ? current : ".") + "/" + path;
    std::free(current);
    return absolute;
}

bool MakeFolder(const std::string& folder, std::string& problem, mode_t mode) {
    std::string path;
    std::istringstream parts(folder);
    std::string part;
    if (!folder.empty() && folder[0] == '/') path = "/";
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        path += part;
        if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
            problem = path + ": " + std::strerror(errno);
            return false;
        }
        path += '/';
    }
    return true;
}

bool WriteTemporary(const std::string& folder, const std::string& bytes, mode_t mode, std::string& temporary,
                    std::string& problem) {
    temporary = folder + "/.vorka-copy-XXXXXX";
    const int out = mkstemp(&temporary[0]);
    if (out < 0) {
        problem = std::strerror(errno);
        return false;
    }
    bool written = fchmod(out, mode) == 0;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t step = write(out, bytes.data() + done, bytes.size() - done);
        if (step < 0 && errno == EINTR) continue;
        written = step > 0;
        if (written) done += static_cast<std::size_t>(step);
    }
    written = written && fsync(out) == 0;
    if (!written) problem = std::strerror(errno);
    if (close(out) != 0 && written) problem = std::strerror(errno);
    if (!problem.empty()) std::remove(temporary.c_str());
    return problem.empty();
}

bool MoveIntoPlace(const std::string& temporary, const std::string& folder, const std::string& name, std::string& problem) {
    if (std::rename(temporary.c_str(), (folder + "/" + name).c_str()) == 0) return true;
    problem = std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
}

bool WriteCopy(const std::string& folder, const std::string& name, const std::string& bytes, std::string& problem,
               mode_t mode) {
    std::string temporary;
    return WriteTemporary(folder, bytes, mode, temporary, problem) && MoveIntoPlace(temporary, folder, name, problem);
}
