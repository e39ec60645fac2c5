/*
 * Runs the whole launch through RunLaunch on the fake platform and checks what it did, and in what
 * order, from Fake.calls, Fake.files and Fake.credentials. The fresh fake already describes a
 * launch that is accepted, so a test changes only the fields it is about. FileWrite and
 * CredentialStored give the log lines expected of one step and Joined strings the steps together;
 * comparing whole lists also catches a call too many. The shortcut switches are globals outside
 * Fake, which is why the fixture sets and restores them.
 */
#include "launcher/launch_sequence.h"

#include "build_settings.h"
#include "connection_file/connection_file.h"
#include "fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Title of the rejection, hint and damaged-record boxes; the box for a failed file write has
// another.
const char kCaption[] = "\xD3\xE4\xE0\xEB\xE5\xED\xED\xEE\xE5 \xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE8\xE5";
// "Пожалуйста не переименовывайте файл!", LF, CR, "Скачайте файл заново."
const char kRejection[] =
    "\xCF\xEE\xE6\xE0\xEB\xF3\xE9\xF1\xF2\xE0 \xED\xE5 \xEF\xE5\xF0\xE5\xE8\xEC\xE5\xED\xEE"
    "\xE2\xFB\xE2\xE0\xE9\xF2\xE5 \xF4\xE0\xE9\xEB!\n\r\xD1\xEA\xE0\xF7\xE0\xE9\xF2\xE5 "
    "\xF4\xE0\xE9\xEB \xE7\xE0\xED\xEE\xE2\xEE.";
// "Для подключения используйте имя пользователя - " ... " и пароль " ...
const char kHintStart[] =
    "\xC4\xEB\xFF \xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE8\xFF \xE8\xF1\xEF\xEE\xEB\xFC\xE7\xF3"
    "\xE9\xF2\xE5 \xE8\xEC\xFF \xEF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xF2\xE5\xEB\xFF - ";
const char kHintMiddle[] = " \xE8 \xEF\xE0\xF0\xEE\xEB\xFC ";

// Ends where RunHiddenAndWait appends the parameters, so it serves both as the start of an
// expected line and as a prefix to search the log for.
const std::string kMstsc = "Run C:\\Windows\\system32\\mstsc.exe |";

class LaunchSequenceTest : public ::testing::Test {
protected:
    // Tests with several cases call this again per case, so that no log, file or credential
    // carries over. The switches go off whatever the build settings say: a plain run then writes
    // one file.
    void SetUp() override {
        ResetFake();
        AddProjectShortcutKz = false;
        AddProjectShortcutUa = false;
    }
    // Puts the built values back for tests outside this fixture.
    void TearDown() override {
        AddProjectShortcutKz = VORKA_ADD_PROJECT_SHORTCUT_KZ;
        AddProjectShortcutUa = VORKA_ADD_PROJECT_SHORTCUT_UA;
    }

    // The calls after the version query, which every run makes first.
    std::vector<std::string> CallsAfterVersion() const {
        EXPECT_FALSE(Fake.calls.empty());
        EXPECT_EQ(Fake.calls.front(), "OsMajorVersion");
        return std::vector<std::string>(Fake.calls.begin() + 1, Fake.calls.end());
    }
};

// Expected log of one undisturbed file write. For D\VORKA 8.rdp the temporary file is
// D\~vk4242.tmp, in the same folder; it is filled and closed before it moves to the final name, so
// that name does not show half-written content. The last call searches for files of the same name
// pattern; foundFiles is empty by default, so no deletion is expected after it.
std::vector<std::string> FileWrite(const std::string& path) {
    const std::string folder = path.substr(0, path.rfind('\\'));
    const std::string temporary = folder + "\\~vk4242.tmp";
    return {"CreateTemporary " + temporary, "Create " + temporary, "Write " + temporary + " at 0",
            "Close " + temporary, "Move " + temporary + " -> " + path, "FilesMatching " + folder + "\\~vk*.tmp"};
}

