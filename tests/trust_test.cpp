// The trust tool's decisions: the merge of the thumbprints policy, /add over a recording
// registry, and the support report's verdicts.
#include "connection_file/connection_file.h"
#include "connection_file/signed_settings.h"
#include "fake_trust_system.h"
#include "trust/add_publisher.h"
#include "trust/support_report.h"
#include "trust/thumbprint_list.h"
#include "trust/wide_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::wstring kSha1 = L"0123456789ABCDEF0123456789ABCDEF01234567";
const std::wstring kSha256 = L"89ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF01234567";
const std::wstring kSha256Entry = L"sha256:" + kSha256;
const std::wstring kOther = L"1111111111111111111111111111111111111111";
const std::wstring kOurs = kSha1 + L"," + kSha256Entry;
const Publisher kPublisher = {L"CN=Издатель «VORKA», O=ТОО", kSha1, kSha256, "DER of the publisher"};

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

// The thumbprint as a person types it from the certificate dialog: pairs of digits and spaces.
std::wstring Spaced(const std::wstring& hex) {
    std::wstring spaced;
    for (std::size_t i = 0; i < hex.size(); i += 2) spaced += (i ? L" " : L"") + hex.substr(i, 2);
    return spaced;
}

std::wstring LongList() {
    std::wstring list;
    for (int i = 0; i < 50; ++i) list += (i ? L"," : L"") + std::wstring(39, L"0123456789ABCDEF"[i % 16]) + L"F";
    return list;  // 2,049 characters
}

struct MergeCase {
    const char* what;
    std::wstring earlier;
    std::wstring expected;
};

TEST(ThumbprintMerge, KeepsEveryEarlierEntryAndAddsOursOnce) {
    const std::wstring mark = L"\u200E";
    const MergeCase cases[] = {
        {"no value", L"", kOurs},
        {"one other publisher", kOther, kOther + L"," + kOurs},
        {"several, with spaces around", L" " + kOther + L" , 2222 ", L" " + kOther + L" , 2222 ," + kOurs},
        {"ours in lower case", Lower(kSha1), Lower(kSha1) + L"," + kOurs},
        {"ours as SHA-1 already", kOther + L"," + kSha1, kOther + L"," + kOurs},
        {"ours as sha256: already, upper case", L"SHA256:" + kSha256, L"SHA256:" + kSha256 + L"," + kOurs},
        {"ours as sha256: already, exactly", kSha256Entry, kSha256Entry + L"," + kSha1},
        {"ours in both forms", kSha256Entry + L"," + kSha1, kSha256Entry + L"," + kSha1},
        {"ours behind an invisible mark", mark + kSha1, mark + kSha1 + L"," + kOurs},
        {"ours as the certificate dialog shows it", mark + Lower(Spaced(kSha1)), mark + Lower(Spaced(kSha1)) + L"," + kOurs},
        {"another behind an invisible mark", mark + kOther, mark + kOther + L"," + kOurs},
        {"characters a shell would take", L"AB*CD,?x,%PATH%,a^b,a&b;c=d,wow!,\"q\"", L"AB*CD,?x,%PATH%,a^b,a&b;c=d,wow!,\"q\"," + kOurs},
        {"ours written with spaces", Spaced(kSha1), Spaced(kSha1) + L"," + kOurs},
        {"another written with spaces", Spaced(kOther), Spaced(kOther) + L"," + kOurs},
        {"the bare SHA-256 digits an earlier tool wrote", kSha256, kSha256 + L"," + kOurs},
        {"empty items", L",," + kOther + L",,", kOther + L"," + kOurs},
        {"a list of 2,000 characters", LongList(), LongList() + L"," + kOurs},
        {"Cyrillic and a comment", L"Бухгалтерия — " + kOther, L"Бухгалтерия — " + kOther + L"," + kOurs},
        {"ours inside longer entries", L"x" + kSha1 + L",sha256:" + kSha256 + L"0", L"x" + kSha1 + L",sha256:" + kSha256 + L"0," + kOurs},
    };
    for (const MergeCase& c : cases) {
        const ThumbprintMerge merge = MergeThumbprints(c.earlier, {kSha1, kSha256Entry});
        EXPECT_EQ(Utf8(merge.list), Utf8(c.expected)) << c.what;
        EXPECT_TRUE(MergeKept(merge.list, c.earlier, {kSha1, kSha256Entry})) << c.what;
    }
}

// The blanks and invisible marks a pasted thumbprint can carry, wherever they stand; any other
// character makes it another entry.
TEST(ThumbprintMerge, IgnoresBlanksAndInvisibleMarksOnly) {
    const std::wstring ignored = L" \t\r\n\u00A0\u200B\u200C\u200D\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2060\u2066\u2067\u2068\u2069\uFEFF";
    for (const wchar_t mark : ignored) {
        const std::wstring entry = std::wstring(1, mark) + kSha1.substr(0, 20) + mark + kSha1.substr(20) + mark;
        EXPECT_TRUE(ListHolds(entry, kSha1)) << "U+" << std::hex << static_cast<unsigned>(mark);
        EXPECT_FALSE(ListHoldsExactly(entry, kSha1));
    }
    for (const wchar_t other : std::wstring(L"-:.x0\u00AD\u2212")) {
        EXPECT_FALSE(ListHolds(kSha1.substr(0, 20) + other + kSha1.substr(20), kSha1)) << "U+" << std::hex << static_cast<unsigned>(other);
    }
}

TEST(ThumbprintMerge, ReadBackMustHoldEveryEarlierEntryByteForByte) {
    EXPECT_FALSE(MergeKept(kOurs, kOther, {kSha1, kSha256Entry}));
    EXPECT_FALSE(MergeKept(L"abcdef," + kOurs, L"ABCDEF", {kSha1, kSha256Entry}));
    EXPECT_FALSE(MergeKept(kOther + L"," + kSha1, kOther, {kSha1, kSha256Entry}));
    EXPECT_TRUE(MergeKept(kOther + L"," + kOurs, kOther, {kSha1, kSha256Entry}));
}

// An entry that stands twice must come back twice: the read-back compares lists, not sets.
TEST(ThumbprintMerge, ReadBackCountsRepeatedEntries) {
    EXPECT_FALSE(MergeKept(kOther + L"," + kOurs, kOther + L"," + kOther, {kSha1, kSha256Entry}));
    EXPECT_TRUE(MergeKept(kOther + L"," + kOther + L"," + kOurs, kOther + L"," + kOther, {kSha1, kSha256Entry}));
}

