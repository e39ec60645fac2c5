#include "provider/build_record.h"

#include <gtest/gtest.h>

namespace {

// A record from before the connection files could have a signer of their own names one
// certificate for both; a later one names the exe's apart, empty in an unsigned build.
TEST(BuildRecord, TheExeSignerIsTheRecordsOwnFieldOrElseTheOneSigner) {
    const std::map<std::string, std::string> older = {{"signer", "CN=Both"}, {"signer_sha1", "AAAA"}};
    const std::map<std::string, std::string> later = {
        {"signer", "CN=Files"}, {"signer_sha1", "AAAA"}, {"exe_signer", "CN=Programs"}, {"exe_signer_sha1", "BBBB"}};
    const std::map<std::string, std::string> unsignedLater = {{"signer_sha1", ""}, {"exe_signer_sha1", ""}};
    EXPECT_EQ(ExeSignerValue(older, "_sha1"), "AAAA");
    EXPECT_EQ(ExeSignerValue(older, ""), "CN=Both");
    EXPECT_EQ(ExeSignerValue(later, "_sha1"), "BBBB");
    EXPECT_EQ(ExeSignerValue(later, ""), "CN=Programs");
    EXPECT_EQ(ExeSignerValue(unsignedLater, "_sha1"), "");
    EXPECT_EQ(ExeSignerValue(older, "_not_after"), "?");  // as RecordValue gives a field the record lacks
}

}  // namespace
