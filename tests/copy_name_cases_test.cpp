// The provider's check of a copy's name against the table of cases that the download page's check
// is tested against too (tests/page/copy-name-cases.tsv), so that the two cannot drift apart.
#include "provider/copy_name.h"
#include "source_tree.h"
#include "trust/wide_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A field of the table with its escapes undone: \t, \\, \x{HEX}, \*{N}.
std::string Unescaped(const std::string& field) {
    std::string text;
    std::size_t lastStart = 0;  // where the last character's bytes begin
    for (std::size_t i = 0; i < field.size();) {
        if (field[i] != '\\' || i + 1 >= field.size()) {
            const std::size_t start = i;
            ++i;
            while (i < field.size() && (static_cast<unsigned char>(field[i]) & 0xC0) == 0x80) ++i;
            lastStart = text.size();
            text += field.substr(start, i - start);
            continue;
        }
        const char escape = field[i + 1];
        if (escape == 't' || escape == '\\') {
            lastStart = text.size();
            text += escape == 't' ? '\t' : '\\';
            i += 2;
            continue;
        }
        const std::size_t close = field.find('}', i);
        const std::string number = field.substr(i + 3, close - i - 3);
        if (escape == 'x') {
            lastStart = text.size();
            text += Utf8(std::wstring(1, static_cast<wchar_t>(std::stoul(number, nullptr, 16))));
        } else {
            const std::string character = text.substr(lastStart);
            for (unsigned long k = 1; k < std::stoul(number); ++k) text += character;
            lastStart = text.size() - character.size();
        }
        i = close + 1;
    }
    return text;
}

// The provider's message as the table names the problem: FIELD:KIND, the password's with the
// positions the message gives ("the password's 2nd and 4th characters are ...": @2,4).
std::string ProblemOf(const std::string& error) {
    static const std::pair<const char*, const char*> kKinds[] = {
        {"the profile key is empty", "profile:empty"},
        {"the user name is empty", "user:empty"},
        {"the password is empty", "password:empty"},
        {"the user name holds a \"$\"", "user:dollar"},
        {"the user name holds characters that Windows-1251 cannot hold", "user:cp1251"},
        {"the user name holds ", "user:forbidden"},
        {"the file name is ", "name:length"},
    };
    for (const auto& kind : kKinds) {
        if (error.compare(0, std::strlen(kind.first), kind.first) == 0) return kind.second;
    }
    // "the password's LIST character is|characters are not allowed|outside ...", LIST naming the
    // positions ("2nd and 4th"). (By hand: <regex> would make this the slowest file to compile.)
    const std::string prefix = "the password's ";
    for (const char* verb : {" character is ", " characters are "}) {
        const std::size_t at = error.find(verb);
        if (error.compare(0, prefix.size(), prefix) != 0 || at == std::string::npos || at <= prefix.size()) continue;
        const std::string rest = error.substr(at + std::strlen(verb));
        const bool outside = rest.compare(0, 7, "outside") == 0;
        if (!outside && rest.compare(0, 11, "not allowed") != 0) continue;
        std::string positions, digits;
        for (const char c : error.substr(prefix.size(), at - prefix.size()) + " ") {
            if (c >= '0' && c <= '9') {
                digits += c;
            } else if (!digits.empty()) {
                positions += (positions.empty() ? "" : ",") + digits;
                digits.clear();
            }
        }
        return std::string("password:") + (outside ? "cp1251" : "not-in-name") + "@" + positions;
    }
    return "unknown(" + error + ")";
}

TEST(CopyNameCases, TheProviderFindsWhatTheTableSays) {
    std::ifstream table(SourceTreeFile("tests/page/copy-name-cases.tsv"));
    ASSERT_TRUE(table) << "tests/page/copy-name-cases.tsv";
    std::string line;
    std::size_t rows = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 4u) << line;
        const CopyNameCheck check = CheckCopyName(Unescaped(fields[0]), Unescaped(fields[1]), Unescaped(fields[2]));
        std::string problems;
        for (const std::string& error : check.errors) problems += (problems.empty() ? "" : " ") + ProblemOf(error);
        std::string expected;  // without the problems only the page finds
        std::istringstream listed(fields[3]);
        for (std::string problem; listed >> problem;) {
            if (problem.compare(0, 5, "page/") != 0 && problem != "-") expected += (expected.empty() ? "" : " ") + problem;
        }
        EXPECT_EQ(problems, expected) << line;
        ++rows;
    }
    EXPECT_GT(rows, 0u);
}

}  // namespace
