// vorka-trust.exe: the customer's side of trusting this build's publisher.
//   vorka-trust.exe /add      (administrator) pins the publisher in the machine's policy and, where
//                             Windows does not trust its certificate, makes that a trusted root
//   vorka-trust.exe /remove   (administrator) takes out what /add wrote
//   vorka-trust.exe           writes vorka-trust-report.txt on the desktop for the support desk
#include "message_output.h"
#include "this_build.h"
#include "wide_text.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

// As in the launcher: nothing thrown is meant to survive, and the runtime's verbose handler
// would drag a demangler into the exe.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
}  // namespace __gnu_cxx

namespace {

const int kUsageError = 5;
const int kReportNotWritten = 1;
const wchar_t kReportName[] = L"vorka-trust-report.txt";

int Report() {
    const BuildFacts build = ThisBuildFacts();
    const ReportFacts facts = CollectReportFacts(build);
    if (facts.desktop.error != 0) {
        ShowMessage(L"Отчёт не записан: папку рабочего стола нельзя узнать.", true);
        return kReportNotWritten;
    }
    const std::wstring path = facts.desktop.path + L"\\" + kReportName;
    // UTF-8 with a byte-order mark: Notepad of every Windows then reads the Cyrillic right.
    if (WriteFileBytes(path, "\xEF\xBB\xBF" + Utf8(ReportText(facts, build))) != 0) {
        ShowMessage(L"Отчёт не записан в " + path + L".", true);
        return kReportNotWritten;
    }
    ShowMessage(L"Отчёт для службы поддержки записан на рабочий стол:\r\n" + path + L"\r\nОтправьте этот файл в службу поддержки.", false);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::wstring first = arguments != NULL && count >= 2 ? arguments[1] : L"";
    const std::wstring second = arguments != NULL && count >= 3 ? arguments[2] : L"";
    if (arguments != NULL) LocalFree(arguments);
    if (count <= 1) return Report();
    const bool add = lstrcmpiW(first.c_str(), L"/add") == 0 || lstrcmpiW(first.c_str(), L"-add") == 0;
    const bool remove = lstrcmpiW(first.c_str(), L"/remove") == 0 || lstrcmpiW(first.c_str(), L"-remove") == 0;
    if (count == 2 && (add || remove)) {
        const AddResult result = add ? AddPublisher(ThisBuildPublisher()) : RemovePublisher(ThisBuildPublisher());
        ShowMessage(result.message, result.outcome != kDone);
        return result.outcome;
    }
    const bool help = count == 2 && first == L"/?";
    // The argument that is wrong: the first, or one after /add or /remove, which take none.
    const std::wstring wrong = help ? std::wstring()
                               : add || remove || first == L"/?" ? L"Лишний аргумент «" + Printable(second) + L"» после " + first + L".\r\n"
                                               : L"Неизвестный аргумент «" + Printable(first) + L"».\r\n";
    ShowMessage(wrong + L"Использование:\r\n  vorka-trust.exe /add      (администратор) сделать издателя файлов VORKA доверенным на этом компьютере\r\n"
                        L"  vorka-trust.exe /remove   (администратор) убрать то, что записала /add\r\n"
                        L"  vorka-trust.exe           записать отчёт для службы поддержки на рабочий стол",
                !help);
    return help ? 0 : kUsageError;
}
