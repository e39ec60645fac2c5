// The program is a GUI-subsystem exe, so Windows never opens a console window for it when it is
// double-clicked; when it is run from a console it attaches to that console to write there.
#include "message_output.h"

#include "wide_text.h"

#include <windows.h>

namespace {

const wchar_t kCaption[] = L"VORKA: доверие издателю";

bool WriteConsoleText(HANDLE console, const std::wstring& text) {
    DWORD written = 0;
    return WriteConsoleW(console, text.c_str(), static_cast<DWORD>(text.size()), &written, NULL) && written == text.size();
}

bool WriteBytes(HANDLE out, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL) && written == bytes.size();
}

bool OnVisibleWindowStation() {
    USEROBJECTFLAGS flags = {};
    const HWINSTA station = GetProcessWindowStation();
    return station != NULL && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, NULL) &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

void ShowMessage(const std::wstring& text, bool problem) {
    const std::wstring lines = text + L"\r\n";
    // A handle the starter gave us: a console of its own, or a file or pipe ("> log.txt", a
    // deployment tool that reads the output).
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != NULL && out != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(out);
        DWORD mode = 0;
        if (type == FILE_TYPE_CHAR && GetConsoleMode(out, &mode) && WriteConsoleText(out, lines)) return;
        // A character device that is no console is NUL ("> NUL" in a deployment script): the
        // caller asked for silence, and a box would wait for a click nobody gives.
        if ((type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR) && WriteBytes(out, Utf8(lines))) return;
    }
    // Started from a console window without redirection: write into that window. The console's
    // prompt may already stand there (cmd.exe does not wait for a GUI program typed at the
    // prompt), so the text starts on a line of its own.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                           OPEN_EXISTING, 0, NULL);
        const bool written = console != INVALID_HANDLE_VALUE && WriteConsoleText(console, L"\r\n" + lines);
        if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
        FreeConsole();
        if (written) return;
    }
    // Software distribution may start it as a service, on a window station nobody sees: a box
    // there would never be answered, and the exit code says it all.
    if (!OnVisibleWindowStation()) return;
    MessageBoxW(NULL, text.c_str(), kCaption, MB_OK | (problem ? MB_ICONWARNING : MB_ICONINFORMATION));
}
