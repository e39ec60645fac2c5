#include "add_publisher.h"

#include "certificate_trust.h"
#include "policy_registry.h"
#include "thumbprint_list.h"
#include "wide_text.h"
#include "writer_lock.h"

#include <algorithm>
#include <cwchar>
#include <vector>

const wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\Microsoft\\Windows NT\\Terminal Services";
const wchar_t kThumbprintsValue[] = L"TrustedCertThumbprints";

namespace {

const wchar_t kValuePath[] =
    L"HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows NT\\Terminal Services\\TrustedCertThumbprints";

std::wstring TypeName(unsigned type) {
    switch (type) {
        case kRegistryExpandString: return L"REG_EXPAND_SZ";
        case kRegistryDword: return L"REG_DWORD";
        case kRegistryMultiString: return L"REG_MULTI_SZ";
        case 3: return L"REG_BINARY";
        default: return L"с номером " + DecimalText(type);
    }
}

// REG_SZ data that a rewrite would change beyond our entries: an odd length, or text after the
// first NUL (which no reader of the value sees, and which a rewrite would drop).
bool HoldsHiddenBytes(const RegistryValue& value) {
    if (value.data.size() % 2 != 0) return true;
    bool ended = false;
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        const bool nul = value.data[i] == 0 && value.data[i + 1] == 0;
        if (ended && !nul) return true;
        ended = ended || nul;
    }
    return false;
}

// A line for thumbprints of ours that the list held only in another spelling: that entry is kept,
// and the exact one now stands beside it.
std::wstring LooseEntriesKept(const std::wstring& earlier, const std::vector<std::wstring>& added) {
    std::wstring loose;
    for (const std::wstring& thumbprint : added) {
        if (ListHolds(earlier, thumbprint)) loose += (loose.empty() ? L"" : L", ") + thumbprint;
    }
    if (loose.empty()) return std::wstring();
    return L" Запись, написанная иначе (регистр, пробелы или невидимые знаки), оставлена как есть; рядом записано точно: " + loose + L".";
}

AddResult Failed(AddOutcome outcome, const std::wstring& message) {
    return AddResult{outcome, message};
}

AddResult WriteFailed(unsigned error) {
    if (error == kErrorAccessDenied) {
        return Failed(kNotAdministrator,
                      L"Нужны права администратора: политику компьютера меняет только администратор. Ничего не изменено.\r\n"
                      L"Запустите «vorka-trust.exe /add» от имени администратора (в командной строке, открытой от его имени).");
    }
    return Failed(kNotWritten, L"Ключ политики нельзя записать (ошибка " + DecimalText(error) + L"): " + kValuePath +
                                   L". Ничего не изменено.");
}

// Held for as long as it lives: every return of a writer unlocks.
struct TrustWritersLocked {
    const unsigned error = LockTrustWriters();
    ~TrustWritersLocked() {
        if (error == 0) UnlockTrustWriters();
    }
};

AddResult LockFailed(unsigned error) {
    if (error == kErrorAccessDenied) return WriteFailed(error);
    return Failed(kNotWritten, L"Другой запуск vorka-trust.exe не закончил работу (ошибка " + DecimalText(error) +
                                   L"). Ничего не изменено; запустите программу снова.");
}

// The policy as it stands, if this program may rewrite it; otherwise FAILURE says why not.
bool ReadPolicyList(RegistryValue& earlier, bool& existed, AddResult& failure) {
    const unsigned readError = ReadRegistryValue(RegistryScope::Machine, kPolicyKey, kThumbprintsValue, earlier);
    existed = readError == 0;
    if (readError != 0 && readError != kErrorFileNotFound) {
        failure = readError == kErrorAccessDenied ? WriteFailed(readError)
                                                  : Failed(kNotWritten, L"Политику нельзя прочитать (ошибка " + DecimalText(readError) + L"): " +
                                                                            kValuePath + L". Ничего не изменено.");
        return false;
    }
    // Group Policy writes the list as REG_SZ. A value of another type was put there by someone
    // else for a reason this tool cannot know; rewriting it would lose what it holds.
    if (existed && (earlier.type != kRegistryString || HoldsHiddenBytes(earlier))) {
        const std::wstring what = earlier.type != kRegistryString ? L"имеет тип " + TypeName(earlier.type) + L", а не REG_SZ"
                                                                  : L"содержит данные после конца строки";
        failure = Failed(kValueOfOtherType, L"Значение " + std::wstring(kValuePath) + L" " + what +
                                                L"; программа его не меняет. Ничего не изменено.\r\n"
                                                L"Исправьте его вручную или групповой политикой и запустите программу снова.");
        return false;
    }
    return true;
}

