#include "connection_file/connection_file.h"

#include "fake_platform.h"
#include "launcher/product_profiles.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The whole file for alias A, host H and port P, as the Remote Desktop client reads it.
std::string ExpectedFile(const std::string& alias, const std::string& host, const std::string& port) {
    return "redirectclipboard:i:1\r\n"
           "redirectposdevices:i:0\r\n"
           "redirectprinters:i:1\r\n"
           "redirectcomports:i:0\r\n"
           "redirectsmartcards:i:0\r\n"
           "devicestoredirect:s:*\r\n"
           "drivestoredirect:s:*\r\n"
           "redirectdrives:i:1\r\n"
           "session bpp:i:24\r\n"
           "prompt for credentials on client:i:1\r\n"
           "span monitors:i:1\r\n"
           "use multimon:i:1\r\n"
           "remoteapplicationmode:i:1\r\n"
           "server port:i:" + port + "\r\n"
           "allow font smoothing:i:1\r\n"
           "promptcredentialonce:i:1\r\n"
           "authentication level:i:2\r\n"
           "gatewayusagemethod:i:2\r\n"
           "gatewayprofileusagemethod:i:0\r\n"
           "gatewaycredentialssource:i:0\r\n"
           "full address:s:" + host + "\r\n"
           "alternate shell:s:||" + alias + "\r\n"
           "remoteapplicationprogram:s:||" + alias + "\r\n"
           "gatewayhostname:s:\r\n"
           "remoteapplicationname:s:" + alias + "\r\n"
           "remoteapplicationcmdline:s:\r\n"
           "screen mode id:i:2\r\n"
           "winposstr:s:0,3,0,0,800,600\r\n"
           "compression:i:1\r\n"
           "keyboardhook:i:2\r\n"
           "audiocapturemode:i:0\r\n"
           "videoplaybackmode:i:1\r\n"
           "connection type:i:7\r\n"
           "networkautodetect:i:1\r\n"
           "bandwidthautodetect:i:1\r\n"
           "displayconnectionbar:i:1\r\n"
           "enableworkspacereconnect:i:0\r\n"
           "disable wallpaper:i:0\r\n"
           "allow desktop composition:i:0\r\n"
           "disable full window drag:i:1\r\n"
           "disable menu anims:i:1\r\n"
           "disable themes:i:0\r\n"
           "disable cursor setting:i:0\r\n"
           "bitmapcachepersistenable:i:1\r\n"
           "audiomode:i:0\r\n"
           "autoreconnection enabled:i:1\r\n"
           "prompt for credentials:i:0\r\n"
           "negotiate security layer:i:1\r\n"
           "remoteapplicationicon:s:\r\n"
           "shell working directory:s:\r\n"
           "gatewaybrokeringtype:i:0\r\n"
           "use redirection server name:i:0\r\n"
           "rdgiskdcproxy:i:0\r\n"
           "kdcproxyname:s:\r\n"
           "desktopwidth:i:800\r\n"
           "desktopheight:i:600\r\n";
}

ConnectionSettings Resolved(const char* key) {
    ConnectionSettings settings;
    settings.profileKey = key;
    settings.userName = "\xC8\xE2\xE0\xED";
    settings.password = "very-secret-password";
    ResolveProfile(settings);
    return settings;
}

TEST(ConnectionFileContent, IsTheRemoteAppFileForTheProfile) {
    const ConnectionSettings online = Resolved("VORKA_8_Online");
    EXPECT_EQ(ConnectionFileContent(online), ExpectedFile("VORKA8", online.host, "43399"));

    // The alias of this row holds a space; it follows "||" as it is.
    const ConnectionSettings tev = Resolved("VORKA_TEV");
    EXPECT_EQ(ConnectionFileContent(tev), ExpectedFile("VORKA TEV2020", tev.host, "3395"));
}

TEST(ConnectionFileContent, HasFiftySixLinesOfTheFormulaLengthForEveryProfile) {
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        const ConnectionSettings settings = Resolved(ProfileTable[i].key);
        const std::string content = ConnectionFileContent(settings);
        EXPECT_EQ(content.size(), 1357 + settings.port.size() + settings.host.size() +
                                      3 * settings.profileKey.size()) << ProfileTable[i].key;
        // 56 line feeds, each right after a carriage return, and no other carriage return.
        std::size_t lineEnds = 0;
        for (auto at = content.find("\r\n"); at != std::string::npos; at = content.find("\r\n", at + 2)) ++lineEnds;
        EXPECT_EQ(lineEnds, 56u);
        EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 56);
        EXPECT_EQ(std::count(content.begin(), content.end(), '\r'), 56);
        EXPECT_EQ(content.substr(content.size() - 21), "desktopheight:i:600\r\n");
        EXPECT_EQ(content.find(settings.userName), std::string::npos);
        EXPECT_EQ(content.find(settings.password), std::string::npos);
    }
}

