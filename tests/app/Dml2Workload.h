// The truth of the real dml2 folders' general logs: the statements of the workload's sessions that create or
// change each table, read from their SQL files with no part of the program.
#pragma once
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace velquor::test {

// The statements of a workload's SQL files, as the client sends them: split at the semicolons outside quotes,
// "--" comments left out, white space runs made one blank (the log keeps the client's line feeds).
inline std::vector<std::string> SqlStatements(const std::string& sql) {
    std::vector<std::string> out;
    std::string cur;
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            cur += c;
            if (c == '\\' && i + 1 < sql.size()) cur += sql[++i];
            else if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
            cur += c;
        } else if (c == '-' && sql.compare(i, 3, "-- ") == 0) {
            while (i < sql.size() && sql[i] != '\n') ++i;
            cur += ' ';
        } else if (c == ';') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    for (std::string& t : out) t = std::regex_replace(t, std::regex("\\s+"), " ");
    for (std::string& t : out) t = std::regex_replace(t, std::regex("^ | $"), "");
    std::erase(out, std::string());
    return out;
}

// Per table of the workload, its statements that create or change it, in order: kind word and text.
inline std::map<std::string, std::vector<std::pair<std::string, std::string>>> WorkloadByTable(
    const std::filesystem::path& folder) {
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> out;
    static const std::regex head("^(CREATE TABLE|INSERT INTO|UPDATE|DELETE FROM) `?(\\w+)`?", std::regex::icase);
    for (const char* file : {"workload.sql", "open_trx.sql", "final.sql"})
        for (const std::string& t : SqlStatements(ReadWholeFile(folder / file))) {
            std::smatch m;
            if (!std::regex_search(t, m, head)) continue;
            std::string word = m[1].str().substr(0, m[1].str().find(' '));
            std::transform(word.begin(), word.end(), word.begin(), [](unsigned char ch) { return std::tolower(ch); });
            out[m[2].str()].push_back({word, t});
        }
    return out;
}

// The tables the workload makes once and never drops, truncates or makes again.
inline const std::vector<std::string> kDml2PlainTables = {"split_crate", "reorg_bin",  "offpage_cargo", "beacon",
                                                          "night_shift", "final_entry", "old_buoy",      "packed_manifest"};
// The two killed folders and their server versions.
inline const std::vector<std::pair<std::string, std::string>> kDml2Folders = {
    {"mysql-5.6.40-dml2-killed.tar.gz", "5.6.40"}, {"mysql-5.7.22-dml2-killed.tar.gz", "5.7.22"}};

}  // namespace velquor::test
