#include "csv.h"

bool ParseCsv(const std::string& text, std::vector<CsvRecord>& records, std::string& problem, char separator) {
    records.clear();
    std::size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::size_t line = 1;
    while (i < text.size()) {
        CsvRecord record;
        record.line = line;
        std::string field;
        bool recordEnds = false;
        while (!recordEnds) {
            field.clear();
            if (i < text.size() && text[i] == '"') {
                const std::size_t opened = line;
                ++i;
                for (;;) {
                    if (i >= text.size()) {
                        problem = "line " + std::to_string(opened) + ": a quoted field is not closed";
                        return false;
                    }
                    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                    } else if (text[i] == '"') {
                        ++i;
                        break;
                    } else {
                        if (text[i] == '\n') ++line;
                        field += text[i++];
                    }
                }
                if (i < text.size() && text[i] != separator && text[i] != '\r' && text[i] != '\n') {
                    problem = "line " + std::to_string(line) + ": text after a closing quote";
                    return false;
                }
            } else {
                while (i < text.size() && text[i] != separator && text[i] != '\r' && text[i] != '\n') {
                    if (text[i] == '"') {
                        problem = "line " + std::to_string(line) + ": a quote inside a field that does not start with one";
                        return false;
                    }
                    field += text[i++];
                }
            }
            record.fields.push_back(field);
            if (i < text.size() && text[i] == separator) {
                ++i;
            } else {
                if (i < text.size() && text[i] == '\r') ++i;
                if (i < text.size() && text[i] == '\n') ++i;
                ++line;
                recordEnds = true;
            }
        }
        // Excel ends a sheet with rows of separators only (";;") where cells were once used.
        bool empty = true;
        for (const std::string& field : record.fields) empty = empty && field.empty();
        if (!empty) records.push_back(record);
    }
    return true;
}

char CsvSeparator(const std::string& text) {
    const std::string firstLine = text.substr(0, text.find('\n'));
    return firstLine.find(';') != std::string::npos && firstLine.find(',') == std::string::npos ? ';' : ',';
}