// The calls that store the credential for the host, the server's earlier entries removed first.
std::vector<std::string> CredentialStored(const std::string& host, const std::string& user, const std::string& password) {
    // Three lines in a fixed order, which other tests rely on when they take or skip the first
    // three calls. Both types are deleted because each has its own entry in the store.
    return {"DeleteCredential generic termsrv/" + host, "DeleteCredential domain termsrv/" + host,
            "StoreGenericCredential termsrv/" + host + " user " + user + " password " + password};
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The second case also has text after the third "$", which is dropped, and quotes, "%" and "&" in
// the password, which must reach the store unchanged.
TEST_F(LaunchSequenceTest, AcceptedRunRegistersTheCredentialWritesTheFileAndWaitsForTheClient) {
    const struct {
        const char* desktop;
        const char* launchName;
        const char* displayName;
        const char* host;
        const char* user;
        const char* password;
    } cases[] = {
        {"C:\\Users\\u\\Desktop", "VORKA_8$user$secret$.exe", "VORKA 8", VORKA_HOST_UA, "user", "secret"},
        // Spaces and Cyrillic letters in the desktop folder, the display name and the fields.
        {"C:\\Documents and Settings\\\xC8\xE2\xE0\xED\\\xD0\xE0\xE1\xEE\xF7\xE8\xE9 \xF1\xF2\xEE\xEB",
         "VORKA_PK_Free$\xC8\xE2\xE0\xED \xCF.$pa ss%x&y'\"$ (1).exe",
         "VORKA \xD0\xCA \xCE\xED\xEB\xE0\xE9\xED", VORKA_HOST_KZ, "\xC8\xE2\xE0\xED \xCF.", "pa ss%x&y'\""},
    };
    for (const auto& c : cases) {
        SetUp();
        Fake.desktopFolder = c.desktop;
        Fake.modulePath = std::string("C:\\Users\\u\\Downloads\\") + c.launchName;
        EXPECT_EQ(RunLaunch(), 0);

        const std::string connectionFile = std::string(c.desktop) + "\\" + c.displayName + ".rdp";
        // The order matters: the client can use the credential and the file only if both exist
        // before it starts.
        const std::vector<std::string> expected = Joined({
            CredentialStored(c.host, c.user, c.password),
            FileWrite(connectionFile),
            {kMstsc + "\"" + connectionFile + "\""},
        });
        EXPECT_EQ(CallsAfterVersion(), expected) << c.launchName;
        EXPECT_EQ(Fake.files.count(connectionFile), 1u);
        EXPECT_FALSE(SkipCredentialStore);
    }
}

// The record the copy carries with the server of one endpoint's line replaced by VALUE.
std::string RecordWithServer(const std::string& endpoint, const std::string& value) {
    std::string record = Fake.buildRecord;
    // The "=" keeps ServerKz from matching the line of ServerKzOnline.
    const std::string line = "host." + endpoint + "=";
    const std::size_t at = record.find(line) + line.size();
    // Replaces up to the line feed, which stays: host.ServerUa=a with the value b gives
    // host.ServerUa=b. The endpoint has to be in the record for the position to mean anything.
    return record.replace(at, record.find('\n', at) - at, value);
}

// The servers are the record's, whatever the program was built with: the provider's tools
// report them from the same record.
TEST_F(LaunchSequenceTest, TheServersComeFromTheRecordTheCopyCarries) {
    Fake.buildRecord = RecordWithServer("ServerUa", "ts-ua.elsewhere.net\r");  // CR LF lines too
    Fake.buildRecord = RecordWithServer("ServerKzOnline", "10.0.0.5");
    // The default launch dials only ServerUa; the shortcut file brings ServerKzOnline into play.
    AddProjectShortcutKz = true;
    EXPECT_EQ(RunLaunch(), 0);
    const std::vector<std::string> calls = CallsAfterVersion();
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3), CredentialStored("ts-ua.elsewhere.net", "user", "secret"));
    // Matches only if the carriage return from the record was dropped, as the file would otherwise
    // hold two before the line feed.
    EXPECT_NE(Fake.files[Fake.desktopFolder + "\\VORKA 8.rdp"].find("full address:s:ts-ua.elsewhere.net\r\n"), std::string::npos);
    EXPECT_NE(Fake.files[Fake.desktopFolder + "\\MSProject Online.rdp"].find("full address:s:10.0.0.5\r\n"), std::string::npos);
}

// A record that is missing or names a server the launcher cannot take: nothing is stored,
// written or started, and the box says the file is damaged.
TEST_F(LaunchSequenceTest, ADamagedRecordDialsNothing) {
    const std::string original = Fake.buildRecord;
    const std::string twice = original + "host.ServerRu=ts-ru.elsewhere.net\n";
    const std::string lost = original.substr(0, original.find("host.ServerKzOnline"));
    // Apart from the empty one, each record has a single defect. Several defects concern servers
    // that VORKA_8 does not dial, so the whole record has to be right, not just the line in use.
    // The length 7 is given because a plain literal would end at the zero byte, after ts-ru.
    const std::string cases[] = {"", lost, twice, RecordWithServer("ServerUa", ""),
                                 RecordWithServer("ServerKz", "ts-kz:3390"),
                                 RecordWithServer("ServerRu", std::string("ts-ru\0x", 7)), RecordWithServer("ServerUa", "ts ua")};
    for (const std::string& record : cases) {
        SetUp();
        Fake.buildRecord = record;
        // A damaged record exits with 1, unlike a rejected name, which exits with 0.
        EXPECT_EQ(RunLaunch(), 1) << record;
        // "Файл повреждён. Скачайте файл заново."
        EXPECT_EQ(CallsAfterVersion(), std::vector<std::string>{std::string("ErrorBox ") + kCaption +
                                                                " | \xD4\xE0\xE9\xEB \xEF\xEE\xE2\xF0\xE5\xE6\xE4\xB8\xED. "
                                                                "\xD1\xEA\xE0\xF7\xE0\xE9\xF2\xE5 \xF4\xE0\xE9\xEB \xE7\xE0\xED\xEE\xE2\xEE."})
            << record;
        EXPECT_TRUE(Fake.files.empty() && Fake.credentials.empty()) << record;
    }
}

