#include "signing/authenticode.h"

#include <gtest/gtest.h>

namespace {

// What osslsigncode verify printed here, 2.9 (backports) and 2.5 (Debian 12's own), in excerpts.
TEST(Authenticode, ReadsOsslsigncodesVerdictInWords) {
    const struct {
        const char* version;
        const char* report;
        int status;
        bool valid;
        bool changed;
        const char* problem;
    } cases[] = {
        {"2.9 good",
         "Current message digest    : 4D3B3CDB\nCalculated message digest : 4D3B3CDB \n\nSignature verification: ok\n\n"
         "Number of verified signatures: 1\nSucceeded\n",
         0, true, false, ""},
        {"2.9 one byte flipped",
         "Signature verification: failed\n\nCurrent PE checksum   : 000320AC\nCalculated PE checksum: 000320AB\n"
         "Warning: invalid PE checksum\nCurrent message digest    : 4D3B3CDB \n"
         "Calculated message digest : 2F419EF9     MISMATCH!!!\n\nNumber of verified signatures: 1\nFailed\n",
         1, false, true, "changed after signing (its digest is not the one signed)"},
        {"2.5 one byte flipped",
         "Current PE checksum   : 000320AC\nCalculated PE checksum: 000320AB    MISMATCH!!!\n"
         "Current message digest    : 4D3B3CDB \nCalculated message digest : 2F419EF9     MISMATCH!!!\n\n"
         "Signature verification: failed\n\nNumber of verified signatures: 1\nFailed\n",
         1, false, true, "changed after signing (its digest is not the one signed)"},
        {"2.9 expired",
         "40708B4EA47F0000:error:10800075:PKCS7 routines:PKCS7_verify:certificate verify error:"
         "../crypto/pkcs7/pk7_smime.c:292:Verify error: certificate has expired\n"
         "Calculated message digest : 4D3B3CDB \n\tError: certificate has expired\n\nPKCS7_verify error\n"
         "Signature verification: failed\n\nNumber of verified signatures: 1\nFailed\n",
         1, false, false, "certificate expired"},
        {"2.5 chain to no trusted root",
         "Calculated message digest : 4D3B3CDB \n\nPKCS7_verify error\n40F9964CC97F0000:error:10800075:PKCS7 "
         "routines:PKCS7_verify:certificate verify error:../crypto/pkcs7/pk7_smime.c:292:Verify error: unable to get "
         "local issuer certificate\nSignature verification: failed\n\nNumber of verified signatures: 1\nFailed\n",
         1, false, false, "chain not trusted: unable to get local issuer certificate"},
        {"2.5 checksum changed, digest whole", "Calculated PE checksum: 000320AB    MISMATCH!!!\n"
         "Calculated message digest : 4D3B3CDB \n\nSignature verification: ok\n\nSucceeded\n", 0, true, false, ""},
        {"an ok line but a failed run", "Signature verification: ok\nFailed\n", 1, false, false, "the signature does not verify"},
        {"2.9 a second certificate appended to the table", "Unable to extract existing signature\nFailed\n", 1, false, false,
         "the signature does not verify"},
        {"2.9 a nested signature that fails", "Signature verification: ok\nSignature Index: 1 \nSignature verification: failed\n"
         "Number of verified signatures: 2\nSucceeded\n", 0, false, false, "the signature does not verify"},
    };
    for (const auto& c : cases) {
        const AuthenticodeCheck check = ReadOsslsigncodeReport(c.report, c.status);
        EXPECT_EQ(check.valid, c.valid) << c.version;
        EXPECT_EQ(check.changed, c.changed) << c.version;
        EXPECT_EQ(check.problem, c.problem) << c.version;
        // Only a signature that is there but unreadable or unverifiable is broken.
        EXPECT_EQ(check.broken, !c.valid && !c.changed && check.problem == "the signature does not verify") << c.version;
    }
}

// A TLS certificate (server authentication): osslsigncode verifies the digest, the signature and
// the chain and then refuses the purpose, which 2.9 says at the top of its report and 2.5 before
// its verdict. That alone is no fault.
TEST(Authenticode, TakesASignatureRefusedForItsPurposeAlone) {
    const struct {
        const char* version;
        const char* report;
        bool valid;
        bool untrustedChain;
        bool broken;
    } cases[] = {
        {"2.9", "Unsupported Signer's certificate purpose XKU_CODE_SIGN\nPE checksum   : 00029339\n"
                "Calculated message digest : C3B23119 \nSigning certificate chain verified using:\n"
                "Signature verification: failed\n\nNumber of verified signatures: 1\nFailed\n", true, false, false},
        {"2.5", "Calculated message digest : C3B23119 \nTimestamp is not available\n\n"
                "Unsupported Signer's certificate purpose XKU_CODE_SIGN\nSignature verification: failed\n\n"
                "Number of verified signatures: 1\nFailed\n", true, false, false},
        {"2.9, its chain to no trusted root", "Unsupported Signer's certificate purpose XKU_CODE_SIGN\n"
                "Calculated message digest : C3B23119 \n\tError: unable to get local issuer certificate\n"
                "...pk7_smime.c:292:Verify error: unable to get local issuer certificate\nSignature verification: failed\nFailed\n",
         false, true, false},
        {"2.9, its signature value changed", "Unsupported Signer's certificate purpose XKU_CODE_SIGN\n"
                "4000FF2FAA7F0000:error:10800069:PKCS7 routines:PKCS7_signatureVerify:signature failure:"
                "../crypto/pkcs7/pk7_doit.c:1140:\nPKCS7_verify error\nSignature verification: failed\nFailed\n",
         false, false, true},
    };
    for (const auto& c : cases) {
        const AuthenticodeCheck check = ReadOsslsigncodeReport(c.report, 1);
        EXPECT_EQ(check.valid, c.valid) << c.version;
        EXPECT_EQ(check.notForCodeSigning, c.valid) << c.version;
        EXPECT_EQ(check.untrustedChain, c.untrustedChain) << c.version;
        EXPECT_EQ(check.broken, c.broken) << c.version;
    }
}

}  // namespace
