/*
 * Gathers what a Windows computer reveals about opening this build's remote connection files and
 * turns it into a Russian text report for support. CollectReportFacts does the reading: registry
 * policies of the machine and the user, client versions, the publisher's certificate chain, stored
 * TERMSRV/ credentials and the files on the desktop. ReportText then words the result section by
 * section from those facts, so collection has to come first and both calls need the same
 * BuildFacts. The sections share small judgements, chiefly whether a policy pins a certificate and
 * whether Windows accepts its chain, so that the policy, file and summary sections judge a
 * certificate by the same rules.
 */
#include "support_report.h"

#include "add_publisher.h"
#include "connection_file/signed_settings.h"
#include "thumbprint_list.h"
#include "wide_text.h"

#include <algorithm>

namespace {

const wchar_t kClientPolicyKey[] = L"SOFTWARE\\Policies\\Microsoft\\Windows NT\\Terminal Services\\Client";
const wchar_t kDeviceGuardPolicyKey[] = L"SOFTWARE\\Policies\\Microsoft\\Windows\\DeviceGuard";
const wchar_t kLsaKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Lsa";
const wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// Must stay in upper case: CredentialHost raises only the target's own prefix to upper case before
// comparing the two.
const wchar_t kCredentialPrefix[] = L"TERMSRV/";

const unsigned long kCredentialGeneric = 1;
const unsigned long kConnectionFileMargin = 65536;

// Reads one registry value into a form the report can both judge and print. Any failure to read,
// not just a missing value, comes back as not present. A value of an unexpected type is still
// present with its type recorded, so Shown can report that type instead of calling the policy
// unset.
PolicyValue ReadPolicy(RegistryScope scope, const std::wstring& key, const std::wstring& name) {
    PolicyValue policy;
    RegistryValue value;
    if (ReadRegistryValue(scope, key, name, value) != 0) return policy;
    policy.present = true;
    policy.type = value.type;
    // The length is checked because the registry does not force a DWORD value to hold four bytes.
    // A shorter one stays present, but its number is left as PolicyValue initialises it.
    if (value.type == kRegistryDword && value.data.size() >= 4) {
        // The bytes are stored lowest first: B1 58 00 00 gives 0xB1 + 0x5800 = 22705. The top byte
        // is widened to unsigned before the shift, since 0x80 or more moved up 24 bits would not
        // fit a signed int.
        policy.number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (static_cast<unsigned long>(value.data[3]) << 24);
    } else if (value.type == kRegistryString || value.type == kRegistryExpandString) {
        policy.text = RegistryText(value);
    }
    return policy;
}

// Reads the same set of values for one scope, so that the machine's and the user's answers can be
// set side by side. The warning dialog version lives under the Client subkey, unlike the other
// four.
ScopePolicies ReadScope(RegistryScope scope) {
    ScopePolicies policies;
    policies.allowUnsigned = ReadPolicy(scope, kPolicyKey, L"AllowUnsignedFiles");
    policies.allowSigned = ReadPolicy(scope, kPolicyKey, L"AllowSignedFiles");
    policies.thumbprints = ReadPolicy(scope, kPolicyKey, kThumbprintsValue);
    policies.warningDialogVersion = ReadPolicy(scope, kClientPolicyKey, L"RedirectionWarningDialogVersion");
    // Publicly described with the 26H2 client, beside the list it governs.
    policies.disableSha1 = ReadPolicy(scope, kPolicyKey, L"DisableSHA1CertThumbprints");
    return policies;
}

// An absent policy equals no number, not even 0. The callers depend on this: an unset
// AllowUnsignedFiles must not look like one set to 0, which blocks files. A string value "0" does
// not count either.
bool IsDword(const PolicyValue& value, unsigned long number) {
    return value.present && value.type == kRegistryDword && value.number == number;
}

// Text is quoted so that an empty value or stray blanks at its ends remain visible. An expandable
// string falls through to the last line and is shown by its type number, because the pin checks do
// not accept that type as a thumbprint list.
std::wstring Shown(const PolicyValue& value) {
    if (!value.present) return L"не задана";
    if (value.type == kRegistryDword) return DecimalText(value.number);
    if (value.type == kRegistryString) return L"\"" + Printable(value.text) + L"\"";
    return L"значение типа " + DecimalText(value.type) + L" (не то, что пишет групповая политика)";
}

// The lenient test: it also accepts an entry that differs from the thumbprint in case, blanks or
// invisible marks. PinsExactly is the strict counterpart, and PinOf uses the gap between them to
// recognise a pin the client may fail to read. Text in a value of another type pins nothing.
bool PinsBy(const PolicyValue& thumbprints, const std::wstring& thumbprint) {
    return thumbprints.present && thumbprints.type == kRegistryString && ListHolds(thumbprints.text, thumbprint);
}

// "TERMSRV/host" -> "HOST"; "" for another target.
std::wstring CredentialHost(const std::wstring& target) {
    const std::wstring prefix = kCredentialPrefix;
    // The "<=" also turns away a bare "TERMSRV/" of 8 characters, which names no host. That keeps
    // the empty result free to mean "not a remote desktop entry", which CollectReportFacts uses as
    // its filter.
    if (target.size() <= prefix.size() || AsciiUpperCase(target.substr(0, prefix.size())) != prefix) return std::wstring();
    return AsciiUpperCase(target.substr(prefix.size()));
}

// Expects host already in upper case, as CredentialHost returns it; only the build's own names are
// converted here. With "srv1" in the build and a target "termsrv/Srv1", both sides become "SRV1"
// and match.
bool IsBuildHost(const BuildFacts& build, const std::wstring& host) {
    for (const std::wstring& ours : build.hosts) {
        if (AsciiUpperCase(ours) == host) return true;
    }
    return false;
}

// An unfamiliar type is printed by its number, so an entry of a newer kind still appears in the
// report.
std::wstring CredentialTypeName(unsigned long type) {
    switch (type) {
        case 1: return L"общие (generic)";
        case 2: return L"доменный пароль (domain password)";
        case 3: return L"доменный сертификат (domain certificate)";
        case 4: return L"доменный видимый пароль (domain visible password)";
        case 5: return L"общий сертификат (generic certificate)";
        case 6: return L"доменные расширенные (domain extended)";
        default: return L"тип " + DecimalText(type);
    }
}

std::wstring PersistName(unsigned long persist) {
    switch (persist) {
        case 1: return L"до конца сеанса";
        case 2: return L"на этом компьютере";
        case 3: return L"перемещаемые (enterprise)";
        default: return L"хранение " + DecimalText(persist);
    }
}

// Accumulates the report in memory. Sections are parted by a blank line, findings are indented by
// two spaces and their meanings by four, and lines end in CR LF as Windows text does.
struct Writer {
    std::wstring text;
    void Line(const std::wstring& line) { text += line + L"\r\n"; }
    void Section(const std::wstring& title) {
        // The blank line goes before a title, not after a section, so a report that opens with a
        // section has no empty first line.
        if (!text.empty()) text += L"\r\n";
        Line(title);
    }
    // A finding and what it means for the customer, with what fixes it.
    void Finding(const std::wstring& what, const std::wstring& meaning) {
        Line(L"  " + what);
        Line(L"    -> " + meaning);
    }
};

// Checks the file's signature as the client would before showing it: every secure setting
// covered, then the signature over the text its signscope names.
void CheckFileSignature(const std::string& bytes, FoundConnectionFile& file) {
    std::string signature, signscope, text, problem;
    file.carriesSignature = SettingValue(bytes, "signature", signature);
    if (!file.carriesSignature) return;
    if (!SettingValue(bytes, "signscope", signscope)) {
        file.signatureProblem = L"подпись без signscope";
        return;
    }
    // Checked ahead of the cryptography: a signature vouches only for the settings its signscope
    // names. A secure setting left out of that list could be altered while the signature itself
    // still verified.
    const std::string uncovered = UncoveredSecureSetting(bytes, signscope);
    if (!uncovered.empty()) {
        file.signatureProblem = L"подпись не покрывает параметр «" + Printable(std::wstring(uncovered.begin(), uncovered.end())) + L"»";
        return;
    }
    if (!SignedText(bytes, signscope, text, problem)) {
        file.signatureProblem = L"подписанный текст не восстанавливается из файла";
        return;
    }
    // The signature value may be broken up with blanks inside the file; they are not part of the
    // base64 and are dropped before decoding.
    std::string base64;
    for (const char c : signature) {
        if (c != ' ' && c != '\t') base64 += c;
    }
    // The whole result is kept, not just the verdict: WriteDesktop also needs the signer's name,
    // both thumbprints and the chain from it.
    file.signature = CheckDetachedSignature(text, base64);
    if (!file.signature.valid) file.signatureProblem = L"подпись не сходится с файлом (файл изменён)";
}

// How the thumbprints policy of either scope pins a certificate. An entry that matches ours only
// with case, blanks or invisible marks ignored may not be read by the client: it is no proof that
// the file opens without a dialog. Nor is the sha256: entry alone: only clients updated since
// July 2026 read SHA-2 thumbprints, and this project has not seen one read that form.
enum class Pin { None, OnlyWrittenOtherwise, OnlySha256, Exact };

bool PinsExactly(const PolicyValue& thumbprints, const std::wstring& thumbprint) {
    return thumbprints.present && thumbprints.type == kRegistryString && ListHoldsExactly(thumbprints.text, thumbprint);
}

// DisableSHA1CertThumbprints = 1 in either scope: the client drops every SHA-1 entry of the list,
// and reads the sha256: ones (it is a client that has them).
bool Sha1Dropped(const ReportFacts& facts) {
    return IsDword(facts.machine.disableSha1, 1) || IsDword(facts.user.disableSha1, 1);
}

// Looks through the machine's list and then the user's and returns the strongest pin found in
// either. Exact ends the search at once, while the weaker results are remembered because the
// second scope may do better. For example, a machine list holding the SHA-1 in lower case gives
// OnlyWrittenOtherwise, but the user's list holding it exactly still makes the answer Exact.
Pin PinOf(const ReportFacts& facts, const std::wstring& sha1, const std::wstring& sha256) {
    // Combined from both scopes before the loop, since the setting in one scope also affects how
    // the other scope's list is read. With SHA-1 dropped, a list holding nothing but the SHA-1
    // thumbprint gives None.
    const bool sha1Read = !Sha1Dropped(facts);
    Pin pin = Pin::None;
    for (const ScopePolicies* scope : {&facts.machine, &facts.user}) {
        if (sha1Read && PinsExactly(scope->thumbprints, sha1)) return Pin::Exact;
        // A certificate with no SHA-256 at hand is judged by its SHA-1 alone; an empty one must
        // not be made into an entry and searched for.
        if (!sha256.empty() && PinsExactly(scope->thumbprints, Sha256Entry(sha256))) {
            // The same sha256: entry has two values. Where SHA-1 entries are dropped, the client
            // is one that reads SHA-256, so the entry is as good as Exact. Otherwise it stays
            // OnlySha256, because an older client may pass over it.
            if (!sha1Read) return Pin::Exact;
            pin = Pin::OnlySha256;
        }
        // Runs only while nothing better is known, so a loosely written entry in the user's list
        // cannot lower an OnlySha256 already found in the machine's. In the other direction the
        // assignment above does replace OnlyWrittenOtherwise.
        if (pin == Pin::None && ((sha1Read && PinsBy(scope->thumbprints, sha1)) ||
                                 (!sha256.empty() && PinsBy(scope->thumbprints, Sha256Entry(sha256))))) {
            pin = Pin::OnlyWrittenOtherwise;
        }
    }
    return pin;
}

// What a pin by the sha256: entry alone means for the customer.
std::wstring OnlySha256Meaning(const std::wstring& sha1) {
    return L"Без диалога, только если клиент читает отпечатки SHA-256 (клиенты с обновлением июля 2026 г.; здесь не проверено); "
           L"прежние клиенты спрашивают о каждом файле. Исправляет: vorka-trust.exe /add (добавит SHA-1 " + sha1 + L", его читают все).";
}

// An unsigned build has no thumbprint to look for, so it is None whatever the lists contain.
Pin PublisherPin(const ReportFacts& facts, const BuildFacts& build) {
    return build.sha1.empty() ? Pin::None : PinOf(facts, build.sha1, build.sha256);
}

// An earlier certificate of this publisher that a policy pins, where this build's is not pinned:
// the administrator pinned the one before a renewal.
const BuildFacts::EarlierSigner* PinnedEarlierSigner(const ReportFacts& facts, const BuildFacts& build) {
    for (const BuildFacts::EarlierSigner& earlier : build.earlierSigners) {
        if (PinOf(facts, earlier.sha1, earlier.sha256) != Pin::None) return &earlier;
    }
    return nullptr;
}

std::wstring EarlierSignerFix(const BuildFacts::EarlierSigner& earlier) {
    return L"Закреплён для прежнего сертификата этого издателя (срок до " + RussianDate(earlier.notAfter) +
           L", истёк или истекает): запустите /add этой сборки (vorka-trust.exe /add, администратор).";
}

// What fixes a pin the client may not read.
std::wstring ExactSpelling(const std::wstring& sha1, const std::wstring& sha256) {
    return L"Исправляет: vorka-trust.exe /add (допишет точно так: " + sha1 + (sha256.empty() ? L"" : L" и sha256:" + sha256) +
           L"; прежнюю запись оставит).";
}

// Whose certificate a chain is: this build's publisher, which its /add can make a trusted root
// when it is a self-issued end entity, and cannot when a CA issued it; or another's.
enum class Signer { ThisBuildSelfIssued, ThisBuildIssuedByCa, Other };

// The question of another signer is settled first, because publisherSelfIssued describes this
// build's certificate and says nothing about anyone else's.
Signer SignerOf(const ReportFacts& facts, bool thisBuild) {
    return !thisBuild ? Signer::Other : facts.publisherSelfIssued ? Signer::ThisBuildSelfIssued : Signer::ThisBuildIssuedByCa;
}

// What a chain the engine does not accept means for the customer, and what fixes it; "" for one
// it accepts.
std::wstring UntrustedChainMeaning(const ChainCheck& chain, Signer signer) {
    switch (chain.verdict) {
        case ChainVerdict::Trusted:
        case ChainVerdict::RevocationUnknown: return std::wstring();
        case ChainVerdict::Expired: return L"Клиент считает этот файл неподписанным: нужна более новая копия.";
        case ChainVerdict::NotYetValid: return L"Клиент считает файл неподписанным, пока сертификат не начнёт действовать (проверьте дату и часы компьютера).";
        case ChainVerdict::Revoked: return L"Клиент не доверяет файлу: нужна копия, подписанная другим сертификатом.";
        case ChainVerdict::UntrustedRoot:
            // The first literal is made a std::wstring because the choice that follows yields a
            // plain pointer, and two pointers cannot be joined with "+".
            return std::wstring(L"Клиент не считает издателя проверенным и предупреждает о неизвестном издателе, закреплён он или нет. ") +
                   (signer == Signer::ThisBuildSelfIssued
                        ? L"Исправляет: vorka-trust.exe /add (администратор): сертификат, выданный самому себе, станет доверенным корнем."
                    : signer == Signer::ThisBuildIssuedByCa
                        ? L"vorka-trust.exe /add этого не исправит: сертификат выдан центром сертификации, корневого сертификата которого "
                          L"на этом компьютере нет. Исправляет: корневой сертификат этого центра в доверенных корневых центрах "
                          L"сертификации (групповой политикой) или сборка, файлы подключения которой подписаны собственным сертификатом издателя."
                        : L"vorka-trust.exe /add этой сборки этого не исправит: это не её издатель.");
        // Leaves the switch for the general sentence after it, which also serves a verdict that
        // has no case of its own.
        case ChainVerdict::OtherProblem: break;
    }
    return L"Клиент не считает файл подписанным доверенным издателем.";
}

// Either place is enough: the group policy value or the one under the Lsa key, set to 1 or 2. A
// value of 0, an absent one or one that is not a DWORD does not count.
bool CredentialGuardConfigured(const ReportFacts& facts) {
    for (const PolicyValue* value : {&facts.credentialGuardPolicy, &facts.credentialGuardLsa}) {
        if (IsDword(*value, 1) || IsDword(*value, 2)) return true;
    }
    return false;
}

// Windows 11 22H2 (build 22621) and later turn Credential Guard on by themselves on Enterprise
// and Education editions where the hardware allows and nothing configures it off.
bool CredentialGuardByDefault(const ReportFacts& facts) {
    const std::wstring edition = AsciiUpperCase(facts.editionId);
    // Searched for as part of the name, so variants such as "EnterpriseS" match as well as
    // "Enterprise". An empty edition, left when the registry value could not be read, matches
    // neither word.
    const bool enterprise = edition.find(L"ENTERPRISE") != std::wstring::npos || edition.find(L"EDUCATION") != std::wstring::npos;
    const bool configuredOff = IsDword(facts.credentialGuardPolicy, 0) || IsDword(facts.credentialGuardLsa, 0);
    // By example, Enterprise at build 22631 with nothing configured gives true, while build 22000
    // gives false, and so does a 0 in either of the two places.
    return enterprise && facts.version.build >= 22621 && !configuredOff;
}

void WriteWindows(Writer& out, const ReportFacts& facts) {
    out.Section(L"WINDOWS");
    const SystemVersion& v = facts.version;
    // Windows 11 still reports major version 10, so the build number tells them apart: 10.0.19045
    // is Windows 10 and 10.0.22631 is Windows 11. Earlier systems are shown by number, such as
    // "Windows 6.1".
    const std::wstring family = v.major >= 10 ? (v.build >= 22000 ? L"Windows 11" : L"Windows 10") : L"Windows " + DecimalText(v.major) + L"." + DecimalText(v.minor);
    out.Finding(L"Версия: " + DecimalText(v.major) + L"." + DecimalText(v.minor) + L"." + DecimalText(v.build) + L" (" + family + L"), «" +
                    Printable(facts.productName) + L"», издание " + (facts.editionId.empty() ? L"?" : Printable(facts.editionId)) +
                    (facts.displayVersion.empty() ? L"" : L", " + Printable(facts.displayVersion)),
                v.major < 6    ? L"Windows XP: клиент не берёт сохранённый пароль, лаунчер показывает имя и пароль для ввода вручную."
                : v.major < 10 ? L"Обновление апреля 2026 г. с новым диалогом вышло для Windows 10 и 11; здесь действует прежний диалог клиента."
                               : L"С обновлением апреля 2026 г. клиент спрашивает о каждом файле подключения (см. раздел ИТОГ).");
    out.Finding(L"Кодовая страница ANSI: " + DecimalText(facts.ansiCodePage) + L", OEM: " + DecimalText(facts.oemCodePage),
                facts.ansiCodePage == 1251
                    ? L"Русская: лаунчер читает кириллицу в своём имени верно."
                    : L"Не 1251: кириллица в имени копии лаунчера и имени файла подключения станет «?», сервер получит не того "
                      L"пользователя. Исправляет: «Язык программ, не поддерживающих Юникод» = русский (Панель управления, Регион).");
    out.Finding(L"mstsc.exe: " + (facts.mstscVersion.empty() ? std::wstring(L"не найден") : facts.mstscVersion) +
                    L"; mstscax.dll: " + (facts.mstscaxVersion.empty() ? std::wstring(L"не найдена") : facts.mstscaxVersion),
                facts.mstscVersion.empty() ? L"Клиента удалённого рабочего стола нет: лаунчер не откроет подключение. Исправляет: "
                                             L"компонент «Подключение к удалённому рабочему столу» Windows."
                                           : L"Версия клиента: сравните с версией, с которой служба поддержки проверяла файлы.");
}

// Shows each policy for both scopes with its effect, then tells whether this build's publisher is
// pinned. A restriction set in either scope is treated as in force.
void WritePolicies(Writer& out, const ReportFacts& facts, const BuildFacts& build) {
    out.Section(L"ПОЛИТИКИ КЛИЕНТА (компьютер: HKLM, пользователь: HKCU; SOFTWARE\\Policies\\Microsoft\\Windows NT\\Terminal Services)");
    // Index 0 is the machine and 1 the user in both arrays, and the loops below rely on that
    // shared order.
    const ScopePolicies* scopes[] = {&facts.machine, &facts.user};
    const wchar_t* scopeNames[] = {L"компьютер", L"пользователь"};
    std::wstring unsignedShown, signedShown, listShown, dialogShown;
    for (int i = 0; i < 2; ++i) {
        // Only the second scope gets the separator, which gives for example "компьютер: не задана;
        // пользователь: 0".
        const std::wstring prefix = std::wstring(i ? L"; " : L"") + scopeNames[i] + L": ";
        unsignedShown += prefix + Shown(scopes[i]->allowUnsigned);
        signedShown += prefix + Shown(scopes[i]->allowSigned);
        listShown += prefix + Shown(scopes[i]->thumbprints);
        dialogShown += prefix + Shown(scopes[i]->warningDialogVersion);
    }
    const bool unsignedBlocked = IsDword(facts.machine.allowUnsigned, 0) || IsDword(facts.user.allowUnsigned, 0);
    const bool signedBlocked = IsDword(facts.machine.allowSigned, 0) || IsDword(facts.user.allowSigned, 0);
    out.Finding(L"«Allow .rdp files from unknown publishers» (AllowUnsignedFiles): " + unsignedShown,
                unsignedBlocked ? L"Отключена: неподписанный файл не открывается («издатель заблокирован»). Исправляет: подписанная сборка, "
                                  L"издатель которой закреплён (vorka-trust.exe /add)."
                                : L"Неподписанные файлы открываются с предупреждением «Caution: Unknown remote connection».");
    out.Finding(L"«Allow .rdp files from valid publishers and user's default .rdp settings» (AllowSignedFiles): " + signedShown,
                signedBlocked ? L"Отключена: открываются только файлы закреплённых издателей. Исправляет: vorka-trust.exe /add "
                                L"или отпечатки в политике «Specify thumbprints...»."
                              : L"Подписанные файлы с доверенной цепочкой открываются с диалогом «Verify the publisher of this remote connection».");
    out.Finding(L"«Specify thumbprints of certificates representing trusted .rdp publishers» (TrustedCertThumbprints): " + listShown,
                L"Файл издателя из этого списка открывается без диалога, с перенаправлениями, как в файле.");
    out.Finding(L"RedirectionWarningDialogVersion (...\\Terminal Services\\Client): " + dialogShown,
                IsDword(facts.machine.warningDialogVersion, 1) || IsDword(facts.user.warningDialogVersion, 1)
                    ? L"1: администратор вернул прежний диалог вместо диалога апреля 2026 г. (по публичным описаниям; Microsoft значение не документирует)."
                    : L"Не 1: действует диалог апреля 2026 г.; перенаправления в нём выключены, пока пользователь их не отметит.");
    std::wstring sha1Shown;
    for (int i = 0; i < 2; ++i) sha1Shown += std::wstring(i ? L"; " : L"") + scopeNames[i] + L": " + Shown(scopes[i]->disableSha1);
    out.Finding(L"DisableSHA1CertThumbprints: " + sha1Shown,
                Sha1Dropped(facts) ? L"1: клиент не читает отпечатки SHA-1 из списка: издателя закрепляет только запись sha256: "
                                     L"(vorka-trust.exe /add пишет обе)."
                                   : L"Не 1: клиент читает отпечатки SHA-1 из списка.");
    // Scripts found on the web write lists separated by semicolons; the client takes such an
    // entry as one thumbprint, which matches no certificate.
    for (int i = 0; i < 2; ++i) {
        // Skips lists that are absent or of another type, the same condition under which the pin
        // checks find nothing in them.
        if (!scopes[i]->thumbprints.present || scopes[i]->thumbprints.type != kRegistryString) continue;
        for (const std::wstring& entry : PolicyEntries(scopes[i]->thumbprints.text)) {
            // For instance, two thumbprints joined as "AA;BB" arrive as a single entry that still
            // contains the semicolon, while "AA,BB" arrives as two clean ones and is passed over.
            if (entry.find(L';') == std::wstring::npos) continue;
            out.Finding(L"Запись «" + Printable(entry) + L"» (" + scopeNames[i] + L") разделена знаком «;»",
                        L"Политика разделяет отпечатки запятыми: клиент прочтёт эту запись как один отпечаток, и он ни с чем не совпадёт. "
                        L"vorka-trust.exe /add её оставит и допишет отпечатки этой сборки через запятую; другие разделите запятыми сами.");
        }
    }
    // Everything after this point compares thumbprints of the build's certificate, which an
    // unsigned build does not have.
    if (build.sha1.empty()) {
        out.Finding(L"Издатель этой сборки: нет (сборка не подписана)",
                    L"Закрепить нечего: файлы всегда с предупреждением «Caution: Unknown remote connection». Исправляет: подписанная сборка.");
        return;
    }
    // Describes in words which list holds the certificate and in which form. It is meant for
    // reading; the advice printed beside it is chosen from PublisherPin.
    std::wstring pinnedWhere;
    for (int i = 0; i < 2; ++i) {
        const bool bySha1 = PinsBy(scopes[i]->thumbprints, build.sha1);
        const bool bySha256 = PinsBy(scopes[i]->thumbprints, Sha256Entry(build.sha256));
        if (!bySha1 && !bySha256) continue;
        const std::wstring& list = scopes[i]->thumbprints.text;
        // Marks a form that the lenient search finds and the exact one does not, such as a
        // thumbprint typed in lower case. One form written that way is enough for the mark, even
        // if the other is exact.
        const bool loose = (bySha1 && !ListHoldsExactly(list, build.sha1)) || (bySha256 && !ListHoldsExactly(list, Sha256Entry(build.sha256)));
        pinnedWhere += std::wstring(pinnedWhere.empty() ? L"" : L"; ") + scopeNames[i] + L" (" +
                       (bySha1 && bySha256 ? L"SHA-1 и sha256:" : bySha1 ? L"SHA-1" : L"только sha256:") +
                       (loose ? L", записан иначе: регистр, пробелы или невидимые знаки, клиент может его не прочесть" : L"") + L")";
    }
    const Pin pin = PublisherPin(facts, build);
    if (pin == Pin::None) {
        // Explains the usual puzzle after a certificate renewal: the administrator did pin the
        // publisher, but by the previous certificate.
        if (const BuildFacts::EarlierSigner* earlier = PinnedEarlierSigner(facts, build)) {
            out.Finding(L"Закреплён прежний сертификат этого издателя «" + earlier->subject + L"» (SHA-1 " + earlier->sha1 + L")",
                        EarlierSignerFix(*earlier));
        }
    }
    // Reported ahead of the pin because the pin finding refers the reader to "the line above" for
    // the chain. Keep these two findings in this order and next to each other.
    const std::wstring untrusted = UntrustedChainMeaning(facts.publisherChain, SignerOf(facts, true));
    out.Finding(L"Сертификат издателя этой сборки (SHA-1 " + build.sha1 + L"): " + ChainFact(facts.publisherChain),
                untrusted.empty() ? L"Файлы этой сборки клиент считает подписанными этим издателем." : untrusted);
    out.Finding(L"Издатель этой сборки «" + build.publisher + L"» закреплён: " + (pinnedWhere.empty() ? L"нет" : L"да, " + pinnedWhere),
                pin == Pin::None ? L"Клиент спрашивает о каждом файле. Исправляет: администратор запускает vorka-trust.exe /add "
                                   L"(или вносит SHA-1 " + build.sha1 + L" и sha256:" + build.sha256 + L" в групповую политику)."
                : !untrusted.empty() ? L"Закреплён, но сертификату Windows не доверяет (см. строку выше)."
                : pin == Pin::Exact ? L"Файлы этой сборки открываются без диалога."
                : pin == Pin::OnlySha256 ? OnlySha256Meaning(build.sha1)
                                         : L"Только записью, написанной иначе: клиент может её не прочесть и спрашивать о каждом файле. " +
                                               ExactSpelling(build.sha1, build.sha256));
}

// Keeps two facts apart, what is configured and what runs now, since they can differ: the feature
// may start by default with nothing configured, or be configured and not be running.
void WriteCredentialGuard(Writer& out, const ReportFacts& facts) {
    out.Section(L"CREDENTIAL GUARD");
    const bool configured = CredentialGuardConfigured(facts);
    out.Finding(L"Настроен: " + std::wstring(configured ? L"да" : L"нет") + L" (политика LsaCfgFlags: " + Shown(facts.credentialGuardPolicy) +
                    L"; LSA LsaCfgFlags: " + Shown(facts.credentialGuardLsa) + L")",
                configured ? L"Сохранённые доменные учётные данные клиенту не отдаются; общие (generic), которые пишет лаунчер, работают."
                           : CredentialGuardByDefault(facts) ? L"Не настроен, но это издание Windows 11 22H2+ включает его само на подходящем оборудовании."
                                                             : L"Не настроен.");
    out.Finding(L"Работает (процесс LsaIso.exe): " + std::wstring(facts.credentialGuardRuns ? L"да" : L"нет"),
                facts.credentialGuardRuns ? L"Доменная запись TERMSRV/ для сервера сборки приводит к запросу пароля при каждом входе."
                                          : L"Доменные записи сейчас не мешают.");
}

// Explains repeated password prompts by going through the stored entries. What matters is a domain
// entry for one of the build's servers, because the client prefers it to the launcher's generic
// one and Credential Guard then withholds it.
void WriteCredentials(Writer& out, const ReportFacts& facts, const BuildFacts& build) {
    out.Section(L"УЧЁТНЫЕ ДАННЫЕ TERMSRV/* ПОЛЬЗОВАТЕЛЯ (пароли не читаются)");
    // A nonzero error here is a real failure to read the store; CollectReportFacts has already
    // turned "nothing found" into 0. The entries are then unknown, which must not be reported as
    // "no entries".
    if (facts.credentialError != 0) {
        out.Finding(L"Хранилище нельзя прочитать (ошибка " + DecimalText(facts.credentialError) + L")", L"Записи не проверены.");
        return;
    }
    if (facts.credentials.empty()) {
        out.Finding(L"Записей нет", L"Лаунчер ещё не сохранял пароль (не запускался, или это Windows XP): клиент спросит пароль.");
        return;
    }
    // Any one of three signs is enough: configured, running now, or expected by default. It
    // decides whether a domain entry is called the cause of the prompts or only a risk.
    const bool guard = CredentialGuardConfigured(facts) || facts.credentialGuardRuns || CredentialGuardByDefault(facts);
    for (const StoredCredential& credential : facts.credentials) {
        const std::wstring host = CredentialHost(credential.target);
        const bool ours = IsBuildHost(build, host);
        std::wstring meaning;
        if (credential.type == kCredentialGeneric) {
            meaning = ours ? L"Запись лаунчера для сервера этой сборки: клиент входит с ней."
                           : L"Не для сервера этой сборки: не влияет на её подключения.";
        } else if (!ours) {
            meaning = L"Доменная запись не для сервера этой сборки: не влияет на её подключения.";
        } else {
            meaning = std::wstring(guard ? L"ПРИЧИНА «СПРАШИВАЕТ ПАРОЛЬ КАЖДЫЙ РАЗ»: " : L"Риск: ") +
                      L"клиент предпочитает эту доменную запись общей записи лаунчера, а Credential Guard не даёт её использовать" +
                      (guard ? L"." : L" (когда он включён).") + L" Убирает: следующий запуск лаунчера (он удаляет её, прежде чем сохранить свою), "
                      L"или cmdkey /delete:" + Printable(credential.target) +
                      L" (или Панель управления > Диспетчер учётных данных > Учётные данные Windows > удалить).";
        }
        out.Finding(Printable(credential.target) + L": " + CredentialTypeName(credential.type) + L", пользователь «" + Printable(credential.userName) + L"», " +
                        PersistName(credential.persist),
                    meaning);
    }
}

// Describes where the launcher writes its connection files and then judges each file found there
// by its own signature, which may belong to another build or another publisher.
void WriteDesktop(Writer& out, const ReportFacts& facts, const BuildFacts& build) {
    out.Section(L"РАБОЧИЙ СТОЛ И ФАЙЛЫ ПОДКЛЮЧЕНИЯ");
    const DesktopFolder& desktop = facts.desktop;
    // CollectReportFacts does not look for files when the folder is unknown, so the empty list
    // would otherwise be misread as "the launcher has not run here".
    if (desktop.error != 0) {
        out.Finding(L"Папку рабочего стола нельзя узнать (ошибка " + DecimalText(desktop.error) + L")",
                    L"Лаунчер не запишет файл подключения и покажет ошибку.");
        return;
    }
    out.Finding(L"Папка: " + Printable(desktop.path) + L"; в кодировке ANSI точно: " + (desktop.ansiExact ? L"да" : L"нет") + L"; короткое имя: " +
                    (desktop.shortPath.empty() ? std::wstring(L"нет") : Printable(desktop.shortPath)),
                desktop.ansiExact ? L"Лаунчер пишет файл подключения прямо в эту папку."
                : !desktop.shortPath.empty() ? L"Лаунчер пишет файл через короткое имя папки."
                                             : L"Лаунчер пишет файл через широкие (Unicode) вызовы Windows и так же передаёт его путь клиенту.");
    if (facts.files.empty()) {
        out.Finding(L"Файлов подключения этой сборки нет", L"Лаунчер этой сборки здесь ещё не запускался (или рабочий стол другой).");
    }
    for (const FoundConnectionFile& file : facts.files) {
        // Absent files never reach this list, so what is left here is a file that is too large or
        // cannot be read. Its contents were not examined, and the signature fields must not be
        // used.
        if (file.read != FileRead::Read) {
            out.Finding(file.name + (file.read == FileRead::TooLarge ? L": " + DecimalText(file.size) +
                                                                           L" байт, много больше любого файла подключения; не прочитан"
                                                                     : std::wstring(L": не читается")),
                        L"Это не файл подключения этой сборки. Лаунчер этой сборки заменит его при следующем запуске.");
            continue;
        }
        std::wstring what = file.name + L": ";
        std::wstring meaning;
        const SignatureCheck& signature = file.signature;
        // Looked up by the thumbprints of whoever signed this file, not by the build's, so that a
        // file left by an earlier build is judged by its own certificate.
        const Pin pin = signature.valid ? PinOf(facts, signature.sha1, signature.sha256) : Pin::None;
        what += file.asBuilt ? L"байт в байт файл этой сборки" : L"не тот, что пишет эта сборка (другая сборка или изменён)";
        // The three branches go from no signature, through one that fails, to one that verifies.
        // Signer, thumbprints and chain are printed only in the last, where they have been
        // established.
        if (!file.carriesSignature) {
            what += L"; не подписан";
            meaning = L"Предупреждение «Caution: Unknown remote connection», перенаправления выключены.";
        } else if (!signature.valid) {
            what += L"; подпись не проверена: " + file.signatureProblem;
            meaning = L"Клиент не считает файл подписанным этим издателем.";
        } else {
            const bool thisBuild = signature.sha1 == build.sha1;
            const std::wstring untrusted = UntrustedChainMeaning(signature.chain, SignerOf(facts, thisBuild));
            what += L"; подпись верна, подписал «" + Printable(signature.signer) + L"» (SHA-1 " + signature.sha1 + L")" +
                    (thisBuild ? L", издатель этой сборки" : L", НЕ издатель этой сборки") + L"; " + ChainFact(signature.chain) +
                    L"; закреплён: " + (pin == Pin::Exact ? L"да" : pin == Pin::None ? L"нет"
                                        : pin == Pin::OnlySha256 ? L"только записью sha256:" : L"только записью, написанной иначе");
            // An untrusted chain outranks any pin, as in WritePolicies. Of the pins, Exact
            // promises no dialog, the two doubtful kinds promise it on a condition, and None leads
            // to the publisher dialog.
            meaning = !untrusted.empty() ? untrusted
                      : pin == Pin::Exact ? L"Открывается без диалога."
                      : pin == Pin::OnlySha256 ? OnlySha256Meaning(signature.sha1)
                      : pin == Pin::None ? L"Диалог «Verify the publisher...», перенаправления выключены. "
                                           L"Исправляет: vorka-trust.exe /add."
                                         : L"Без диалога, только если клиент читает запись, написанную иначе; иначе диалог «Verify the publisher...». " +
                                               ExactSpelling(signature.sha1, signature.sha256);
        }
        // Added whatever the signature says: a file can be validly signed and pinned and still not
        // be the one this build writes.
        if (!file.asBuilt) meaning += L" Лаунчер этой сборки заменит файл при следующем запуске.";
        out.Finding(what, meaning);
    }
}

// Reduces the facts to the one outcome the user will see, and the first branch that fits wins. An
// unsigned build comes first, then a chain the client rejects, then pins from strongest to
// weakest, then a pinned earlier certificate, and last the plain policies. Moving a branch changes
// the verdict.
void WriteSummary(Writer& out, const ReportFacts& facts, const BuildFacts& build) {
    out.Section(L"ИТОГ: ЧТО ВИДИТ ПОЛЬЗОВАТЕЛЬ, ОТКРЫВАЯ ФАЙЛ ЭТОЙ СБОРКИ");
    const bool unsignedBlocked = IsDword(facts.machine.allowUnsigned, 0) || IsDword(facts.user.allowUnsigned, 0);
    const bool signedBlocked = IsDword(facts.machine.allowSigned, 0) || IsDword(facts.user.allowSigned, 0);
    if (build.sha1.empty()) {
        out.Line(unsignedBlocked ? L"  Файл заблокирован политикой: неподписанные файлы запрещены."
                                 : L"  «Caution: Unknown remote connection»; диски, принтеры и буфер обмена выключены, пока их не отметить.");
    } else if (!UntrustedChainMeaning(facts.publisherChain, SignerOf(facts, true)).empty()) {
        out.Line(L"  Сертификат издателя: " + ChainFact(facts.publisherChain) + L". " + UntrustedChainMeaning(facts.publisherChain, SignerOf(facts, true)));
    } else if (PublisherPin(facts, build) == Pin::Exact) {
        out.Line(L"  Без диалога; перенаправления, как в файле.");
    } else if (PublisherPin(facts, build) == Pin::OnlySha256) {
        out.Line(L"  " + OnlySha256Meaning(build.sha1) + L" Иначе " +
                 (signedBlocked ? L"файл заблокирован политикой." : L"«Verify the publisher of this remote connection», перенаправления выключены."));
    } else if (PublisherPin(facts, build) == Pin::OnlyWrittenOtherwise) {
        out.Line(L"  Без диалога, только если клиент читает отпечаток, записанный в политике иначе (регистр, пробелы или невидимые знаки); "
                 L"иначе " + std::wstring(signedBlocked ? L"файл заблокирован политикой" : L"«Verify the publisher of this remote connection», перенаправления выключены") +
                 L". " + ExactSpelling(build.sha1, build.sha256));
    } else if (const BuildFacts::EarlierSigner* earlier = PinnedEarlierSigner(facts, build)) {
        out.Line(L"  " + std::wstring(signedBlocked ? L"Файл заблокирован политикой" : L"«Verify the publisher of this remote connection»") +
                 L": политика закрепляет прежний сертификат этого издателя (SHA-1 " + earlier->sha1 + L"), а не этой сборки. " +
                 EarlierSignerFix(*earlier));
    } else if (signedBlocked) {
        out.Line(L"  Файл заблокирован политикой: разрешены только закреплённые издатели. Исправляет: vorka-trust.exe /add.");
    } else {
        out.Line(L"  «Verify the publisher of this remote connection» с именем издателя; перенаправления выключены, пока их не отметить. "
                 L"Исправляет: vorka-trust.exe /add.");
    }
}

}  // namespace