// ADDED: the entries this run wrote into the policy, for the record of what /add did.
AddResult PinPublisher(const Publisher& publisher, std::vector<std::wstring>& added) {
    const std::vector<std::wstring> ours = {publisher.sha1, Sha256Entry(publisher.sha256)};

    RegistryValue earlier;
    bool existed = false;
    AddResult failure;
    if (!ReadPolicyList(earlier, existed, failure)) return failure;
    const std::wstring earlierList = existed ? RegistryText(earlier) : std::wstring();
    const ThumbprintMerge merge = MergeThumbprints(earlierList, ours);
    if (merge.added.empty()) {
        return AddResult{kDone, L"Издатель «" + publisher.name + L"» уже закреплён в политике: оба отпечатка есть в ней."};
    }

    if (const unsigned error = WriteRegistryValue(RegistryScope::Machine, kPolicyKey, kThumbprintsValue,
                                                  RegistryString(merge.list))) {
        return WriteFailed(error);
    }
    RegistryValue readBack;
    const unsigned readBackError = ReadRegistryValue(RegistryScope::Machine, kPolicyKey, kThumbprintsValue, readBack);
    if (readBackError == 0 && readBack.type == kRegistryString && MergeKept(RegistryText(readBack), earlierList, ours)) {
        added = merge.added;
        const std::size_t kept = PolicyEntries(earlierList).size();
        return AddResult{kDone, L"Издатель «" + publisher.name + L"» закреплён в политике: добавлено отпечатков: " +
                                    DecimalText(merge.added.size()) + L"; прежних записей сохранено: " + DecimalText(kept) + L"." +
                                    LooseEntriesKept(earlierList, merge.added)};
    }
    // The value read back lost an entry (or cannot be read): the earlier one goes back, unless
    // another writer (Group Policy, a script) changed the value meanwhile: an entry that is
    // neither earlier nor ours, or another type, is its change, which a restore would undo.
    if (readBackError == 0 && (readBack.type != kRegistryString || !HoldsOnlyEntriesOf(RegistryText(readBack), merge.list))) {
        return Failed(kNotWritten, L"Политику тем временем изменила другая программа; прежнее значение не возвращено, чтобы не стереть "
                                   L"её изменение. Запустите программу снова.\r\nПрежнее значение " + std::wstring(kThumbprintsValue) +
                                       L": " + (existed ? earlierList : std::wstring(L"(не было)")));
    }
    // Where there was none, a value that is gone already is the earlier state.
    unsigned restoreError = existed ? WriteRegistryValue(RegistryScope::Machine, kPolicyKey, kThumbprintsValue, earlier)
                                    : DeleteRegistryValue(RegistryScope::Machine, kPolicyKey, kThumbprintsValue);
    if (!existed && restoreError == kErrorFileNotFound) restoreError = 0;
    if (restoreError != 0) {
        return Failed(kNotWritten, L"Политика после записи не та, что записана, и прежнее значение вернуть не удалось (ошибка " +
                                       DecimalText(restoreError) + L").\r\nПрежнее значение " + kThumbprintsValue + L": " +
                                       (existed ? earlierList : std::wstring(L"(не было)")));
    }
    return Failed(kNotWritten, L"Политика после записи не та, что записана; прежнее значение восстановлено. Ничего не изменено.");
}

AddResult Unsigned() {
    return Failed(kNoPublisher, L"Эта сборка не подписана: нет издателя, которому можно доверять. Ничего не изменено.");
}

