#include "connection_file/connection_file.h"
#include "connection_file/signed_settings.h"
#include "launcher/product_profiles.h"
#include "signing/connection_file_signing.h"
#include "source_tree.h"

#include <freerdp/client/file.h>
#include <freerdp/settings.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::string ReadFixture(const std::string& name) {
    std::ifstream in(SourceTreeFile("tests/fixtures/" + name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Whether the detached CMS signature DER is valid over TEXT (the signer's chain not checked).
bool SignatureHolds(const std::string& der, const std::string& text) {
    BIO* in = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
    CMS_ContentInfo* cms = d2i_CMS_bio(in, nullptr);
    BIO_free(in);
    BIO* content = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    const bool holds = cms && CMS_verify(cms, nullptr, nullptr, content, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
    BIO_free(content);
    CMS_ContentInfo_free(cms);
    return holds;
}

std::string Utf16(const std::string& ascii) {
    std::string text;
    for (const char c : ascii) {
        text += c;
        text += '\0';
    }
    return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(SignedText, IsTheFormTheClientsSignatureCovers) {
    // A file signed by Microsoft's own service: its signature holds over the text rebuilt from
    // the file alone, and over none of the near misses.
    const std::string vector = ReadFixture("microsoft-signed-remote-desktop.rdp");
    const FileVerification check = VerifyConnectionFile(vector, "");
    ASSERT_TRUE(check.isSigned);
    EXPECT_TRUE(check.signatureValid) << check.problem;
    EXPECT_EQ(check.signer.subject.rfind("CN=rdp.wvd.microsoft.com", 0), 0u) << check.signer.subject;
    ASSERT_FALSE(check.signatureDer.empty());

    // The same text spelled otherwise: keys as signscope spells them, no closing NUL, UTF-8.
    const std::string plain = [&] {
        std::string ascii;
        for (std::size_t i = 0; i + 1 < check.signedText.size(); i += 2) ascii += check.signedText[i];
        return ascii;  // ends in the NUL
    }();
    EXPECT_TRUE(SignatureHolds(check.signatureDer, Utf16(plain)));
    EXPECT_FALSE(SignatureHolds(check.signatureDer, Utf16(Replaced(plain, "full address:s:", "Full Address:s:"))));
    EXPECT_FALSE(SignatureHolds(check.signatureDer, Utf16(plain.substr(0, plain.size() - 1))));
    EXPECT_FALSE(SignatureHolds(check.signatureDer, plain));
}

TEST(SignedText, CoversEverySecureSettingOfOurFilesAndNothingElse) {
    const std::string expected =
        "Full Address,Alternate Full Address,Use Redirection Server Name,Server Port,Negotiate Security Layer,"
        "AutoReconnection Enabled,GatewayHostname,GatewayUsageMethod,GatewayProfileUsageMethod,"
        "GatewayCredentialsSource,PromptCredentialOnce,Alternate Shell,Shell Working Directory,"
        "RemoteApplicationProgram,RemoteApplicationMode,RemoteApplicationName,RemoteApplicationIcon,"
        "RemoteApplicationCmdLine,Prompt For Credentials,Authentication Level,AudioMode,RedirectDrives,"
        "RedirectPrinters,RedirectCOMPorts,RedirectSmartCards,RedirectPOSDevices,RedirectClipboard,"
        "DevicesToRedirect,DrivesToRedirect,RDGIsKDCProxy,KDCProxyName,GatewayBrokeringtype";
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        ConnectionSettings settings;
        settings.profileKey = ProfileTable[i].key;
        ResolveProfile(settings);
        const std::string content =
            UnsignedConnectionFileContent(settings) + "alternate full address:s:" + settings.host + "\r\n";
        EXPECT_EQ(SignscopeOf(content), expected) << ProfileTable[i].key;
        // Every signed value is ASCII: the text goes out as UTF-16, byte for byte.
        std::string text, problem;
        EXPECT_TRUE(SignedText(content, expected, text, problem)) << ProfileTable[i].key << ": " << problem;
    }
}

// A throw-away signing certificate and key, written as PEM files for the signer to load.
class ConnectionFileSigningTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        X509* certificate = X509_new();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 90L * 24 * 3600);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("VORKA unit test"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        X509_set_pubkey(certificate, key);
        X509_EXTENSION* usage = X509V3_EXT_conf_nid(nullptr, nullptr, NID_ext_key_usage, "codeSigning");
        X509_add_ext(certificate, usage, -1);
        X509_EXTENSION_free(usage);
        X509_sign(certificate, key, EVP_sha256());

        // ctest runs each test as a process of its own, several at once: each needs its own files.
        const std::string unique = std::to_string(getpid());
        certificateFile = testing::TempDir() + "vorka-signing-certificate-" + unique + ".pem";
        keyFile = testing::TempDir() + "vorka-signing-key-" + unique + ".pem";
        BIO* out = BIO_new_file(certificateFile.c_str(), "w");
        PEM_write_bio_X509(out, certificate);
        BIO_free(out);
        out = BIO_new_file(keyFile.c_str(), "w");
        PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
        BIO_free(out);
        X509_free(certificate);
        EVP_PKEY_free(key);

        std::string problem;
        std::vector<std::string> warnings;
        identity = LoadSigningIdentity(certificateFile, keyFile, "", "", problem, warnings);
        ASSERT_NE(identity, nullptr) << problem;
        EXPECT_TRUE(warnings.empty());
    }
    static void TearDownTestSuite() {
        FreeSigningIdentity(identity);
        std::remove(certificateFile.c_str());
        std::remove(keyFile.c_str());
    }

    static std::string SignedFile(const ConnectionSettings& settings) {
        const std::string content = UnsignedConnectionFileContent(settings);
        std::string lines, problem;
        EXPECT_TRUE(SignatureLines(*identity, content, settings.host, lines, problem)) << problem;
        return content + lines;
    }

    static ConnectionSettings Resolved(const char* key) {
        ConnectionSettings settings;
        settings.profileKey = key;
        ResolveProfile(settings);
        return settings;
    }

    static std::string certificateFile;
    static std::string keyFile;
    static SigningIdentity* identity;
};

std::string ConnectionFileSigningTest::certificateFile;
std::string ConnectionFileSigningTest::keyFile;
SigningIdentity* ConnectionFileSigningTest::identity = nullptr;

TEST_F(ConnectionFileSigningTest, EverySignedFileVerifiesAndARealClientStillReadsIt) {
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        const ConnectionSettings connection = Resolved(ProfileTable[i].key);
        const std::string file = SignedFile(connection);
        const std::string key = ProfileTable[i].key;
        EXPECT_EQ(file.substr(0, UnsignedConnectionFileContent(connection).size()), UnsignedConnectionFileContent(connection));
        EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 59) << key;

        const FileVerification check = VerifyConnectionFile(file, certificateFile);
        EXPECT_TRUE(check.signatureValid) << key << ": " << check.problem;
        EXPECT_TRUE(check.chainTrusted) << key << ": " << check.problem;
        EXPECT_EQ(check.signer.subject, "CN=VORKA unit test");

        rdpFile* parsed = freerdp_client_rdp_file_new();
        rdpSettings* settings = freerdp_settings_new(0);
        ASSERT_TRUE(parsed && settings);
        ASSERT_TRUE(freerdp_client_parse_rdp_file_buffer(parsed, reinterpret_cast<const BYTE*>(file.data()), file.size()));
        ASSERT_TRUE(freerdp_client_populate_settings_from_rdp_file(parsed, settings));
        EXPECT_STREQ(freerdp_settings_get_string(settings, FreeRDP_ServerHostname), connection.host.c_str()) << key;
        EXPECT_EQ(freerdp_settings_get_uint32(settings, FreeRDP_ServerPort), std::stoul(connection.port)) << key;
        EXPECT_STREQ(freerdp_settings_get_string(settings, FreeRDP_RemoteApplicationProgram), ("||" + connection.profileKey).c_str()) << key;
        freerdp_settings_free(settings);
        freerdp_client_rdp_file_free(parsed);
    }
}

