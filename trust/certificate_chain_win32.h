#pragma once

// The chain check of certificate_trust.h for a certificate Windows already holds, with the
// certificates of OTHERS (a signed message's own, NULL for none) as candidates for its chain.
#include "certificate_trust.h"

#include <windows.h>
#include <wincrypt.h>

ChainCheck ChainOf(PCCERT_CONTEXT certificate, HCERTSTORE others);
