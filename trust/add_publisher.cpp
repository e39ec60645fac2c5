#include "add_publisher.h"

#include "policy_registry.h"
#include "thumbprint_list.h"
#include "wide_text.h"
#include "writer_lock.h"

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
    return L"\r\nЗапись, написанная иначе (регистр, пробелы или невидимые знаки), оставлена как есть; рядом записано точно: " + loose + L".";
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

AddResult PinPublisher(const Publisher& publisher) {
    const std::vector<std::wstring> ours = {publisher.sha1, Sha256Entry(publisher.sha256)};

    RegistryValue earlier;
    const unsigned readError = ReadRegistryValue(RegistryScope::Machine, kPolicyKey, kThumbprintsValue, earlier);
    const bool existed = readError == 0;
    if (readError != 0 && readError != kErrorFileNotFound) {
        if (readError == kErrorAccessDenied) return WriteFailed(readError);
        return Failed(kNotWritten, L"Политику нельзя прочитать (ошибка " + DecimalText(readError) + L"): " + kValuePath +
                                       L". Ничего не изменено.");
    }
    // Group Policy writes the list as REG_SZ. A value of another type was put there by someone
    // else for a reason this tool cannot know; rewriting it would lose what it holds.
    if (existed && (earlier.type != kRegistryString || HoldsHiddenBytes(earlier))) {
        const std::wstring what = earlier.type != kRegistryString ? L"имеет тип " + TypeName(earlier.type) + L", а не REG_SZ"
                                                                  : L"содержит данные после конца строки";
        return Failed(kValueOfOtherType, L"Значение " + std::wstring(kValuePath) + L" " + what +
                                             L"; программа его не меняет. Ничего не изменено.\r\n"
                                             L"Исправьте его вручную или групповой политикой и запустите программу снова.");
    }
    const std::wstring earlierList = existed ? RegistryText(earlier) : std::wstring();
    const ThumbprintMerge merge = MergeThumbprints(earlierList, ours);
    if (merge.added.empty()) {
        return AddResult{kAdded, L"Издатель «" + publisher.name + L"» уже доверенный на этом компьютере: оба отпечатка есть в политике."};
    }

    if (const unsigned error = WriteRegistryValue(RegistryScope::Machine, kPolicyKey, kThumbprintsValue,
                                                  RegistryString(merge.list))) {
        return WriteFailed(error);
    }
    RegistryValue readBack;
    const unsigned readBackError = ReadRegistryValue(RegistryScope::Machine, kPolicyKey, kThumbprintsValue, readBack);
    if (readBackError == 0 && readBack.type == kRegistryString && MergeKept(RegistryText(readBack), earlierList, ours)) {
        const std::size_t kept = PolicyEntries(earlierList).size();
        return AddResult{kAdded, L"Издатель «" + publisher.name + L"» теперь доверенный на этом компьютере: его файлы подключения "
                                 L"открываются без предупреждения.\r\nДобавлено отпечатков: " + DecimalText(static_cast<unsigned>(merge.added.size())) +
                                 L"; прежних записей сохранено: " + DecimalText(static_cast<unsigned>(kept)) + L"." +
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

}  // namespace

std::wstring Sha256Entry(const std::wstring& sha256) {
    return L"sha256:" + sha256;
}

AddResult AddPublisher(const Publisher& publisher) {
    if (publisher.sha1.empty()) {
        return Failed(kNoPublisher, L"Эта сборка не подписана: нет издателя, которому можно доверять. Ничего не изменено.");
    }
    const TrustWritersLocked lock;
    if (lock.error != 0) return LockFailed(lock.error);
    return PinPublisher(publisher);
}
