// A stand-in for the client in the benchmark: writes the time it started (Unix time in
// microseconds) to the file named by VORKA_CLIENT_CLOCK, then runs for VORKA_CLIENT_SECONDS.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const unsigned long long unixMicroseconds = (ticks - 116444736000000000ULL) / 10;  // from 1601 to 1970

    char path[MAX_PATH], seconds[32];
    if (GetEnvironmentVariableA("VORKA_CLIENT_CLOCK", path, MAX_PATH)) {
        if (std::FILE* clock = std::fopen(path, "w")) {
            std::fprintf(clock, "%llu\n", unixMicroseconds);
            std::fclose(clock);
        }
    }
    if (GetEnvironmentVariableA("VORKA_CLIENT_SECONDS", seconds, sizeof seconds)) Sleep(1000 * std::atoi(seconds));
    return 0;
}