class AddPublisherTest : public ::testing::Test {
protected:
    void SetUp() override { ResetTrustFake(); }
    // Every change under the lock that serializes writers across processes, and the lock let go.
    void TearDown() override {
        EXPECT_EQ(TrustFake.changesUnlocked, 0u);
        EXPECT_FALSE(TrustFake.locked);
    }
    const std::wstring path = RegistryPath(RegistryScope::Machine, kPolicyKey, kThumbprintsValue);
    const std::wstring recordPath = RegistryPath(RegistryScope::Machine, L"SOFTWARE\\VORKA\\vorka-trust", kSha1);
    void Plant(const RegistryValue& value) { TrustFake.registry[path] = value; }
    std::wstring Stored() { return RegistryText(TrustFake.registry[path]); }
};

TEST_F(AddPublisherTest, AddsThenFindsItAlreadyTrusted) {
    Plant(RegistryString(L"%PATH%,\"x\""));
    const AddResult first = AddPublisher(kPublisher);
    EXPECT_EQ(first.outcome, kDone);
    EXPECT_EQ(Utf8(Stored()), Utf8(L"%PATH%,\"x\"," + kOurs));
    EXPECT_EQ(TrustFake.registry[path].type, kRegistryString);
    // REG_SZ as Windows' readers expect it: the text's UTF-16 code units and a terminating NUL.
    const std::vector<unsigned char>& data = TrustFake.registry[path].data;
    ASSERT_EQ(data.size(), 2 * (Stored().size() + 1));
    EXPECT_EQ(data[data.size() - 2] | data[data.size() - 1], 0);
    EXPECT_NE(first.message.find(L"«CN=Издатель «VORKA», O=ТОО» закреплён в политике: добавлено отпечатков: 2; прежних записей сохранено: 2."), std::wstring::npos) << Utf8(first.message);

    // What it added, recorded for /remove: the two entries, no root (the certificate was trusted).
    EXPECT_EQ(Utf8(RegistryText(TrustFake.registry[recordPath])), Utf8(kOurs));

    const AddResult second = AddPublisher(kPublisher);
    EXPECT_EQ(second.outcome, kDone);
    EXPECT_NE(second.message.find(L"уже закреплён в политике"), std::wstring::npos) << Utf8(second.message);
    EXPECT_EQ(TrustFake.changes.size(), 2u);  // the first run's policy and record
}

// An entry in another spelling may not be read by the client: the exact form goes in beside it,
// and the message promises nothing the loose entry would have to keep.
TEST_F(AddPublisherTest, WritesTheExactFormBesideOursInAnotherSpelling) {
    const std::wstring dialog = L"\u200E" + Lower(Spaced(kSha1));
    Plant(RegistryString(dialog + L"," + kSha256Entry));
    const AddResult result = AddPublisher(kPublisher);
    EXPECT_EQ(result.outcome, kDone);
    EXPECT_EQ(Utf8(Stored()), Utf8(dialog + L"," + kSha256Entry + L"," + kSha1));
    EXPECT_NE(result.message.find(L"закреплён в политике: добавлено отпечатков: 1"), std::wstring::npos) << Utf8(result.message);
    EXPECT_NE(result.message.find(L"оставлена как есть; рядом записано точно: " + kSha1 + L"."), std::wstring::npos)
        << Utf8(result.message);
    EXPECT_EQ(result.message.find(L"может"), std::wstring::npos) << Utf8(result.message);

    const AddResult again = AddPublisher(kPublisher);
    EXPECT_NE(again.message.find(L"уже закреплён в политике"), std::wstring::npos) << Utf8(again.message);
    EXPECT_EQ(TrustFake.changes.size(), 2u);  // the first run's policy and record
}

// 80,000 entries of one length and one prefix, as a script appending for years leaves them, all
// kept. (A read-back that compared each with every other took half a minute: ./vorka bench times
// this case.)
TEST_F(AddPublisherTest, ReadsBackALongList) {
    std::wstring list;
    for (unsigned i = 0; i < 80000; ++i) {
        const std::wstring number = DecimalText(i);
        list += (i ? L"," : L"") + std::wstring(40 - number.size(), L'A') + number;
    }
    Plant(RegistryString(list));
    EXPECT_EQ(AddPublisher(kPublisher).outcome, kDone);
    EXPECT_EQ(Utf8(Stored()), Utf8(list + L"," + kOurs));
}

TEST_F(AddPublisherTest, LeavesAValueOfAnotherTypeAlone) {
    RegistryValue multi;
    multi.type = kRegistryMultiString;
    multi.data = {'A', 0, 0, 0, 'B', 0, 0, 0, 0, 0};
    RegistryValue expand = RegistryString(L"%THUMBS%");
    expand.type = kRegistryExpandString;
    RegistryValue hidden = RegistryString(kOther);
    hidden.data.insert(hidden.data.end(), {'Z', 0, 0, 0});  // text after the terminating NUL
    for (const RegistryValue& value : {multi, expand, hidden}) {
        Plant(value);
        const AddResult result = AddPublisher(kPublisher);
        EXPECT_EQ(result.outcome, kValueOfOtherType) << Utf8(result.message);
        EXPECT_EQ(TrustFake.registry[path].data, value.data);
        EXPECT_TRUE(TrustFake.changes.empty());
    }
}

TEST_F(AddPublisherTest, SaysWhyNot) {
    TrustFake.writeError = kErrorAccessDenied;
    AddResult result = AddPublisher(kPublisher);
    EXPECT_EQ(result.outcome, kNotAdministrator);
    EXPECT_NE(result.message.find(L"администратора"), std::wstring::npos);

    TrustFake.writeError = 1021;  // ERROR_CANNOT_MAKE: the key cannot be created
    result = AddPublisher(kPublisher);
    EXPECT_EQ(result.outcome, kNotWritten);
    EXPECT_NE(result.message.find(L"ошибка 1021"), std::wstring::npos) << Utf8(result.message);

    // A publisher is known by its thumbprint: a name missing (a subject that is empty, where the
    // name stands in subjectAltName) is no unsigned build.
    ResetTrustFake();
    EXPECT_EQ(AddPublisher(Publisher{L"", kSha1, kSha256, ""}).outcome, kDone);

    ResetTrustFake();
    result = AddPublisher(Publisher{});
    EXPECT_EQ(result.outcome, kNoPublisher);
    EXPECT_NE(result.message.find(L"не подписана"), std::wstring::npos);
    EXPECT_TRUE(TrustFake.changes.empty());
}