TEST_F(LaunchSequenceTest, TheServersEarlierEntriesGoAndNoOtherIsTouched) {
    const std::pair<std::string, std::string> other = {"CORP\\other", "other secret"};
    for (const bool refused : {false, true}) {
        SetUp();
        Fake.credentialStoreRefused = refused;
        // Earlier entries for the server, of both types, beside other servers' and other targets'.
        Fake.credentials[CredentialKey(CredentialType::Generic, "TERMSRV/" VORKA_HOST_UA)] = {"earlier", "old"};
        Fake.credentials[CredentialKey(CredentialType::DomainPassword, "TERMSRV/" VORKA_HOST_UA)] = {"CORP\\earlier", "old"};
        Fake.credentials[CredentialKey(CredentialType::Generic, "termsrv/elsewhere.example.org")] = other;
        Fake.credentials[CredentialKey(CredentialType::DomainPassword, "termsrv/elsewhere.example.org")] = other;
        // The bare host name without termsrv/ is another target and must survive.
        Fake.credentials[CredentialKey(CredentialType::Generic, VORKA_HOST_UA)] = other;
        const auto others = [&] {
            auto kept = Fake.credentials;
            kept.erase(CredentialKey(CredentialType::Generic, "termsrv/" VORKA_HOST_UA));
            kept.erase(CredentialKey(CredentialType::DomainPassword, "termsrv/" VORKA_HOST_UA));
            return kept;
        }();
        EXPECT_EQ(RunLaunch(), 0);

        auto expected = others;
        // A store the system refuses leaves no entry for the server: the client then asks.
        if (!refused) expected[CredentialKey(CredentialType::Generic, "termsrv/" VORKA_HOST_UA)] = {"user", "secret"};
        EXPECT_EQ(Fake.credentials, expected) << (refused ? "refused" : "stored");
        const std::vector<std::string> calls = CallsAfterVersion();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), kMstsc + "\"" + Fake.desktopFolder + "\\VORKA 8.rdp\"") << "the run goes on";
    }
}

TEST_F(LaunchSequenceTest, ADesktopOnlyTheWideCallsReachGetsTheClientStartedWithTheWidePath) {
    // "C:\Users\Қайрат\Desktop" in UTF-8: Kazakh letters, which Windows-1251 cannot hold.
    Fake.desktopFolder = "C:\\Users\\\xD2\x9A\xD0\xB0\xD0\xB9\xD1\x80\xD0\xB0\xD1\x82\\Desktop";
    // The fake now gives a narrow path with "?" in it and the real folder only as widePath, so a
    // launcher using the narrow one would write elsewhere and fail the checks below.
    Fake.desktopEncoding = TextEncoding::Utf8;
    Fake.modulePath = "C:\\Users\\u\\Downloads\\VORKA_8_Online$user$secret$.exe";
    EXPECT_EQ(RunLaunch(), 0);
    // "VORKA 8 Онлайн.rdp", the display name in UTF-8 like the folder.
    const std::string connectionFile =
        Fake.desktopFolder + "\\VORKA 8 \xD0\x9E\xD0\xBD\xD0\xBB\xD0\xB0\xD0\xB9\xD0\xBD.rdp";
    const std::vector<std::string> calls = CallsAfterVersion();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "Run (UTF-8) C:\\Windows\\system32\\mstsc.exe |\"" + connectionFile + "\"");
    // The credential is stored as the narrow text it is.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3), CredentialStored(VORKA_HOST_UA, "user", "secret"));
    EXPECT_EQ(Fake.files.count(connectionFile), 1u);
}

TEST_F(LaunchSequenceTest, IncompleteOrUnknownNameIsRejectedAndNothingElseHappens) {
    const char* const names[] = {
        "VORKA_9$user$secret$.exe",  // no such profile
        "vorka_8$user$secret$.exe",
        "VORKA_8$user$secret.exe",   // fewer than three "$"
        "VORKA_8.exe",
        "VORKA_8$$secret$.exe",      // empty user name
        "VORKA_8$user$$.exe",        // empty password
        "$user$secret$.exe",
    };
    for (const char* name : names) {
        SetUp();
        Fake.modulePath = std::string("C:\\Downloads\\") + name;
        EXPECT_EQ(RunLaunch(), 0);
        // One call in the whole log means no credential, file or client. A name with only two "$"
        // ends up here because its password stays empty.
        EXPECT_EQ(CallsAfterVersion(), std::vector<std::string>{"InformationBox " + std::string(kCaption) + " | " + kRejection})
            << name;
    }
}

