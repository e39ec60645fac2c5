// The signature table of an unsigned build: no connection file carries a signature.
#include "connection_file_signatures.h"

const ConnectionFileSignature ConnectionFileSignatures[1] = {};
const std::size_t ConnectionFileSignatureCount = 0;