// Where the chain engine does not trust the certificate only for want of a trusted root, a
// self-issued end entity becomes an anchor of its own: it can vouch for no other certificate. A CA
// never does, nor one a CA issued: its chain needs that CA's root. ANCHORED: whether this run
// added it to the trusted roots, for the record of what /add did.
AddResult AnchorPublisher(const Publisher& publisher, bool& anchored) {
    const ChainCheck before = CheckCertificateChain(publisher.certificate);
    const std::wstring checked = L"Проверка сертификата издателя: " + ChainFact(before);
    if (ChainTrusted(before)) return AddResult{kDone, checked + L". Файлы подключения этого издателя открываются без диалога."};
    const std::wstring unchanged = L"В доверенные корневые сертификаты он не добавлен; клиент не считает файлы подписанными доверенным издателем.";
    if (before.verdict != ChainVerdict::UntrustedRoot) return Failed(kPinnedNotTrusted, checked + L". " + unchanged);
    if (!IsEndEntityCertificate(publisher.certificate)) {
        return Failed(kPinnedNotTrusted, checked + L", а это сертификат центра сертификации (или без «basic constraints»): "
                                         L"такие программа не делает доверенными корневыми. " + unchanged);
    }
    if (!IsSelfIssuedCertificate(publisher.certificate)) {
        return Failed(kPinnedNotTrusted, checked + L": его выдал центр сертификации, корневого сертификата которого на этом компьютере нет. " +
                                             unchanged + L" Исправляет: корневой сертификат этого центра в доверенных корневых "
                                             L"(групповой политикой) или файлы подключения, подписанные собственным сертификатом издателя.");
    }
    const unsigned error = AddTrustAnchor(publisher.certificate);
    if (error == kAnchorExists) {
        return Failed(kPinnedNotTrusted, checked + L", хотя он уже среди доверенных корневых сертификатов компьютера (его туда "
                                             L"внесла не эта программа, и она его не трогает).");
    }
    if (error != 0) {
        return Failed(kPinnedNotTrusted, checked + L", а добавить его в доверенные корневые сертификаты компьютера нельзя (ошибка " +
                                             DecimalText(error) + L").");
    }
    // An anchor that does not make it trusted is no use, and goes again.
    const ChainCheck after = CheckCertificateChain(publisher.certificate);
    if (!ChainTrusted(after)) {
        const unsigned removeError = RemoveTrustAnchor(publisher.certificate);
        return Failed(kPinnedNotTrusted, checked + L", и сертификат среди доверенных корневых этого не меняет: " +
                                             (removeError == 0 ? std::wstring(L"программа его оттуда убрала")
                                                               : L"убрать его оттуда не удалось (ошибка " + DecimalText(removeError) + L")") +
                                             L". Нужен сертификат, выданный самому себе (см. README), или корень его цепочки в доверенных.");
    }
    anchored = true;
    return AddResult{kDone, L"Сертификат издателя добавлен в доверенные корневые сертификаты компьютера; проверка: " + ChainFact(after) +
                                L". Файлы подключения этого издателя открываются без диалога."};
}

// What /add put on this PC for a publisher, so that /remove takes out that and nothing else: a
// value under a key of the program's own, named by the publisher's SHA-1 thumbprint, listing the
// policy entries it wrote and "root:" with the thumbprint of the certificate it made a trusted root.
const wchar_t kRecordParentKey[] = L"SOFTWARE\\VORKA";
const wchar_t kRecordKey[] = L"SOFTWARE\\VORKA\\vorka-trust";
const wchar_t kRootItem[] = L"root:";

bool ReadRecord(const Publisher& publisher, std::vector<std::wstring>& items) {
    RegistryValue value;
    if (ReadRegistryValue(RegistryScope::Machine, kRecordKey, publisher.sha1, value) != 0 || value.type != kRegistryString) return false;
    items = PolicyEntries(RegistryText(value));
    return true;
}