TEST_F(AddPublisherTest, RestoresTheEarlierValueWhenTheReadBackLostAnEntry) {
    // Stored without its terminating NUL: what goes back is the earlier data byte for byte, not
    // its text written anew.
    RegistryValue earlier = RegistryString(kOther + L",\u200E2222");
    earlier.data.resize(earlier.data.size() - 2);
    Plant(earlier);
    TrustFake.writeDropsFirstEntry = true;
    const AddResult result = AddPublisher(kPublisher);
    EXPECT_EQ(result.outcome, kNotWritten);
    EXPECT_NE(result.message.find(L"восстановлено"), std::wstring::npos) << Utf8(result.message);
    EXPECT_EQ(TrustFake.registry[path].data, earlier.data);
    EXPECT_EQ(TrustFake.changes.size(), 2u);
}

// After the pin, the certificate: made a trusted root only where the chain engine lacks nothing
// but a root, and only an end entity; one line says what was done, as a fact checked after it.
TEST_F(AddPublisherTest, MakesAnEndEntityATrustedRootWhereNothingElseIsMissing) {
    struct AnchorCase {
        const char* what;
        ChainVerdict verdict;
        bool endEntity, anchorTrusts;
        unsigned anchorError;
        AddOutcome outcome;
        bool anchored;
        std::wstring line;
        bool selfIssued = true;
    };
    const AnchorCase cases[] = {
        {"trusted already", ChainVerdict::Trusted, true, true, 0, kDone, false,
         L"Проверка сертификата издателя: Windows этого компьютера доверяет сертификату. Файлы подключения этого издателя открываются без диалога."},
        {"trusted, revocation unknown", ChainVerdict::RevocationUnknown, true, true, 0, kDone, false, L"; отзыв проверить не удалось. Файлы"},
        {"self-issued end entity", ChainVerdict::UntrustedRoot, true, true, 0, kDone, true,
         L"Сертификат издателя добавлен в доверенные корневые сертификаты компьютера; проверка: Windows этого компьютера доверяет сертификату."},
        {"a CA", ChainVerdict::UntrustedRoot, false, true, 0, kPinnedNotTrusted, false, L"а это сертификат центра сертификации"},
        {"the store refuses", ChainVerdict::UntrustedRoot, true, true, kErrorAccessDenied, kPinnedNotTrusted, false,
         L"добавить его в доверенные корневые сертификаты компьютера нельзя (ошибка 5)"},
        {"an anchor that changes nothing", ChainVerdict::UntrustedRoot, true, false, 0, kPinnedNotTrusted, false,
         L"сертификат среди доверенных корневых этого не меняет: программа его оттуда убрала"},
        {"expired", ChainVerdict::Expired, true, true, 0, kPinnedNotTrusted, false,
         L"Проверка сертификата издателя: срок сертификата истёк. В доверенные корневые сертификаты он не добавлен"},
        {"not yet valid", ChainVerdict::NotYetValid, true, true, 0, kPinnedNotTrusted, false, L"ещё не действует"},
        {"revoked", ChainVerdict::Revoked, true, true, 0, kPinnedNotTrusted, false, L"отозван"},
        // Made a root, it would not be trusted: its chain needs the CA's root. Not even tried.
        {"issued by a CA the PC lacks", ChainVerdict::UntrustedRoot, true, false, 0, kPinnedNotTrusted, false,
         L"его выдал центр сертификации, корневого сертификата которого на этом компьютере нет", false},
    };
    for (const AnchorCase& c : cases) {
        ResetTrustFake();
        TrustFake.chain.verdict = c.verdict;
        TrustFake.endEntity = c.endEntity;
        TrustFake.anchorTrusts = c.anchorTrusts;
        TrustFake.anchorError = c.anchorError;
        TrustFake.selfIssued = c.selfIssued;
        const AddResult result = AddPublisher(kPublisher);
        if (!c.selfIssued) {
            EXPECT_EQ(std::count(TrustFake.changes.begin(), TrustFake.changes.end(), L"add anchor"), 0) << c.what;
        }
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_EQ(TrustFake.anchors.count(kPublisher.certificate), c.anchored ? 1u : 0u) << c.what;
        EXPECT_EQ(Utf8(Stored()), Utf8(kOurs)) << c.what;  // pinned in every case
        const std::wstring::size_type lineEnd = result.message.find(L"\r\n");
        ASSERT_NE(lineEnd, std::wstring::npos) << c.what;
        EXPECT_NE(result.message.find(c.line, lineEnd), std::wstring::npos) << c.what << "\n" << Utf8(result.message);
        EXPECT_EQ(result.message.find(L"\r\n", lineEnd + 2), std::wstring::npos) << c.what << ": one line on the certificate";
        if (c.outcome != kDone) {
            EXPECT_EQ(result.message.find(L"без диалога"), std::wstring::npos) << c.what;
        }
    }
}

