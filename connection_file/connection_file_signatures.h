#pragma once

#include <cstddef>

// The lines that sign one connection file ("alternate full address", "signscope", "signature",
// each ending in CR LF), made when the launcher is built with a signing certificate: the file
// depends only on the profile, so the provider signs every file once, and the private key never
// goes into the launcher. An unsigned build has none.
struct ConnectionFileSignature {
    const char* alias;
    const char* host;
    const char* port;
    const char* lines;
};

extern const ConnectionFileSignature ConnectionFileSignatures[];
extern const std::size_t ConnectionFileSignatureCount;
