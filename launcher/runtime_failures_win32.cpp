// How the C++ library's own failures end the launcher: at once, as an exception nobody catches
// would. The launcher catches no exception, so a string grown past its largest size or built
// from a null pointer already ended the process through std::terminate; only the way there
// changes.
//
// The library's versions of these helpers throw std::logic_error and its kin, whose messages
// the library keeps in its older reference-counted strings: linking them brings in a second
// implementation of std::string, some 50 KiB of the exe. Defining the helpers here keeps that
// part of the library out. Should the library ever need a helper not defined here, it links its
// own object again and the build stops with "multiple definition": define that helper too.
#include <cstdlib>

// The runtime's own handler for an exception nobody catches writes the exception's type,
// demangled, to standard error, which a GUI program does not have; it drags a demangler of some
// 70 KiB into the exe. Only std::bad_alloc could reach it, so ending the process at once loses
// nothing.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
}  // namespace __gnu_cxx

namespace std {

[[noreturn]] void __throw_bad_alloc() {
    std::abort();
}

[[noreturn]] void __throw_logic_error(const char*) {
    std::abort();
}

[[noreturn]] void __throw_length_error(const char*) {
    std::abort();
}

[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) {
    std::abort();
}

}  // namespace std