// /remove takes out what /add wrote and nothing else: the earlier value comes back byte for byte,
// a loose spelling of ours included; where there was no value, there is none again.
TEST_F(AddPublisherTest, RemoveTakesOutWhatAddWrote) {
    TrustFake.chain.verdict = ChainVerdict::UntrustedRoot;
    const std::wstring earlier = kOther + L", 2222 ,\u200E" + Lower(Spaced(kSha1)) + L",%PATH%";
    Plant(RegistryString(earlier));
    TrustFake.anchors.insert("another root");
    ASSERT_EQ(AddPublisher(kPublisher).outcome, kDone);
    ASSERT_EQ(TrustFake.anchors.size(), 2u);
    EXPECT_EQ(Utf8(RegistryText(TrustFake.registry[recordPath])), Utf8(kOurs + L",root:" + kSha1));
    const AddResult removed = RemovePublisher(kPublisher);
    EXPECT_EQ(removed.outcome, kDone) << Utf8(removed.message);
    EXPECT_EQ(TrustFake.registry[path].data, RegistryString(earlier).data);
    EXPECT_EQ(TrustFake.anchors, std::set<std::string>{"another root"});
    EXPECT_EQ(TrustFake.registry.count(recordPath), 0u);
    // With the last record, its keys go too.
    const std::vector<std::wstring> keysGone(TrustFake.changes.end() - 2, TrustFake.changes.end());
    EXPECT_EQ(keysGone, (std::vector<std::wstring>{L"delete key HKLM\\SOFTWARE\\VORKA\\vorka-trust", L"delete key HKLM\\SOFTWARE\\VORKA"}));
    EXPECT_NE(removed.message.find(L"убран из политики; прежних записей сохранено: 4.\r\nЕго сертификат убран из доверенных корневых"),
              std::wstring::npos) << Utf8(removed.message);

    // Again: there is no record, nothing of ours in the policy, and the roots are not touched.
    const std::size_t changes = TrustFake.changes.size();
    const AddResult again = RemovePublisher(kPublisher);
    EXPECT_EQ(again.outcome, kDone);
    EXPECT_NE(again.message.find(L"записей, внесённых /add, в политике нет.\r\nЗаписи о том, что сделала /add на этом компьютере, нет: "
                                 L"доверенные корневые сертификаты программа не трогает."),
              std::wstring::npos) << Utf8(again.message);
    EXPECT_EQ(TrustFake.changes.size(), changes);

    // Another publisher's record keeps the keys.
    ResetTrustFake();
    TrustFake.chain.verdict = ChainVerdict::UntrustedRoot;
    const std::wstring otherRecord = RegistryPath(RegistryScope::Machine, L"SOFTWARE\\VORKA\\vorka-trust", kOther);
    TrustFake.registry[otherRecord] = RegistryString(kOther);
    ASSERT_EQ(AddPublisher(kPublisher).outcome, kDone);
    EXPECT_EQ(RemovePublisher(kPublisher).outcome, kDone);
    EXPECT_EQ(TrustFake.registry.count(path), 0u);
    EXPECT_TRUE(TrustFake.anchors.empty());
    EXPECT_EQ(TrustFake.registry.count(otherRecord), 1u);
    EXPECT_EQ(std::count_if(TrustFake.changes.begin(), TrustFake.changes.end(),
                            [](const std::wstring& change) { return change.rfind(L"delete key", 0) == 0; }),
              0);
    EXPECT_EQ(RemovePublisher(Publisher{}).outcome, kNoPublisher);
}

// What an administrator put there before /add (the certificate deployed as a root, a thumbprint
// typed into the policy) is theirs: /add adds only what is missing, /remove takes out only that.
TEST_F(AddPublisherTest, AnAdministratorsRootAndEntriesStay) {
    struct DeployedCase {
        const char* what;
        ChainVerdict verdict;  // with the administrator's root in place
        bool anchorTrusts;
        AddOutcome outcome;
    };
    const DeployedCase cases[] = {
        {"a root that makes it trusted", ChainVerdict::Trusted, true, kDone},
        {"a root Windows does not take", ChainVerdict::UntrustedRoot, false, kPinnedNotTrusted},
    };
    for (const DeployedCase& c : cases) {
        ResetTrustFake();
        TrustFake.chain.verdict = c.verdict;
        TrustFake.anchorTrusts = c.anchorTrusts;
        TrustFake.anchors.insert(kPublisher.certificate);
        Plant(RegistryString(kSha1));
        const AddResult added = AddPublisher(kPublisher);
        EXPECT_EQ(added.outcome, c.outcome) << c.what << "\n" << Utf8(added.message);
        EXPECT_EQ(Utf8(Stored()), Utf8(kOurs)) << c.what;
        const AddResult removed = RemovePublisher(kPublisher);
        EXPECT_EQ(removed.outcome, kDone) << c.what << "\n" << Utf8(removed.message);
        EXPECT_EQ(TrustFake.anchors, std::set<std::string>{kPublisher.certificate}) << c.what;
        EXPECT_EQ(Utf8(Stored()), Utf8(kSha1)) << c.what;
        EXPECT_NE(removed.message.find(L"прежних записей сохранено: 1. Оставлено, как вписал не /add этого компьютера: " + kSha1 + L".\r\n"
                                       L"Доверенные корневые сертификаты не тронуты: /add этого компьютера его сертификат туда не добавляла."),
                  std::wstring::npos) << c.what << "\n" << Utf8(removed.message);
        EXPECT_EQ(TrustFake.registry.count(recordPath), 0u) << c.what;
    }

    // With no record (an earlier version's /add, or none), only our exact entries go.
    ResetTrustFake();
    TrustFake.anchors.insert(kPublisher.certificate);
    Plant(RegistryString(kOther + L"," + kOurs));
    const AddResult removed = RemovePublisher(kPublisher);
    EXPECT_EQ(Utf8(Stored()), Utf8(kOther));
    EXPECT_EQ(TrustFake.anchors.size(), 1u);
    EXPECT_NE(removed.message.find(L"доверенные корневые сертификаты программа не трогает"), std::wstring::npos) << Utf8(removed.message);
}

// Another program wrote between our write and its read-back (an entry lost, one added): going
// back to the earlier value would undo its change, so the value stays as that program left it.
TEST_F(AddPublisherTest, ARestoreNeverUndoesAnotherWritersChange) {
    Plant(RegistryString(kOther + L",2222"));
    TrustFake.otherWriter = L"2222,3333";
    const AddResult result = AddPublisher(kPublisher);
    EXPECT_EQ(result.outcome, kNotWritten);
    EXPECT_NE(result.message.find(L"изменила другая программа"), std::wstring::npos) << Utf8(result.message);
    EXPECT_NE(result.message.find(L"Прежнее значение TrustedCertThumbprints: " + kOther + L",2222"), std::wstring::npos);
    EXPECT_EQ(Utf8(Stored()), "2222,3333");
    EXPECT_EQ(TrustFake.changes.size(), 1u);
}

TEST_F(AddPublisherTest, WaitsForTheOtherWriters) {
    TrustFake.lockError = 1460;  // ERROR_TIMEOUT: another run holds the lock
    AddResult result = AddPublisher(kPublisher);
    EXPECT_EQ(result.outcome, kNotWritten);
    EXPECT_NE(result.message.find(L"Другой запуск vorka-trust.exe не закончил работу (ошибка 1460)"), std::wstring::npos) << Utf8(result.message);
    TrustFake.lockError = kErrorAccessDenied;
    EXPECT_EQ(AddPublisher(kPublisher).outcome, kNotAdministrator);
    EXPECT_TRUE(TrustFake.changes.empty());
}

TEST_F(AddPublisherTest, RemovesItsValueWhenThereWasNoneAndTheReadBackFails) {
    TrustFake.writeDropsFirstEntry = true;
    EXPECT_EQ(AddPublisher(kPublisher).outcome, kNotWritten);
    EXPECT_EQ(TrustFake.registry.count(path), 0u);
    ASSERT_EQ(TrustFake.changes.size(), 2u);
    EXPECT_EQ(Utf8(TrustFake.changes[1]), Utf8(L"delete " + path));

    // A write that left no value: there is nothing to remove, and the policy is as it was.
    ResetTrustFake();
    TrustFake.writeLost = true;
    const AddResult lost = AddPublisher(kPublisher);
    EXPECT_EQ(lost.outcome, kNotWritten);
    EXPECT_NE(lost.message.find(L"прежнее значение восстановлено"), std::wstring::npos) << Utf8(lost.message);
    EXPECT_EQ(TrustFake.registry.count(path), 0u);
}

// The report's verdicts.
class SupportReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTrustFake();
        build.version = L"1.0.0";
        build.publisher = L"CN=VORKA";
        build.sha1 = kSha1;
        build.sha256 = kSha256;
        build.hosts = {L"ts-ua.example.net", L"ts-ru.example.net"};
        build.files = {{L"VORKA 8.rdp", {"signed content"}}};
    }
    std::wstring Report() { return ReportText(CollectReportFacts(build), build); }
    static bool Has(const std::wstring& report, const std::wstring& text) { return report.find(text) != std::wstring::npos; }
    void PlantDword(RegistryScope scope, const std::wstring& name, unsigned long number) {
        RegistryValue value;
        value.type = kRegistryDword;
        value.data = {static_cast<unsigned char>(number), 0, 0, 0};
        TrustFake.registry[RegistryPath(scope, kPolicyKey, name)] = value;
    }
    BuildFacts build;
};

TEST_F(SupportReportTest, DomainCredentialForOurServerIsTheCauseUnderCredentialGuard) {
    TrustFake.processes = {L"LsaIso.exe"};
    TrustFake.credentials = {{L"TERMSRV/TS-UA.example.net", 2, L"DOMAIN\\ivanov", 3},
                             {L"termsrv/ts-ua.example.net", 1, L"ivanov", 2},
                             {L"TERMSRV/elsewhere.example.org", 2, L"x", 2},
                             {L"MicrosoftAccount:user=a", 1, L"a", 2}};
    const std::wstring report = Report();
    EXPECT_TRUE(Has(report, L"TERMSRV/TS-UA.example.net: доменный пароль (domain password), пользователь «DOMAIN\\ivanov», перемещаемые"))
        << Utf8(report);
    EXPECT_TRUE(Has(report, L"ПРИЧИНА «СПРАШИВАЕТ ПАРОЛЬ КАЖДЫЙ РАЗ»"));
    EXPECT_TRUE(Has(report, L"cmdkey /delete:TERMSRV/TS-UA.example.net"));
    EXPECT_FALSE(Has(report, L"cmdkey /delete:TERMSRV/elsewhere"));
    EXPECT_FALSE(Has(report, L"cmdkey /delete:termsrv/ts-ua"));
    EXPECT_TRUE(Has(report, L"Запись лаунчера для сервера этой сборки"));
    EXPECT_FALSE(Has(report, L"MicrosoftAccount"));

    TrustFake.processes.clear();
    EXPECT_FALSE(Has(Report(), L"ПРИЧИНА"));
}

// Windows 11 22H2 (22621) and later turn Credential Guard on by themselves on Enterprise and
// Education: there a domain entry for our server is the cause even while LsaIso.exe is not seen
// running; on 21H2 (22000), another edition, or where it is configured off, only a risk.
TEST_F(SupportReportTest, CredentialGuardByDefaultMakesTheDomainEntryTheCause) {
    const std::wstring edition = RegistryPath(RegistryScope::Machine, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"EditionID");
    const std::wstring configured = RegistryPath(RegistryScope::Machine, L"SOFTWARE\\Policies\\Microsoft\\Windows\\DeviceGuard", L"LsaCfgFlags");
    struct GuardCase {
        const wchar_t* edition;
        unsigned long build;
        bool configuredOff;
        bool cause;
    };
    const GuardCase cases[] = {
        {L"Enterprise", 22000, false, false}, {L"Enterprise", 22620, false, false}, {L"Enterprise", 22621, false, true},
        {L"Education", 22621, false, true},   {L"Professional", 26100, false, false}, {L"Enterprise", 26100, true, false},
    };
    for (const GuardCase& c : cases) {
        ResetTrustFake();
        TrustFake.credentials = {{L"TERMSRV/ts-ua.example.net", 2, L"DOMAIN\\ivanov", 2}};
        TrustFake.version = SystemVersion{10, 0, c.build};
        TrustFake.registry[edition] = RegistryString(c.edition);
        if (c.configuredOff) {
            RegistryValue off;
            off.type = kRegistryDword;
            off.data = {0, 0, 0, 0};
            TrustFake.registry[configured] = off;
        }
        const std::wstring report = Report();
        const std::string what = Utf8(c.edition) + " " + std::to_string(c.build) + (c.configuredOff ? ", configured off" : "");
        EXPECT_EQ(Has(report, L"ПРИЧИНА «СПРАШИВАЕТ ПАРОЛЬ КАЖДЫЙ РАЗ»: клиент предпочитает эту доменную запись"), c.cause)
            << what << "\n" << Utf8(report);
        EXPECT_EQ(Has(report, L"Риск: клиент предпочитает эту доменную запись"), !c.cause) << what;
    }
}