TEST(IoErrorText, NamesTheFailureAndTheErrorCode) {
    const struct {
        unsigned code;
        const char* secondLine;
    } cases[] = {
        {2, "File not found."},   {3, "Invalid filename."},        {4, "Too many open files."},
        {5, "File access denied."}, {100, "Read beyond end of file."}, {101, "Disk full."},
        {106, "Invalid numeric input."}, {112, "I/O error 112."},  {0xFFFFFFFFu, "I/O error 4294967295."},
    };
    for (const auto& c : cases) {
        const std::string text = IoErrorText(c.code);
        const std::string::size_type lineBreak = text.find("\r\n");
        ASSERT_NE(lineBreak, std::string::npos) << text;
        EXPECT_NE(text.substr(0, lineBreak).find("nput/output error"), std::string::npos) << text;
        EXPECT_EQ(text.substr(lineBreak + 2), c.secondLine);
    }
}

class WriteConnectionFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFake();
        Fake.desktopFolder = "C:\\Users\\\xC8\xE2\xE0\xED\\Desktop";
        settings = Resolved("VORKA_8_Online");
        target = Fake.desktopFolder + "\\VORKA 8 \xCE\xED\xEB\xE0\xE9\xED.rdp";
        temporary = Fake.desktopFolder + "\\~vk4242.tmp";
        Fake.files[target] = "earlier file";
    }

    // The calls of a write through the temporary file, up to its move.
    std::vector<std::string> WriteThroughTemporary() const {
        return {"CreateTemporary " + temporary, "Create " + temporary, "Write " + temporary + " at 0",
                "Close " + temporary, "Move " + temporary + " -> " + target};
    }
    // The search for temporary files left by a run that died, once the file is in place.
    std::string StaleSearch() const { return "FilesMatching " + Fake.desktopFolder + "\\~vk*.tmp"; }

    ConnectionSettings settings;
    std::string target;
    std::string temporary;
};

TEST_F(WriteConnectionFileTest, WritesATemporaryFileAndMovesItOverTheOldOne) {
    FilePath written;
    EXPECT_EQ(WriteConnectionFile(settings, written), 0u);
    EXPECT_EQ(written.text, target);
    EXPECT_EQ(written.encoding, TextEncoding::Ansi);
    std::vector<std::string> expected = WriteThroughTemporary();
    expected.push_back(StaleSearch());
    EXPECT_EQ(Fake.calls, expected);
    EXPECT_EQ(Fake.files.size(), 1u);
    EXPECT_EQ(Fake.files[target], ConnectionFileContent(settings));
}

TEST_F(WriteConnectionFileTest, AFailedStepKeepsTheEarlierFileAndLeavesNoTemporaryFile) {
    const struct {
        const char* failingCall;  // with <temp> for the temporary file's path
        unsigned code;
    } cases[] = {
        {"Create <temp>", 5},
        {"Write <temp> at 0", 112},
        {"Close <temp>", 112},
        {"Move <temp>", 3},  // not a held file: no second try, no writing in place
    };
    for (const auto& c : cases) {
        SetUp();
        std::string call = c.failingCall;
        call.replace(call.find("<temp>"), 6, temporary);
        if (call.rfind("Move", 0) == 0) {
            Fake.moveErrors = {c.code};
        } else if (call.rfind("Close", 0) == 0) {
            Fake.closeError = c.code;
        } else {
            Fake.failingCalls[call] = c.code;
        }
        FilePath written;
        EXPECT_EQ(WriteConnectionFile(settings, written), c.code) << call;
        EXPECT_EQ(written.text, "");
        EXPECT_EQ(Fake.files.size(), 1u) << call;
        EXPECT_EQ(Fake.files[target], "earlier file") << call;
        ASSERT_FALSE(Fake.calls.empty());
        EXPECT_EQ(Fake.calls.back(), "Delete " + temporary) << call;
        for (const std::string& made : Fake.calls) {
            EXPECT_NE(made, "OpenInPlace " + target) << call;
            EXPECT_NE(made.rfind("Write " + target, 0), 0u) << call;
        }
    }
}

