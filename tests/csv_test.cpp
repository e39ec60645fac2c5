#include "provider/csv.h"

#include <gtest/gtest.h>

namespace {

using Fields = std::vector<std::string>;

TEST(Csv, ReadsRecordsAsRfc4180WritesThem) {
    const std::string text =
        "\xEF\xBB\xBFprofile,user,password\r\n"
        "VORKA_8,ivanov,plain\r\n"
        "VORKA_TEV,\"Петров, Иван\",\"say \"\"hi\"\"\"\r\n"
        "\r\n"
        "VORKA_PK,u,\"two\nlines\"\n"
        "VORKA_8,,\n"
        "last,no,line end";
    std::vector<CsvRecord> records;
    std::string problem;
    ASSERT_TRUE(ParseCsv(text, records, problem)) << problem;
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].fields, (Fields{"profile", "user", "password"}));  // the byte-order mark is gone
    EXPECT_EQ(records[1].fields, (Fields{"VORKA_8", "ivanov", "plain"}));
    EXPECT_EQ(records[2].fields, (Fields{"VORKA_TEV", "Петров, Иван", "say \"hi\""}));
    EXPECT_EQ(records[3].fields, (Fields{"VORKA_PK", "u", "two\nlines"}));
    EXPECT_EQ(records[4].fields, (Fields{"VORKA_8", "", ""}));
    EXPECT_EQ(records[5].fields, (Fields{"last", "no", "line end"}));
    // Line numbers count the empty line and the line end inside quotes.
    EXPECT_EQ(records[1].line, 2u);
    EXPECT_EQ(records[3].line, 5u);
    EXPECT_EQ(records[4].line, 7u);
}

TEST(Csv, CountsAQuotedCrLfAsOneLine) {
    std::vector<CsvRecord> records;
    std::string problem;
    ASSERT_TRUE(ParseCsv("profile,user,password\r\nVORKA_8,u,\"a\r\nb\"\r\nVORKA_8,v,w\r\n", records, problem)) << problem;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].fields, (Fields{"VORKA_8", "u", "a\r\nb"}));
    EXPECT_EQ(records[2].line, 4u);
}

TEST(Csv, ReadsSemicolonsAsExcelWritesThemWithARussianListSeparator) {
    const std::string text = "profile;user;password\r\nVORKA_8;\"Петров; Иван\";a,b\r\n";
    EXPECT_EQ(CsvSeparator(text), ';');
    EXPECT_EQ(CsvSeparator("profile,user,password\nVORKA_8,u,a;b\n"), ',');
    std::vector<CsvRecord> records;
    std::string problem;
    ASSERT_TRUE(ParseCsv(text, records, problem, CsvSeparator(text))) << problem;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].fields, (Fields{"VORKA_8", "Петров; Иван", "a,b"}));
}

TEST(Csv, SkipsRowsOfSeparatorsOnlyAsExcelLeavesThemBelowTheSheet) {
    const std::string text = "profile;user;password\r\n;;\r\nVORKA_8;u;p\r\n;\"\";\r\n;;\r\n";
    std::vector<CsvRecord> records;
    std::string problem;
    ASSERT_TRUE(ParseCsv(text, records, problem, ';')) << problem;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].fields, (Fields{"VORKA_8", "u", "p"}));
    EXPECT_EQ(records[1].line, 3u);
}

TEST(Csv, RefusesBrokenQuotingWithItsLine) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"a,b\n\"open,c\n", "line 2: a quoted field is not closed"},
        {"a,b\nx,\"q\"z\n", "line 2: text after a closing quote"},
        {"a,b\nx,y\"z\n", "line 2: a quote inside a field that does not start with one"},
    };
    for (const auto& c : cases) {
        std::vector<CsvRecord> records;
        std::string problem;
        EXPECT_FALSE(ParseCsv(c.text, records, problem)) << c.text;
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace
