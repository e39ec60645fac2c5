// Reads the message boxes other programs of the Wine prefix show, for ./vorka try: for each new
// dialog window it appends one line to the file named by VORKA_BOX_LOG (caption, text, and the
// window's position and size, tab-separated, UTF-8), waits until the file named by
// VORKA_BOX_RELEASE followed by the box's number exists (the screenshot is taken meanwhile),
// then presses OK. It creates the log as soon as it watches, and runs until it is ended.
#include "record_file.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring WindowText(HWND window) {
    wchar_t text[4096];
    const int length = GetWindowTextW(window, text, 4096);
    return std::wstring(text, length > 0 ? length : 0);
}

std::wstring ClassName(HWND window) {
    wchar_t name[256];
    const int length = GetClassNameW(window, name, 256);
    return std::wstring(name, length > 0 ? length : 0);
}

// The message's text is the box's static control that has text (the icon's has none).
BOOL CALLBACK CollectStaticText(HWND child, LPARAM found) {
    const std::wstring text = WindowText(child);
    if (_wcsicmp(ClassName(child).c_str(), L"Static") == 0 && !text.empty()) {
        *reinterpret_cast<std::wstring*>(found) = text;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectDialogs(HWND window, LPARAM found) {
    if (IsWindowVisible(window) && ClassName(window) == L"#32770") {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    }
    return TRUE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::wstring logPath = EnvironmentVariable(L"VORKA_BOX_LOG");
    const std::wstring release = EnvironmentVariable(L"VORKA_BOX_RELEASE");
    // The first call into the window system brings up Wine's desktop; only then does the log's
    // existence tell that the reader is watching.
    GetDesktopWindow();
    CreateRecordFile(logPath);
    std::vector<HWND> handled;
    int number = 1;
    for (;;) {
        Sleep(100);
        std::vector<HWND> dialogs;
        EnumWindows(CollectDialogs, reinterpret_cast<LPARAM>(&dialogs));
        for (const HWND box : dialogs) {
            bool seen = false;
            for (const HWND old : handled) seen = seen || old == box;
            if (seen) continue;
            handled.push_back(box);
            Sleep(500);  // let the box draw itself before it is photographed
            std::wstring text;
            EnumChildWindows(box, CollectStaticText, reinterpret_cast<LPARAM>(&text));
            RECT frame = {};
            GetWindowRect(box, &frame);
            const std::wstring line = EscapedForRecord(WindowText(box)) + L"\t" + EscapedForRecord(text) + L"\t" +
                                      std::to_wstring(frame.left) + L"\t" + std::to_wstring(frame.top) + L"\t" +
                                      std::to_wstring(frame.right - frame.left) + L"\t" +
                                      std::to_wstring(frame.bottom - frame.top);
            AppendRecord(logPath, line);
            const std::wstring released = release + std::to_wstring(number++);
            for (int waited = 0; !release.empty() && waited < 300; ++waited) {
                if (GetFileAttributesW(released.c_str()) != INVALID_FILE_ATTRIBUTES) break;
                Sleep(100);
            }
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    }
}