TEST_F(LaunchSequenceTest, BeforeVistaTheHintReplacesTheCredentialStore) {
    const std::string connectionFile = "C:\\Users\\u\\Desktop\\VORKA 8.rdp";
    const std::vector<std::string> credential = CredentialStored(VORKA_HOST_UA, "user", "secret");
    const std::vector<std::string> hint = {
        "InformationBox " + std::string(kCaption) + " | " + kHintStart + "user" + kHintMiddle + "secret"};
    // 6 is the boundary: 5 still gets the hint, 6 stores the credential, and an unreadable version
    // counts as old.
    const struct {
        unsigned long version;  // 0: the version could not be read
        bool showsHint;
    } cases[] = {{0, true}, {5, true}, {6, false}, {10, false}};
    for (const auto& c : cases) {
        SetUp();
        Fake.majorVersion = c.version;
        EXPECT_EQ(RunLaunch(), 0);
        const std::vector<std::string> expected = Joined({
            c.showsHint ? hint : credential,
            FileWrite(connectionFile),
            {kMstsc + "\"" + connectionFile + "\""},
        });
        EXPECT_EQ(CallsAfterVersion(), expected) << "version " << c.version;
        // SetUp does not reset this flag, so version 6 after version 5 also shows that a run
        // clears what an earlier one set.
        EXPECT_EQ(SkipCredentialStore, c.showsHint) << "version " << c.version;
    }
}

TEST_F(LaunchSequenceTest, FailedFileWriteShowsTheErrorAndNeverStartsTheClient) {
    Fake.writeError = 112;
    EXPECT_EQ(RunLaunch(), 1);
    const std::vector<std::string> calls = CallsAfterVersion();
    ASSERT_GE(calls.size(), 2u);
    // The error number set above has to arrive in the text of the box, and the box is the last
    // call, so nothing follows the failure.
    EXPECT_EQ(calls.back(), "ErrorBox Application Error | " + IoErrorText(112));
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.rfind(kMstsc, 0) == 0; }), 0);
    EXPECT_EQ(Fake.credentials.size(), 1u);  // the credential was stored before
}

TEST_F(LaunchSequenceTest, UnknownSystemFolderStartsNoClient) {
    Fake.systemFolder = "";
    EXPECT_EQ(RunLaunch(), 0);
    for (const std::string& call : Fake.calls) EXPECT_NE(call.rfind("Run ", 0), 0u) << call;
    // Only the client is left out: the file and the credential are made as usual, and the exit
    // code is 0.
    EXPECT_EQ(Fake.files.size(), 1u);
    EXPECT_EQ(Fake.credentials.size(), 1u);
}

TEST_F(LaunchSequenceTest, ProjectShortcutsAreWrittenAfterTheClientEnds) {
    AddProjectShortcutKz = true;
    AddProjectShortcutUa = true;
    EXPECT_EQ(RunLaunch(), 0);
    const std::string connectionFile = Fake.desktopFolder + "\\VORKA 8.rdp";
    const std::string projectFile = Fake.desktopFolder + "\\MSProject Online.rdp";
    const std::vector<std::string> calls = CallsAfterVersion();
    const std::vector<std::string> tail(calls.begin() + 3, calls.end());  // after the credential
    // Both shortcuts go to one path, so the same FileWrite is expected twice. RunHiddenAndWait
    // returns when the client has ended, so the lines after it stand for work done later.
    EXPECT_EQ(tail, Joined({FileWrite(connectionFile), {kMstsc + "\"" + connectionFile + "\""},
                            FileWrite(projectFile), FileWrite(projectFile)}));

    // The second file, for the Ukrainian server, replaces the first.
    ConnectionSettings project;
    project.profileKey = "MSProj";
    project.host = VORKA_HOST_UA;
    project.port = "3397";
    EXPECT_EQ(Fake.files[projectFile], ConnectionFileContent(project));
}

TEST_F(LaunchSequenceTest, ProjectShortcutForKazakhstanAloneUsesTheOnlineServer) {
    AddProjectShortcutKz = true;
    EXPECT_EQ(RunLaunch(), 0);
    ConnectionSettings project;
    project.profileKey = "MSProj";
    // With the other switch off, no second write replaces this file, so its server shows.
    project.host = VORKA_HOST_KZ_ONLINE;
    project.port = "3397";
    EXPECT_EQ(Fake.files[Fake.desktopFolder + "\\MSProject Online.rdp"], ConnectionFileContent(project));
}

}  // namespace