TEST_F(WriteConnectionFileTest, AnEarlierFileHeldOpenIsOverwrittenInPlaceAfterAFewTries) {
    const std::string content = ConnectionFileContent(settings);
    const std::string longer(5000, 'x');
    const struct {
        std::string earlier;
        std::vector<std::string> inPlaceCalls;  // after the retries, up to the close
    } cases[] = {
        // Shorter: the new length is reached first, past the earlier end; then the earlier bytes.
        {"earlier file",
         {"OpenInPlace " + target, "Write " + target + " at 12", "Write " + target + " at 0", "Close " + target}},
        // Longer: cut to the new length first, so none of the earlier tail stays; then written over.
        {longer,
         {"OpenInPlace " + target, "SetLength " + target + " " + std::to_string(content.size()),
          "Write " + target + " at 0", "Close " + target}},
        {"", {"OpenInPlace " + target, "Write " + target + " at 0", "Close " + target}},
    };
    for (const unsigned held : {5u, 32u}) {  // access denied, sharing violation
        for (const auto& c : cases) {
            SetUp();
            Fake.files[target] = c.earlier;
            Fake.moveErrors = {held, held, held, held, held};
            FilePath written;
            EXPECT_EQ(WriteConnectionFile(settings, written), 0u);
            EXPECT_EQ(written.text, target);
            std::vector<std::string> expected = WriteThroughTemporary();
            for (int retry = 0; retry < 4; ++retry) {
                expected.push_back("Pause 100 ms");
                expected.push_back("Move " + temporary + " -> " + target);
            }
            expected.insert(expected.end(), c.inPlaceCalls.begin(), c.inPlaceCalls.end());
            expected.push_back("Delete " + temporary);
            expected.push_back(StaleSearch());
            EXPECT_EQ(Fake.calls, expected) << "error " << held << ", earlier " << c.earlier.size() << " bytes";
            EXPECT_EQ(Fake.files[target], content) << "earlier " << c.earlier.size() << " bytes";
            EXPECT_EQ(Fake.files.size(), 1u);
        }
    }
}

TEST_F(WriteConnectionFileTest, AHolderThatLetsGoInTimeGetsTheFileMovedWhole) {
    Fake.moveErrors = {32, 32};
    FilePath written;
    EXPECT_EQ(WriteConnectionFile(settings, written), 0u);
    std::vector<std::string> expected = WriteThroughTemporary();
    for (int retry = 0; retry < 2; ++retry) {
        expected.push_back("Pause 100 ms");
        expected.push_back("Move " + temporary + " -> " + target);
    }
    expected.push_back(StaleSearch());
    EXPECT_EQ(Fake.calls, expected);
    EXPECT_EQ(Fake.files[target], ConnectionFileContent(settings));
}

TEST_F(WriteConnectionFileTest, AHeldFileThatCannotBeOpenedStaysAsItWas) {
    Fake.moveErrors = {5, 5, 5, 5, 5};
    Fake.failingCalls["OpenInPlace " + target] = 32;
    FilePath written;
    EXPECT_EQ(WriteConnectionFile(settings, written), 5u);  // the move's error, as without the retry
    EXPECT_EQ(Fake.files[target], "earlier file");
    EXPECT_EQ(Fake.files.size(), 1u);
    EXPECT_EQ(Fake.calls.back(), "Delete " + temporary);
}

TEST_F(WriteConnectionFileTest, AFailedWriteInPlaceNeverLosesBothCopies) {
    const std::string content = ConnectionFileContent(settings);
    const std::string longer(5000, 'x');
    const struct {
        std::string earlier;
        std::vector<std::string> failingCalls;
        bool earlierWhole;  // else the temporary file stays, whole
    } cases[] = {
        // A full disk as the file grows: the earlier file gets its length back, untouched.
        {"earlier file", {"Write " + target + " at 12"}, true},
        // A file that another program has mapped cannot be cut: found out before a byte changes.
        {longer, {"SetLength " + target + " " + std::to_string(content.size())}, true},
        // Failures once the earlier file has changed: the grown file that cannot get its earlier
        // length back, the earlier bytes being overwritten, the flush after it.
        {"earlier file", {"Write " + target + " at 12", "SetLength " + target + " 12"}, false},
        {"earlier file", {"Write " + target + " at 0"}, false},
        {longer, {"Write " + target + " at 0"}, false},
        {"earlier file", {"Close " + target}, false},
    };
    for (const auto& c : cases) {
        SetUp();
        Fake.files[target] = c.earlier;
        Fake.moveErrors = {5, 5, 5, 5, 5};
        for (const std::string& call : c.failingCalls) Fake.failingCalls[call] = 112;
        const std::string what = c.failingCalls.back();
        FilePath written;
        EXPECT_EQ(WriteConnectionFile(settings, written), 112u) << what;
        if (c.earlierWhole) {
            EXPECT_EQ(Fake.files[target], c.earlier) << what;
            EXPECT_EQ(Fake.calls.back(), "Delete " + temporary) << what;
            EXPECT_EQ(Fake.files.size(), 1u) << what;
        } else {
            EXPECT_EQ(Fake.files[temporary], content) << what;
            for (const std::string& call : Fake.calls) EXPECT_NE(call, "Delete " + temporary) << what;
        }
    }
}

