#include "command_line.h"

std::string QuoteArgument(const std::string& argument, LeadByteTest isLeadByte) {
    std::string quoted = "\"";
    std::string::size_type backslashes = 0;
    for (std::string::size_type i = 0; i < argument.size(); ++i) {
        const char c = argument[i];
        if (isLeadByte(static_cast<unsigned char>(c)) && i + 1 < argument.size()) {
            // A whole double-byte character: its trail byte is neither backslash nor quote.
            quoted.append(backslashes, '\\');
            quoted.append(argument, i, 2);
            backslashes = 0;
            ++i;
            continue;
        }
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}