TEST_F(ConnectionFileSigningTest, SigningTwiceGivesTheSameBytes) {
    const ConnectionSettings settings = Resolved("VORKA_TEV");
    EXPECT_EQ(SignedFile(settings), SignedFile(settings));
}

TEST_F(ConnectionFileSigningTest, TamperingWithASignedSettingBreaksTheSignature) {
    const ConnectionSettings settings = Resolved("VORKA_8");
    const std::string file = SignedFile(settings);
    const struct {
        const char* from;
        const char* to;
        bool stillValid;
    } cases[] = {
        {"\r\nfull address:s:", "\r\nfull address:s:evil.", false},
        {"server port:i:3395", "server port:i:3396", false},
        {"alternate shell:s:||VORKA8", "alternate shell:s:||cmd", false},
        {"redirectdrives:i:1", "redirectdrives:i:0", false},
        {"session bpp:i:24", "session bpp:i:32", true},  // not a secure setting
        {"desktopwidth:i:800", "desktopwidth:i:1024", true},
        // A secure setting the signscope does not name makes the whole file untrusted.
        {"desktopheight:i:600\r\n", "desktopheight:i:600\r\nredirectdirectx:i:1\r\n", false},
        // So does a second copy of a signed one.
        {"desktopheight:i:600\r\n", "desktopheight:i:600\r\nfull address:s:evil.example\r\n", false},
    };
    for (const auto& c : cases) {
        const FileVerification check = VerifyConnectionFile(Replaced(file, c.from, c.to), certificateFile);
        EXPECT_EQ(check.signatureValid, c.stillValid) << c.from << " -> " << c.to << ": " << check.problem;
    }
    EXPECT_FALSE(VerifyConnectionFile(UnsignedConnectionFileContent(settings), certificateFile).isSigned);
}

}  // namespace

// The value of a connection file's signature line.
std::string SignatureValue(const std::string& file) {
    const std::string prefix = "\r\nsignature:s:";
    const std::size_t start = file.find(prefix) + prefix.size();
    return file.substr(start, file.find("\r\n", start) - start);
}

TEST_F(ConnectionFileSigningTest, TheSignatureIsGroupedAsMicrosoftsOwnFile) {
    // Our verifier reads any spacing; the client may not. The groups and the separator between
    // them are taken from the file Microsoft's service signed, and ours must be the same text:
    // the base64 in groups of that length, joined by that separator.
    const std::string vector = SignatureValue(ReadFixture("microsoft-signed-remote-desktop.rdp"));
    const auto isBase64 = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='; };
    const std::size_t groupLength = std::find_if_not(vector.begin(), vector.end(), isBase64) - vector.begin();
    const std::string separator(vector.begin() + groupLength,
                                std::find_if(vector.begin() + groupLength, vector.end(), isBase64));
    ASSERT_EQ(groupLength, 64u);
    ASSERT_EQ(separator, "  ");

    const std::string ours = SignatureValue(SignedFile(Resolved("VORKA_8")));
    std::string base64;
    std::copy_if(ours.begin(), ours.end(), std::back_inserter(base64), isBase64);
    std::string regrouped;
    for (std::size_t at = 0; at < base64.size(); at += groupLength) {
        regrouped += (at ? separator : std::string()) + base64.substr(at, groupLength);
    }
    EXPECT_GT(base64.size(), groupLength);
    EXPECT_EQ(ours, regrouped);
}