TEST_F(SupportReportTest, WhatTheCustomerSeesFollowsSignatureAndPolicies) {
    EXPECT_TRUE(Has(Report(), L"«Verify the publisher of this remote connection»"));
    EXPECT_TRUE(Has(Report(), L"закреплён: нет"));

    PlantDword(RegistryScope::Machine, L"AllowSignedFiles", 0);
    EXPECT_TRUE(Has(Report(), L"Файл заблокирован политикой: разрешены только закреплённые издатели"));

    // Pinned in the user's scope by the sha256: form alone, written with a mark and in lower case.
    TrustFake.registry[RegistryPath(RegistryScope::User, kPolicyKey, kThumbprintsValue)] =
        RegistryString(kOther + L",\u200E" + Lower(kSha256Entry));
    // Such an entry may not be read by the client: no promise of "no dialog", and the spelling that fixes it.
    const std::wstring loose = Report();
    EXPECT_TRUE(Has(loose, L"закреплён: да, пользователь (только sha256:, записан иначе")) << Utf8(loose);
    EXPECT_FALSE(Has(loose, L"Без диалога; перенаправления, как в файле.")) << Utf8(loose);
    EXPECT_FALSE(Has(loose, L"Файлы этой сборки открываются без диалога."));
    EXPECT_TRUE(Has(loose, L"Без диалога, только если клиент читает отпечаток, записанный в политике иначе"));
    EXPECT_TRUE(Has(loose, L"иначе файл заблокирован политикой. Исправляет: vorka-trust.exe /add (допишет точно так: " + kSha1 + L" и " +
                               kSha256Entry + L"; прежнюю запись оставит)."));

    // The same form written exactly in the machine's scope: no dialog only where the client reads
    // SHA-2 thumbprints, which nothing here has proven.
    TrustFake.registry[RegistryPath(RegistryScope::Machine, kPolicyKey, kThumbprintsValue)] = RegistryString(kSha256Entry);
    const std::wstring bySha256 = Report();
    EXPECT_FALSE(Has(bySha256, L"Без диалога; перенаправления, как в файле.")) << Utf8(bySha256);
    EXPECT_TRUE(Has(bySha256, L"  Без диалога, только если клиент читает отпечатки SHA-256")) << Utf8(bySha256);
    EXPECT_TRUE(Has(bySha256, L"vorka-trust.exe /add (добавит SHA-1 " + kSha1));

    // The SHA-1 form written exactly pins it for every client.
    TrustFake.registry[RegistryPath(RegistryScope::Machine, kPolicyKey, kThumbprintsValue)] = RegistryString(kSha1);
    const std::wstring pinned = Report();
    EXPECT_TRUE(Has(pinned, L"Без диалога; перенаправления, как в файле.")) << Utf8(pinned);
    EXPECT_TRUE(Has(pinned, L"Файлы этой сборки открываются без диалога."));

    build.publisher.clear();
    EXPECT_FALSE(Has(Report(), L"сборка не подписана"));
    build.sha1.clear();
    build.sha256.clear();
    PlantDword(RegistryScope::User, L"AllowUnsignedFiles", 0);
    const std::wstring unsignedReport = Report();
    EXPECT_TRUE(Has(unsignedReport, L"Файл заблокирован политикой: неподписанные файлы запрещены."));
    EXPECT_TRUE(Has(unsignedReport, L"сборка не подписана"));
}