bool Holds(const std::vector<std::wstring>& items, const std::wstring& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Adds what this run did to the record; "" or a line saying that /remove will not know of it.
std::wstring Record(const Publisher& publisher, const std::vector<std::wstring>& added) {
    std::vector<std::wstring> items;
    ReadRecord(publisher, items);
    std::wstring text;
    for (const std::wstring& item : added) {
        if (!Holds(items, item)) items.push_back(item);
    }
    for (const std::wstring& item : items) text += (text.empty() ? L"" : L",") + item;
    const unsigned error = WriteRegistryValue(RegistryScope::Machine, kRecordKey, publisher.sha1, RegistryString(text));
    if (error == 0) return std::wstring();
    return L"\r\nЗапись о сделанном (HKLM\\" + std::wstring(kRecordKey) + L") не сохранена (ошибка " + DecimalText(error) +
           L"): /remove не уберёт добавленное этим запуском; уберите его вручную.";
}

// Takes the entries out of the policy; every other item stays as it stands.
AddResult UnpinEntries(const Publisher& publisher, const std::vector<std::wstring>& entries) {
    RegistryValue earlier;
    bool existed = false;
    AddResult failure;
    if (!ReadPolicyList(earlier, existed, failure)) return failure;
    const std::wstring earlierList = existed ? RegistryText(earlier) : std::wstring();
    const std::wstring rest = WithoutEntries(earlierList, entries);
    const std::wstring name = L"Издатель «" + publisher.name + L"»";
    // Entries of ours that /add of this PC did not write: an administrator's, which stay.
    std::wstring others;
    for (const std::wstring& ours : {publisher.sha1, Sha256Entry(publisher.sha256)}) {
        if (ListHoldsExactly(rest, ours)) others += (others.empty() ? L"" : L", ") + ours;
    }
    const std::wstring kept = others.empty() ? std::wstring()
                                             : L" Оставлено, как вписал не /add этого компьютера: " + others + L".";
    if (rest == earlierList) return AddResult{kDone, name + L": записей, внесённых /add, в политике нет." + kept};
    // The value held nothing but ours: it goes, as it was before /add wrote it.
    const unsigned error = rest.empty() ? DeleteRegistryValue(RegistryScope::Machine, kPolicyKey, kThumbprintsValue)
                                        : WriteRegistryValue(RegistryScope::Machine, kPolicyKey, kThumbprintsValue, RegistryString(rest));
    if (error != 0 && !(rest.empty() && error == kErrorFileNotFound)) return WriteFailed(error);
    RegistryValue readBack;
    const unsigned readBackError = ReadRegistryValue(RegistryScope::Machine, kPolicyKey, kThumbprintsValue, readBack);
    const bool asWritten = rest.empty() ? readBackError == kErrorFileNotFound
                                        : readBackError == 0 && readBack.type == kRegistryString && RegistryText(readBack) == rest;
    if (!asWritten) {
        return Failed(kNotWritten, L"Политика после записи не та, что записана (её могла изменить другая программа).\r\nПрежнее значение " +
                                       std::wstring(kThumbprintsValue) + L": " + earlierList);
    }
    return AddResult{kDone, name + L" убран из политики; прежних записей сохранено: " + DecimalText(PolicyEntries(rest).size()) + L"." + kept};
}

// /add's two steps: the pin, then, pinned, the certificate; then the record of what they added.
AddResult PinAndAnchor(const Publisher& publisher) {
    std::vector<std::wstring> added;
    const AddResult pin = PinPublisher(publisher, added);
    if (pin.outcome != kDone) return pin;
    bool anchored = false;
    const AddResult anchor = AnchorPublisher(publisher, anchored);
    if (anchored) added.push_back(kRootItem + publisher.sha1);
    const std::wstring unrecorded = added.empty() ? std::wstring() : Record(publisher, added);
    return AddResult{unrecorded.empty() ? anchor.outcome : kNotWritten, pin.message + L"\r\n" + anchor.message + unrecorded};
}

// /remove: what the record says /add put here, where it still stands; without a record, the
// publisher's exact entries only, since a root of the same certificate may be an administrator's.
AddResult UnpinAndUnanchor(const Publisher& publisher) {
    std::vector<std::wstring> recorded;
    const bool hasRecord = ReadRecord(publisher, recorded);
    std::vector<std::wstring> entries;
    for (const std::wstring& item : recorded) {
        if (item.compare(0, std::wcslen(kRootItem), kRootItem) != 0) entries.push_back(item);
    }
    if (!hasRecord) entries = {publisher.sha1, Sha256Entry(publisher.sha256)};
    const AddResult unpin = UnpinEntries(publisher, entries);
    if (unpin.outcome != kDone) return unpin;
    if (!hasRecord) {
        return AddResult{kDone, unpin.message + L"\r\nЗаписи о том, что сделала /add на этом компьютере, нет: доверенные корневые "
                                                L"сертификаты программа не трогает."};
    }
    std::wstring roots = L"\r\nДоверенные корневые сертификаты не тронуты: /add этого компьютера его сертификат туда не добавляла.";
    if (Holds(recorded, kRootItem + publisher.sha1)) {
        const unsigned error = RemoveTrustAnchor(publisher.certificate);
        if (error != 0 && error != kErrorFileNotFound) {
            return Failed(error == kErrorAccessDenied ? kNotAdministrator : kNotWritten,
                          unpin.message + L"\r\nЕго сертификат из доверенных корневых сертификатов компьютера убрать нельзя (ошибка " +
                              DecimalText(error) + L").");
        }
        roots = error == 0 ? L"\r\nЕго сертификат убран из доверенных корневых сертификатов компьютера."
                           : L"\r\nСреди доверенных корневых сертификатов компьютера его сертификата уже нет.";
    }
    const unsigned error = DeleteRegistryValue(RegistryScope::Machine, kRecordKey, publisher.sha1);
    if (error != 0 && error != kErrorFileNotFound) {
        return Failed(kNotWritten, unpin.message + roots + L"\r\nЗапись о сделанном (HKLM\\" + kRecordKey + L") убрать нельзя (ошибка " +
                                       DecimalText(error) + L").");
    }
    // The keys go with the last record (another publisher's keeps them); one left empty would be
    // harmless, so its removal failing is no failure of /remove.
    if (DeleteRegistryKeyIfEmpty(RegistryScope::Machine, kRecordKey) == 0) {
        DeleteRegistryKeyIfEmpty(RegistryScope::Machine, kRecordParentKey);
    }
    return AddResult{kDone, unpin.message + roots};
}

// STEP for a signed build's publisher, while no other run writes.
AddResult WithWritersLocked(const Publisher& publisher, AddResult (*step)(const Publisher&)) {
    if (publisher.sha1.empty()) return Unsigned();
    const TrustWritersLocked lock;
    if (lock.error != 0) return LockFailed(lock.error);
    return step(publisher);
}

}  // namespace

