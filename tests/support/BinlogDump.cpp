// The row changes of a mysqlbinlog -vv dump, table by table.
#include "BinlogDump.h"

#include <cstddef>

namespace velquor::test {

std::map<std::string, std::vector<LoggedChange>> BinlogDumpChanges(const std::string& text, const std::string& database) {
    std::map<std::string, std::vector<LoggedChange>> out;
    LoggedChange* change = nullptr;
    std::vector<std::string>* image = nullptr;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // A DROP or TRUNCATE of a table ends its generation: the list has it between the two.
        for (const char* kind : {"DROP TABLE `", "TRUNCATE TABLE "}) {
            if (line.rfind(kind, 0) != 0) continue;
            std::string table = line.substr(std::string(kind).size());
            table = table.substr(0, table.find_first_of("` "));
            out[table].push_back({kind[0] == 'D' ? "DROP" : "TRUNCATE", {}, {}});
            change = nullptr;
        }
        if (line.rfind("### ", 0) != 0) continue;
        for (const char* kind : {"INSERT INTO", "UPDATE", "DELETE FROM"}) {
            const std::string head = std::string("### ") + kind + " `" + database + "`.`";
            if (line.rfind(head, 0) != 0) continue;
            const std::string table = line.substr(head.size(), line.size() - head.size() - 1);
            out[table].push_back({std::string(kind).substr(0, 6), {}, {}});
            change = &out[table].back();
            image = nullptr;
        }
        if (!change) continue;
        if (line == "### SET") image = &change->after;
        else if (line == "### WHERE") image = &change->before;
        else if (image && line.rfind("###   @", 0) == 0) {
            std::string v = line.substr(line.find('=') + 1);
            v = v.substr(0, v.rfind(" /* "));
            // A negative number of an unsigned reading is followed by that reading in parentheses.
            if (const std::size_t paren = v.find(" ("); paren != std::string::npos && v.front() != '\'') v.resize(paren);
            image->push_back(v);
        }
    }
    return out;
}

}  // namespace velquor::test