// A value from this PC that holds a line end or another control character stays on its line,
// escaped as the provider's inspect shows it.
TEST_F(SupportReportTest, ValuesFromThisPcAreEscaped) {
    TrustFake.credentials = {{L"TERMSRV/x\r\nИТОГ: forged", 2, L"u\x1b[2J\x7f", 2}, {L"TERMSRV/y\u2028ИТОГ\u202Ecod.exe", 1, L"v", 2}};
    TrustFake.registry[RegistryPath(RegistryScope::Machine, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName")] =
        RegistryString(L"Windows\tPro\u0085");
    TrustFake.registry[RegistryPath(RegistryScope::User, kPolicyKey, kThumbprintsValue)] = RegistryString(L"ABCD\r\n-> forged");
    TrustFake.desktop.path = L"C:\\Users\\\nforged";
    const std::wstring report = Report();
    EXPECT_TRUE(Has(report, L"TERMSRV/x\\r\\nИТОГ: forged: доменный пароль (domain password), пользователь «u\\x1b[2J\\x7f»")) << Utf8(report);
    EXPECT_TRUE(Has(report, L"«Windows\\tPro\\u0085»"));
    // A line separator, which Notepad takes for a line end, and a right-to-left override.
    EXPECT_TRUE(Has(report, L"TERMSRV/y\\u2028ИТОГ\\u202ecod.exe: общие (generic)")) << Utf8(report);
    EXPECT_TRUE(Has(report, L"пользователь: \"ABCD\\r\\n-> forged\""));
    EXPECT_TRUE(Has(report, L"Папка: C:\\Users\\\\nforged;"));
    for (const wchar_t* forged : {L"\nИТОГ: forged", L"\n-> forged", L"\nforged", L"\x1b", L"\x7f", L"\u0085", L"\t", L"\u2028", L"\u202E"}) {
        EXPECT_FALSE(Has(report, forged)) << Utf8(forged);
    }
}

// DisableSHA1CertThumbprints = 1 in either scope: the SHA-1 entry pins nothing, the sha256: one
// pins for the client that has that policy.
TEST_F(SupportReportTest, DisableSha1CertThumbprintsDropsTheSha1Entry) {
    struct Sha1Case {
        const char* what;
        std::wstring list;
        bool dropped;
        std::wstring summary;
    };
    const Sha1Case cases[] = {
        {"SHA-1, read", kSha1, false, L"  Без диалога; перенаправления, как в файле."},
        {"SHA-1, dropped", kSha1, true, L"  «Verify the publisher of this remote connection»"},
        {"both, dropped", kOurs, true, L"  Без диалога; перенаправления, как в файле."},
        {"sha256: alone, read", kSha256Entry, false, L"  Без диалога, только если клиент читает отпечатки SHA-256"},
        {"sha256: alone, dropped", kSha256Entry, true, L"  Без диалога; перенаправления, как в файле."},
        {"SHA-1 loose, dropped", Lower(kSha1), true, L"  «Verify the publisher of this remote connection»"},
    };
    for (const RegistryScope scope : {RegistryScope::Machine, RegistryScope::User}) {
        for (const Sha1Case& c : cases) {
            ResetTrustFake();
            TrustFake.registry[RegistryPath(RegistryScope::Machine, kPolicyKey, kThumbprintsValue)] = RegistryString(c.list);
            if (c.dropped) PlantDword(scope, L"DisableSHA1CertThumbprints", 1);
            const std::wstring report = Report();
            EXPECT_TRUE(Has(report, c.summary)) << c.what << "\n" << Utf8(report);
            EXPECT_EQ(Has(report, L"1: клиент не читает отпечатки SHA-1 из списка"), c.dropped) << c.what;
        }
    }
    PlantDword(RegistryScope::User, L"DisableSHA1CertThumbprints", 0);
    EXPECT_TRUE(Has(Report(), L"DisableSHA1CertThumbprints: компьютер: не задана; пользователь: 0\r\n    -> Не 1: клиент читает"));
}

// A certificate this PC's chain engine lacks the root of: a self-issued end entity is what /add
// makes a trusted root; one a CA issued, or a CA's own, it does not, and the advice says what does.
TEST_F(SupportReportTest, TheAdviceOnAnUntrustedRootFitsTheCertificate) {
    TrustFake.chain.verdict = ChainVerdict::UntrustedRoot;
    const std::wstring byAdd = L"Исправляет: vorka-trust.exe /add (администратор): сертификат, выданный самому себе, станет доверенным корнем.";
    const std::wstring byPolicy = L"vorka-trust.exe /add этого не исправит: сертификат выдан центром сертификации, корневого сертификата "
                                  L"которого на этом компьютере нет. Исправляет: корневой сертификат этого центра в доверенных корневых "
                                  L"центрах сертификации (групповой политикой) или сборка, файлы подключения которой подписаны "
                                  L"собственным сертификатом издателя.";
    struct AdviceCase {
        const char* what;
        bool endEntity, selfIssued;
        const std::wstring& advice;
    };
    const AdviceCase cases[] = {
        {"self-issued end entity", true, true, byAdd},
        {"end entity issued by a CA", true, false, byPolicy},
        {"a CA's own", false, true, byPolicy},
    };
    for (const AdviceCase& c : cases) {
        TrustFake.endEntity = c.endEntity;
        TrustFake.selfIssued = c.selfIssued;
        const std::wstring report = Report();
        EXPECT_TRUE(Has(report, L"Сертификат издателя этой сборки (SHA-1 " + kSha1 + L"): корню цепочки сертификата Windows этого "
                                L"компьютера не доверяет\r\n    -> Клиент не считает издателя проверенным и предупреждает о неизвестном "
                                L"издателе, закреплён он или нет. " + c.advice)) << c.what << "\n" << Utf8(report);
        EXPECT_EQ(Has(report, byAdd), c.advice == byAdd) << c.what;
    }
}

// After a renewal: a policy that pins an earlier certificate of this publisher, and not this
// build's, is named with that thumbprint and the fix; once this build's is pinned, it is not.
TEST_F(SupportReportTest, AnEarlierCertificatePinnedIsNamed) {
    const std::wstring earlierSha1 = L"C0FFEE0000000000000000000000000000000001";
    const std::wstring earlierSha256 = L"C0FFEE00000000000000000000000000000000000000000000000000000000A1";
    build.earlierSigners = {{kOther, L"", L"Jan  1 00:00:00 2024 GMT", L"CN=unpinned"},
                            {earlierSha1, earlierSha256, L"Dec  8 10:00:00 2027 GMT", L"CN=VORKA, O=ТОО"}};
    const std::wstring policy = RegistryPath(RegistryScope::User, kPolicyKey, kThumbprintsValue);
    const std::wstring fix = L"Закреплён для прежнего сертификата этого издателя (срок до 08.12.2027, истёк или истекает): "
                             L"запустите /add этой сборки";
    for (const std::wstring& pinned : {earlierSha1, Sha256Entry(earlierSha256), L"\u200E" + Lower(earlierSha1)}) {
        TrustFake.registry[policy] = RegistryString(L"2222," + pinned);
        const std::wstring report = Report();
        EXPECT_TRUE(Has(report, L"Закреплён прежний сертификат этого издателя «CN=VORKA, O=ТОО» (SHA-1 " + earlierSha1 + L")\r\n    -> " + fix))
            << Utf8(report);
        EXPECT_TRUE(Has(report, L"  «Verify the publisher of this remote connection»: политика закрепляет прежний сертификат этого издателя (SHA-1 " +
                                    earlierSha1 + L"), а не этой сборки. " + fix));
        EXPECT_FALSE(Has(report, L"CN=unpinned"));
    }
    TrustFake.registry[policy] = RegistryString(earlierSha1 + L"," + kSha1);
    EXPECT_FALSE(Has(Report(), L"прежний сертификат"));
}

// Lists written by scripts with semicolons: each such entry named, in its scope; /add adds ours
// beside it with a comma.
TEST_F(SupportReportTest, EntriesSeparatedBySemicolonsAreFlagged) {
    TrustFake.registry[RegistryPath(RegistryScope::User, kPolicyKey, kThumbprintsValue)] = RegistryString(kOther + L";" + kSha1 + L",2222");
    const std::wstring report = Report();
    EXPECT_TRUE(Has(report, L"Запись «" + kOther + L";" + kSha1 + L"» (пользователь) разделена знаком «;»\r\n    -> Политика разделяет отпечатки запятыми"))
        << Utf8(report);
    EXPECT_FALSE(Has(report, L"«2222» (пользователь) разделена"));
    EXPECT_TRUE(Has(report, L"закреплён: нет"));

    ResetTrustFake();
    const std::wstring path = RegistryPath(RegistryScope::Machine, kPolicyKey, kThumbprintsValue);
    TrustFake.registry[path] = RegistryString(kOther + L";" + kSha1);
    EXPECT_EQ(AddPublisher(kPublisher).outcome, kDone);
    EXPECT_EQ(Utf8(RegistryText(TrustFake.registry[path])), Utf8(kOther + L";" + kSha1 + L"," + kOurs));
}

TEST_F(SupportReportTest, DesktopAndCodePage) {
    TrustFake.ansiCodePage = 1252;
    TrustFake.desktop.ansiExact = false;
    std::wstring report = Report();
    EXPECT_TRUE(Has(report, L"Не 1251: кириллица"));
    EXPECT_TRUE(Has(report, L"Лаунчер пишет файл через широкие (Unicode) вызовы Windows"));
    EXPECT_TRUE(Has(report, L"Файлов подключения этой сборки нет"));

    TrustFake.desktop.shortPath = L"C:\\Users\\KAZAKH~1\\Desktop";
    EXPECT_TRUE(Has(Report(), L"Лаунчер пишет файл через короткое имя папки."));
}

TEST_F(SupportReportTest, ConnectionFilesAreCheckedAsTheClientChecksThem) {
    ConnectionSettings settings;
    settings.profileKey = "VORKA8";
    settings.host = "ts-ua.example.net";
    settings.port = "3395";
    const std::string body = UnsignedConnectionFileContent(settings);
    const std::string signscope = SignscopeOf(body);
    const std::string signedFile = body + "signscope:s:" + signscope + "\r\nsignature:s:AQAB  CDEF\r\n";
    const std::wstring path = L"C:\\Users\\u\\Desktop\\VORKA 8.rdp";
    SignatureCheck valid;
    valid.valid = true;
    valid.signer = L"CN=VORKA";
    valid.sha1 = kSha1;
    valid.sha256 = kSha256;
    valid.chain.verdict = ChainVerdict::Trusted;
    TrustFake.signatures["AQABCDEF"] = valid;  // the base64 text without its blanks

    struct FileCase {
        const char* what;
        std::string bytes;
        std::vector<std::string> built;
        std::wstring expected;
    };
    const FileCase cases[] = {
        {"this build's file, signed", signedFile, {signedFile},
         L"VORKA 8.rdp: байт в байт файл этой сборки; подпись верна, подписал «CN=VORKA» (SHA-1 " + kSha1 +
             L"), издатель этой сборки; Windows этого компьютера доверяет сертификату; закреплён: нет"},
        {"this build's file, unsigned", body, {body}, L"VORKA 8.rdp: байт в байт файл этой сборки; не подписан"},
        {"another build's file, signed by this publisher", signedFile, {body},
         L"VORKA 8.rdp: не тот, что пишет эта сборка (другая сборка или изменён); подпись верна"},
        {"a secure setting the signature does not cover", signedFile + "loadbalanceinfo:s:evil\r\n", {signedFile},
         L"подпись не проверена: подпись не покрывает параметр «LoadBalanceInfo»"},
        {"a signature that does not verify", body + "signscope:s:" + signscope + "\r\nsignature:s:ZZZZ\r\n", {body},
         L"подпись не проверена: подпись не сходится с файлом (файл изменён)"},
    };
    for (const FileCase& c : cases) {
        TrustFake.files[path] = c.bytes;
        build.files = {{L"VORKA 8.rdp", c.built}};
        const std::wstring report = Report();
        EXPECT_TRUE(Has(report, c.expected)) << c.what << "\n" << Utf8(report);
    }
    std::string text, problem;
    ASSERT_TRUE(SignedText(body, signscope, text, problem));
    EXPECT_EQ(TrustFake.checkedTexts.front(), text);

    // A file under our name far larger than any of ours is named and left unread: the report goes on.
    const std::size_t limit = signedFile.size() + 65536;
    TrustFake.files[path] = std::string(limit + 1, 'x');
    build.files = {{L"VORKA 8.rdp", {body, signedFile}}};
    TrustFake.checkedTexts.clear();
    const std::wstring large = Report();
    EXPECT_TRUE(Has(large, L"VORKA 8.rdp: " + DecimalText(limit + 1) + L" байт, много больше любого файла подключения; не прочитан"))
        << Utf8(large);
    EXPECT_TRUE(TrustFake.checkedTexts.empty());
    TrustFake.files[path] = std::string(limit, 'x');
    EXPECT_TRUE(Has(Report(), L"VORKA 8.rdp: не тот, что пишет эта сборка"));

    // Pinned by the signer's SHA-1: no dialog; by the SHA-1 behind the mark a copy from Windows'
    // certificate dialog carries: maybe not.
    TrustFake.files[path] = signedFile;
    build.files = {{L"VORKA 8.rdp", {signedFile}}};
    const std::wstring policy = RegistryPath(RegistryScope::Machine, kPolicyKey, kThumbprintsValue);
    TrustFake.registry[policy] = RegistryString(kSha1);
    EXPECT_TRUE(Has(Report(), L"закреплён: да\r\n    -> Открывается без диалога."));
    TrustFake.registry[policy] = RegistryString(L"\u200E" + kSha1);
    const std::wstring loose = Report();
    EXPECT_FALSE(Has(loose, L"Открывается без диалога.")) << Utf8(loose);
    EXPECT_TRUE(Has(loose, L"закреплён: только записью, написанной иначе\r\n    -> Без диалога, только если клиент читает"));

    // Pinned exactly, the file's signer as this PC's chain engine sees it now: the fact, and what
    // it means, in place of any promise of "no dialog".
    TrustFake.registry[policy] = RegistryString(kSha1);
    struct ChainCase {
        ChainVerdict verdict;
        std::wstring fact, meaning;
    };
    const ChainCase chains[] = {
        {ChainVerdict::Trusted, L"Windows этого компьютера доверяет сертификату", L"Открывается без диалога."},
        {ChainVerdict::RevocationUnknown, L"Windows этого компьютера доверяет сертификату; отзыв проверить не удалось", L"Открывается без диалога."},
        {ChainVerdict::UntrustedRoot, L"корню цепочки сертификата Windows этого компьютера не доверяет",
         L"предупреждает о неизвестном издателе, закреплён он или нет. Исправляет: vorka-trust.exe /add"},
        {ChainVerdict::Expired, L"срок сертификата истёк", L"Клиент считает этот файл неподписанным: нужна более новая копия."},
        {ChainVerdict::NotYetValid, L"сертификат ещё не действует", L"пока сертификат не начнёт действовать"},
        {ChainVerdict::Revoked, L"сертификат отозван", L"Клиент не доверяет файлу"},
        {ChainVerdict::OtherProblem, L"цепочку сертификата Windows не принимает (состояние 65536)", L"не считает файл подписанным доверенным издателем"},
    };
    for (const ChainCase& c : chains) {
        TrustFake.signatures["AQABCDEF"].chain = ChainCheck{c.verdict, 65536};
        TrustFake.chain = TrustFake.signatures["AQABCDEF"].chain;
        const std::wstring report = Report();
        EXPECT_TRUE(Has(report, L"издатель этой сборки; " + c.fact + L"; закреплён: да\r\n    -> " )) << Utf8(report);
        EXPECT_TRUE(Has(report, c.meaning)) << Utf8(c.fact);
        const bool trusted = c.verdict == ChainVerdict::Trusted || c.verdict == ChainVerdict::RevocationUnknown;
        EXPECT_EQ(Has(report, L"Открывается без диалога."), trusted) << Utf8(report);
        EXPECT_EQ(Has(report, L"Файлы этой сборки открываются без диалога."), trusted) << Utf8(c.fact);
        EXPECT_EQ(Has(report, L"Без диалога; перенаправления, как в файле."), trusted) << Utf8(c.fact);
        EXPECT_TRUE(Has(report, L"Сертификат издателя этой сборки (SHA-1 " + kSha1 + L"): " + c.fact)) << Utf8(c.fact);
    }
    // Another publisher's untrusted file: this build's /add is no fix for it.
    TrustFake.signatures["AQABCDEF"].sha1 = kOther;
    TrustFake.signatures["AQABCDEF"].chain.verdict = ChainVerdict::UntrustedRoot;
    EXPECT_TRUE(Has(Report(), L"НЕ издатель этой сборки; корню цепочки")) << Utf8(Report());
    EXPECT_TRUE(Has(Report(), L"vorka-trust.exe /add этой сборки этого не исправит"));
}

}  // namespace