std::wstring Sha256Entry(const std::wstring& sha256) {
    return L"sha256:" + sha256;
}

std::wstring ChainFact(const ChainCheck& check) {
    switch (check.verdict) {
        case ChainVerdict::Trusted: return L"Windows этого компьютера доверяет сертификату";
        case ChainVerdict::UntrustedRoot: return L"корню цепочки сертификата Windows этого компьютера не доверяет";
        case ChainVerdict::Expired: return L"срок сертификата истёк";
        case ChainVerdict::NotYetValid: return L"сертификат ещё не действует";
        case ChainVerdict::Revoked: return L"сертификат отозван";
        case ChainVerdict::RevocationUnknown: return L"Windows этого компьютера доверяет сертификату; отзыв проверить не удалось";
        case ChainVerdict::OtherProblem: break;
    }
    return L"цепочку сертификата Windows не принимает (состояние " + DecimalText(check.status) + L")";
}

bool ChainTrusted(const ChainCheck& check) {
    return check.verdict == ChainVerdict::Trusted || check.verdict == ChainVerdict::RevocationUnknown;
}

AddResult AddPublisher(const Publisher& publisher) {
    return WithWritersLocked(publisher, PinAndAnchor);
}

AddResult RemovePublisher(const Publisher& publisher) {
    return WithWritersLocked(publisher, UnpinAndUnanchor);
}
