#include "terminal_output.h"

#include "common/hidden_characters.h"
#include "common/standard_error.h"
#include "text_encoding.h"

#include <cstdio>
#include <iostream>
#include <vector>

int Usage() {
    SayOnStandardError("usage: vorka-provider profiles [--signing SUMMARY]\n"
                       "       vorka-provider issue KEY USER PASSWORD --launcher EXE [--out DIR] [--force]\n"
                       "       vorka-provider issue --from FILE.csv --launcher EXE [--out DIR] [--force]\n"
                       "       vorka-provider inspect FILE.exe... [--trust ROOTS.pem] [--current EXE]\n"
                       "       vorka-provider reissue --launcher EXE [--force] DIR|FILE...\n"
                       "       vorka-provider expected-file FILE.exe\n"
                       "       vorka-provider password-forms NAME\n"
                       "       vorka-provider masked-path PATH\n"
                       "       vorka-provider certificate-end FILE.exe\n"
                       "       vorka-provider signed-by FILE.exe SHA1\n"
                       "       vorka-provider renewal EARLIER.exe CURRENT.exe\n");
    return 2;
}

std::string Padded(const std::string& text, std::size_t width) {
    const std::size_t length = Utf16Length(text);
    return text + std::string(length < width ? width - length : 0, ' ');
}

std::string Label(const std::string& label) {
    return "  " + Padded(label, 17);
}

std::string Printable(const std::string& text) {
    std::string shown;
    char escape[16];
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const std::vector<TextCharacter> next = CharactersOf(text.substr(i, 4));
        if (byte == '\r' || byte == '\n' || byte == '\t') {
            shown += byte == '\r' ? "\\r" : byte == '\n' ? "\\n" : "\\t";
            ++i;
        } else if (next.empty() || byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
            ++i;
        } else if (IsHiddenCharacter(next[0].codePoint)) {
            std::snprintf(escape, sizeof escape, next[0].codePoint > 0xFFFF ? "\\U%08lx" : "\\u%04lx", next[0].codePoint);
            shown += escape;
            i += next[0].bytes.size();
        } else {
            shown += next[0].bytes;
            i += next[0].bytes.size();
        }
    }
    return shown;
}
