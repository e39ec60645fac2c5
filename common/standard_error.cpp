#include "standard_error.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>

void SayOnStandardError(const std::string& text) {
    std::cout.flush();
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t step = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) return;
        done += static_cast<std::size_t>(step);
    }
}
