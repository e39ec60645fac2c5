// The path of a file of the source tree, for the unit tests that read one. The tree's folder comes
// from the environment (VORKA_SOURCE_DIR, which ctest sets), not from the compiler: compiled in, it
// would differ in every copy of the tree and keep the tests' objects from being shared.
#pragma once

#include <cstdlib>
#include <string>

inline std::string SourceTreeFile(const std::string& relative) {
    const char* tree = std::getenv("VORKA_SOURCE_DIR");
    return (tree && *tree ? std::string(tree) : std::string(".")) + "/" + relative;
}
