#pragma once

#include <string>

// Everything one launch connects with. All strings are single-byte text in the ANSI code page,
// passed byte for byte to the narrow-character system calls and into the connection file.
struct ConnectionSettings {
    std::string profileKey;  // from the launch name; replaced by the alias once a profile matches
    std::string userName;
    std::string password;
    std::string displayName;  // names the connection file on the desktop
    std::string host;
    std::string port;  // decimal digits as text
};