TEST_F(WriteConnectionFileTest, ADesktopTooLongForATemporaryNameGetsTheFileInPlace) {
    // GetTempFileNameA takes a folder of at most MAX_PATH - 14 = 246 characters.
    for (const std::size_t length : {246u, 247u}) {
        ResetFake();
        Fake.desktopFolder = "C:\\" + std::string(length - 3, 'd');
        const std::string path = Fake.desktopFolder + "\\VORKA 8 \xCE\xED\xEB\xE0\xE9\xED.rdp";
        FilePath written;
        EXPECT_EQ(WriteConnectionFile(settings, written), 0u);
        EXPECT_EQ(written.text, path);
        const bool inPlace = length > 246;
        EXPECT_EQ(Fake.calls[0], inPlace ? "OpenInPlace " + path : "CreateTemporary " + Fake.desktopFolder + "\\~vk4242.tmp")
            << length;
        EXPECT_EQ(Fake.files[path], ConnectionFileContent(settings));
        EXPECT_EQ(Fake.files.size(), 1u);
    }
}

TEST_F(WriteConnectionFileTest, AWideDesktopIsMeasuredInTheCharactersTheSystemCounts) {
    // Cyrillic letters: two bytes each in UTF-8, one character for GetTempFileNameW.
    for (const std::size_t length : {246u, 247u}) {
        ResetFake();
        Fake.desktopEncoding = TextEncoding::Utf8;
        Fake.desktopFolder = "C:\\";
        for (std::size_t i = 3; i < length; ++i) Fake.desktopFolder += "\xD0\x94";
        FilePath written;
        EXPECT_EQ(WriteConnectionFile(settings, written), 0u);
        EXPECT_EQ(Fake.calls[0].rfind(length > 246 ? "OpenInPlace " : "CreateTemporary ", 0), 0u) << length;
    }
}

TEST_F(WriteConnectionFileTest, RemovesOnlyTemporaryFilesOfItsOwnThatARunLeftBehind) {
    const unsigned long long minute = 60ull * 10000000;
    const unsigned long long old = Fake.now - 11 * minute;
    // What the search for ~vk*.tmp finds: ours (any case, the number not padded), and the user's.
    Fake.foundFiles = {
        {"~vk1A2B.tmp", old}, {"~VKff00.TMP", old}, {"~vk2d.tmp", old}, {"~vkf.tmp", old},
        {"~vk3c4d.tmp", Fake.now - 9 * minute},   // perhaps another launcher's, at work
        {"~vk5e6f.tmp", Fake.now + 3 * minute},   // dated ahead: never stale
        {"~vkontakte.tmp", old}, {"~vk12345.tmp", old}, {"~vk12g4.tmp", old}, {"~vk.tmp", old},
        {"~vk1234.tmp.txt", old},
    };
    FilePath written;
    EXPECT_EQ(WriteConnectionFile(settings, written), 0u);
    std::vector<std::string> deleted;
    for (const std::string& call : Fake.calls) {
        if (call.rfind("Delete ", 0) == 0) deleted.push_back(call.substr(7 + Fake.desktopFolder.size() + 1));
    }
    EXPECT_EQ(deleted, (std::vector<std::string>{"~vk1A2B.tmp", "~VKff00.TMP", "~vk2d.tmp", "~vkf.tmp"}));
}