// Does all the reading of the computer that the report needs. A part that fails leaves an empty
// text or an error code in the facts and the rest goes on, so a damaged system still yields a
// report.
ReportFacts CollectReportFacts(const BuildFacts& build) {
    ReportFacts facts;
    facts.version = ReadSystemVersion();
    // ReadPolicy serves here as a plain reader of text. A missing value gives an empty string,
    // which WriteWindows shows as "?" for the edition and leaves out for the display version.
    facts.productName = ReadPolicy(RegistryScope::Machine, kVersionKey, L"ProductName").text;
    facts.editionId = ReadPolicy(RegistryScope::Machine, kVersionKey, L"EditionID").text;
    facts.displayVersion = ReadPolicy(RegistryScope::Machine, kVersionKey, L"DisplayVersion").text;
    facts.ansiCodePage = AnsiCodePage();
    facts.oemCodePage = OemCodePage();
    facts.mstscVersion = SystemFileVersion(L"mstsc.exe");
    facts.mstscaxVersion = SystemFileVersion(L"mstscax.dll");
    facts.machine = ReadScope(RegistryScope::Machine);
    facts.user = ReadScope(RegistryScope::User);
    // An unsigned build has no certificate to check. The report functions look at build.sha1
    // before they use the chain, so the fields left unset here are not read.
    if (!build.sha1.empty()) {
        facts.publisherChain = CheckCertificateChain(build.certificate);
        // Both conditions are needed: the advice that /add can make the certificate a trusted root
        // is meant for a self-issued certificate that is also an end entity.
        facts.publisherSelfIssued = IsEndEntityCertificate(build.certificate) && IsSelfIssuedCertificate(build.certificate);
    }
    facts.credentialGuardPolicy = ReadPolicy(RegistryScope::Machine, kDeviceGuardPolicyKey, L"LsaCfgFlags");
    facts.credentialGuardLsa = ReadPolicy(RegistryScope::Machine, kLsaKey, L"LsaCfgFlags");
    facts.credentialGuardRuns = ProcessRuns(L"LsaIso.exe");

    std::vector<StoredCredential> all;
    const unsigned kErrorNotFound = 1168;  // an empty store
    facts.credentialError = ReadCredentials(all);
    if (facts.credentialError == kErrorNotFound) facts.credentialError = 0;
    for (const StoredCredential& credential : all) {
        // Keeps only entries for remote desktop hosts, so that other saved credentials of the user
        // do not get into the report.
        if (!CredentialHost(credential.target).empty()) facts.credentials.push_back(credential);
    }

    facts.desktop = ReadDesktopFolder();
    if (facts.desktop.error == 0) {
        // Another build's file under the same name may be longer than ours: its hosts' names (253
        // characters at most, five of them) and its signer's chain (a few KiB of base64) give it
        // a few KiB more. A file 64 KiB larger than any of ours is none of any build's.
        unsigned long largest = 0;
        // One limit serves all names: the largest content this build can write, plus the margin.
        // If that is 3000 bytes, files of up to 3000 + 65536 = 68536 are read. The cast is there
        // because std::max needs both arguments to be of one type.
        for (const BuildFacts::ConnectionFile& expected : build.files) {
            for (const std::string& content : expected.contents) largest = std::max(largest, static_cast<unsigned long>(content.size()));
        }
        largest += kConnectionFileMargin;
        for (const BuildFacts::ConnectionFile& expected : build.files) {
            std::string bytes;
            FoundConnectionFile found;
            found.name = expected.name;
            found.read = ReadFileBytes(facts.desktop.path + L"\\" + expected.name, largest, bytes, found.size);
            // A file that is not there is left out, while one that exists but cannot be read is
            // kept with its status. That way an empty list really means none of the expected names
            // was found.
            if (found.read == FileRead::Absent) continue;
            if (found.read != FileRead::Read) {
                facts.files.push_back(found);
                continue;
            }
            // A build may have several valid contents for one name, and equality with any of them,
            // byte for byte, counts as its own.
            found.asBuilt = std::find(expected.contents.begin(), expected.contents.end(), bytes) != expected.contents.end();
            // Run for every file that was read, including the build's own, because the report also
            // needs the signer and the chain. The record is added to the list only after this,
            // since push_back stores a copy.
            CheckFileSignature(bytes, found);
            facts.files.push_back(found);
        }
    }
    return facts;
}

// Takes what it reports from its two arguments and collects nothing itself. The build must be the
// one the facts were collected for: the publisher chain and the asBuilt marks refer to it.
std::wstring ReportText(const ReportFacts& facts, const BuildFacts& build) {
    Writer out;
    out.Line(L"Отчёт vorka-trust для службы поддержки VORKA (паролей в нём нет)");
    out.Line(L"Сборка " + build.version + L"; издатель файлов подключения: " +
             (build.sha1.empty() ? std::wstring(L"нет, сборка не подписана")
                                      : L"«" + build.publisher + L"», SHA-1 " + build.sha1 + L", SHA-256 " + build.sha256));
    // The summary comes last because it draws on the judgements explained before it, and the
    // Windows section already points the reader to it by its title.
    WriteWindows(out, facts);
    WritePolicies(out, facts, build);
    WriteCredentialGuard(out, facts);
    WriteCredentials(out, facts, build);
    WriteDesktop(out, facts, build);
    WriteSummary(out, facts, build);
    return out.text;
}