TEST_F(WriteConnectionFileTest, ATemporaryFileKeptAfterAFailedWriteInPlaceOutlivesALaterFailedRun) {
    Fake.moveErrors = {5, 5, 5, 5, 5};
    Fake.failingCalls["Write " + target + " at 0"] = 112;
    FilePath written;
    EXPECT_EQ(WriteConnectionFile(settings, written), 112u);
    const std::string changed = Fake.files[target];
    ASSERT_EQ(Fake.files[temporary], ConnectionFileContent(settings));
    // A run eleven minutes later that cannot write either: the kept file is still the one
    // complete copy.
    Fake.calls.clear();
    Fake.failingCalls.clear();
    Fake.now += 11ull * 60 * 10000000;
    Fake.foundFiles = {{"~vk4242.tmp", Fake.now - 11ull * 60 * 10000000}};
    Fake.temporaryError = 112;
    EXPECT_EQ(WriteConnectionFile(settings, written), 112u);
    EXPECT_EQ(Fake.files[target], changed);
    EXPECT_EQ(Fake.files[temporary], ConnectionFileContent(settings));
}

TEST_F(WriteConnectionFileTest, ADesktopOnlyTheWideCallsReachGetsItsFileThere) {
    // "C:\Users\Қайрат\Desktop" in UTF-8.
    Fake.desktopFolder = "C:\\Users\\\xD2\x9A\xD0\xB0\xD0\xB9\xD1\x80\xD0\xB0\xD1\x82\\Desktop";
    Fake.desktopEncoding = TextEncoding::Utf8;
    FilePath written;
    EXPECT_EQ(WriteConnectionFile(settings, written), 0u);
    // "VORKA 8 Онлайн.rdp" in UTF-8 beside it.
    const std::string path = Fake.desktopFolder + "\\VORKA 8 \xD0\x9E\xD0\xBD\xD0\xBB\xD0\xB0\xD0\xB9\xD0\xBD.rdp";
    EXPECT_EQ(written.text, path);
    EXPECT_EQ(written.encoding, TextEncoding::Utf8);
    EXPECT_EQ(Fake.files[path], ConnectionFileContent(settings));
}

TEST(DesktopFolderPath, TakesTheNarrowPathWhereExactElseTheShortNameElseTheWidePath) {
    const struct {
        const char* what;
        DesktopFolderFacts facts;
        unsigned error;
        const char* path;
        TextEncoding encoding;
    } cases[] = {
        {"exact", {0, "C:\\Users\\u\\Desktop", true, true, "C:\\Users\\u\\Desktop", ""}, 0, "C:\\Users\\u\\Desktop",
         TextEncoding::Ansi},
        {"no wide answer", {0, "C:\\Users\\u\\Desktop", false, false, "", ""}, 0, "C:\\Users\\u\\Desktop",
         TextEncoding::Ansi},
        {"short name", {0, "C:\\Users\\?\\Desktop", false, true, "C:\\Users\\\xD2\x9A\\Desktop", "C:\\Users\\_~1\\Desktop"},
         0, "C:\\Users\\_~1\\Desktop", TextEncoding::Ansi},
        {"no short name", {0, "C:\\Users\\?\\Desktop", false, true, "C:\\Users\\\xD2\x9A\\Desktop", ""}, 0,
         "C:\\Users\\\xD2\x9A\\Desktop", TextEncoding::Utf8},
        {"narrow call failed", {3, "", false, true, "C:\\Users\\\xD2\x9A\\Desktop", ""}, 0,
         "C:\\Users\\\xD2\x9A\\Desktop", TextEncoding::Utf8},
        {"no desktop", {3, "", false, false, "", ""}, 3, "", TextEncoding::Ansi},
    };
    for (const auto& c : cases) {
        FilePath folder;
        EXPECT_EQ(DesktopFolderPath(c.facts, folder), c.error) << c.what;
        EXPECT_EQ(folder.text, c.path) << c.what;
        EXPECT_EQ(folder.encoding, c.encoding) << c.what;
    }
}

TEST_F(WriteConnectionFileTest, AnUnknownDesktopFolderFailsBeforeAnyFileIsTouched) {
    Fake.desktopError = 3;
    FilePath written;
    EXPECT_EQ(WriteConnectionFile(settings, written), 3u);
    EXPECT_TRUE(Fake.calls.empty());
}

TEST_F(WriteConnectionFileTest, NoTemporaryNameMeansNoFile) {
    Fake.temporaryError = 112;
    FilePath written;
    EXPECT_EQ(WriteConnectionFile(settings, written), 112u);
    EXPECT_EQ(Fake.files[target], "earlier file");
}

}  // namespace
