// The logs of the redo pass tests: a built log of two tables with rows of every kind of column, what each value
// must come back as (the list's and the Data View's text, the export files' text, what the server holds), and the
// real 5.7.17 data folder scanned with the definitions of its own tables.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RedoTableLog.h"
#include "RedoTestSupport.h"
#include "TestSupport.h"
#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "schema/FrmFile.h"
#include "schema/MySqlTypeNames.h"

namespace velquor::test {

// One value of a row: its stored bytes, its text in the list and the Data View, in the export files, and what
// the server holds once saved (nullopt: NULL).
struct RowCell {
    RedoLogBuilder::Value stored;
    std::string text;
    std::string file;
    std::optional<std::string> server;
    std::string sql = {};  // its SQL form in the statement texts, where that differs from `text`
};

// The request of a save of redo tables into `target` in `layout`, as the Save command and the save options hand
// it to the pass (the inserts, deletes and updates asked for unless said).
inline RunRequest RedoSaveRequest(int target, int layout, bool inserts = true, bool deletes = true, bool updates = true) {
    return SaveRequest(LogKind::Redo, target, layout, inserts, deletes, updates);
}

inline RowCell WithSql(RowCell c, std::string sql) {
    c.sql = std::move(sql);
    return c;
}

inline std::vector<std::string> Texts(const std::vector<RowCell>& row, std::string RowCell::*member) {
    std::vector<std::string> out;
    for (const RowCell& c : row) out.push_back(c.*member);
    return out;
}

// The INSERT text the builder lists for a row of the table.
// The values' SQL forms, as the statement texts take them.
inline std::vector<std::string> SqlTexts(const std::vector<RowCell>& row) {
    std::vector<std::string> out;
    for (const RowCell& c : row) out.push_back(c.sql.empty() ? c.text : c.sql);
    return out;
}

inline std::string InsertText(const TableInfo& t, const std::vector<std::string>& values) {
    std::string s = "insert into " + QuoteIdentifier(t.m_strTable) + "( ";
    std::size_t i = 0;
    for (const std::string& c : t.m_lstColumnNames) s += (i++ ? " , " : "") + QuoteIdentifier(c);
    s += " ) ";
    s += " values ";
    s += " ( ";
    for (std::size_t k = 0; k < values.size(); ++k) s += (k ? " , " : "") + values[k];
    return s + " ) ";
}

inline RedoColumnDef Col(const std::string& name, std::uint8_t type, const std::string& typeName,
                          const std::string& attr, std::uint16_t field, std::uint16_t length, std::uint16_t scale = 0,
                          bool nullable = false, std::uint16_t collation = 33) {
    RedoColumnDef c;
    c.name = name;
    c.type = type;
    c.typeName = typeName;
    c.attr = attr;
    c.field = field;
    c.length = length;
    c.scale = scale;
    c.nullable = nullable;
    c.collation = collation;
    return c;
}

inline std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

inline RowCell Same(const std::string& stored, const std::string& text, std::optional<std::string> server) {
    return {{stored}, text, text, std::move(server)};
}
inline RowCell Null() { return {RedoLogBuilder::Value::Null(), "NULL", "NULL", std::nullopt}; }

// "redoshop".items (key id, one column of every kind of type) and "redoshop".notes (no key: a row id), four and
// three inserts; the third insert of items crosses from ib_logfile0 into ib_logfile1, the rest of the log lies
// in ib_logfile1.
struct TwoTableLog {
    explicit TwoTableLog(const std::string& database = "redoshop") {
        items.database = notes.database = database;
        items.table = "items";
        items.id = 730;
        notes.table = "notes";
        notes.id = 731;
        items.keys = {Col("id", kTypeLong, "int", "signed", 4, 11)};
        RedoColumnDef ratio = Col("ratio", kTypeFloat, "float", "signed", 4, 12);
        ratio.packHigh = 0x1F;
        RedoColumnDef amount = Col("amount", kTypeDouble, "double", "signed", 8, 22);
        amount.packHigh = 0x1F;
        RedoColumnDef kind = Col("kind", kTypeEnum, "enum", "", 1, 1);
        kind.members = {"a", "b", "c"};
        RedoColumnDef opts = Col("opts", kTypeSet, "set", "", 1, 1);
        opts.members = {"a", "b", "c", "d"};
        items.others = {
            Col("tiny", kTypeTiny, "tinyint", "signed", 1, 4),
            Col("small", kTypeShort, "smallint", "unsigned", 2, 5),
            Col("medium", kTypeInt24, "mediumint", "signed", 3, 9),
            Col("big", kTypeLongLong, "bigint", "unsigned", 8, 20),
            Col("price", kTypeNewDecimal, "decimal", "signed", 5, 10, 2),
            ratio,
            amount,
            Col("flags", kTypeBit, "bit", "", 2, 10),
            Col("yr", kTypeYear, "year", "unsigned zerofill", 1, 4),
            Col("day", kTypeNewDate, "date", "", 3, 10),
            Col("at", kTypeTime2, "time", "", 5, 14, 3),
            Col("seen", kTypeDatetime2, "datetime", "", 8, 26, 6),
            Col("stamp", kTypeTimestamp2, "timestamp", "", 4, 19),
            Col("code", kTypeString, "char", "", 10, 10, 0, false, 8),
            Col("name", kTypeVarchar, "varchar", "", 0, 20, 0, true),
            Col("raw", kOwnVarbinary, "varbinary", "", 0, 200, 0, false, 63),
            Col("tag", kOwnBinary, "binary", "", 4, 4, 0, false, 63),
            Col("data", kOwnBlob, "blob", "", RedoLogBuilder::kLongVar, 65535, 0, false, 63),
            Col("body", kTypeBlob, "text", "", RedoLogBuilder::kLongVar, 65535),
            kind,
            opts,
            Col("extra", kTypeLong, "int", "signed", 4, 11, 0, true),
        };
        notes.others = {Col("note", kTypeVarchar, "varchar", "", 0, 30, 0, true), Col("qty", kTypeLong, "int", "signed", 4, 11)};

        for (int k = 1; k <= 4; ++k) itemRows.push_back(ItemRow(k));
        noteRows = {NoteRow("first", 1), NoteRow(std::nullopt, -5), NoteRow("it's \"quoted\", <b>&</b>", 42)};

        RedoTableLog log(2048 + 512 * 4);
        log.builder.AddGroup(RedoLogBuilder::Filler(40));
        log.Create(items);
        log.Create(notes);
        Add(log, items, itemRows[0], 1);
        Add(log, notes, noteRows[0], 0x201);
        Add(log, items, itemRows[1], 2);
        // The third row of items begins 40 bytes before the end of ib_logfile0
        log.PlaceBeforeEndOfFirstFile(40);
        Add(log, items, itemRows[2], 3);
        Add(log, notes, noteRows[1], 0x202);
        Add(log, items, itemRows[3], 4);
        Add(log, notes, noteRows[2], 0x203);
        log.builder.AddGroup(RedoLogBuilder::Filler(30));
        EXPECT_EQ(log.builder.PlaceOf(starts["items"][2]).file, 0);
        EXPECT_EQ(log.builder.PlaceOf(starts["items"][2] + 60).file, 1);
        for (const auto& [name, list] : starts)
            for (std::uint64_t at : list) suffixes[name].push_back(std::to_string(log.builder.PlaceOf(at).file));
        log.WriteTo(dir.Path());
    }

    CRecoveryEngine& Scan(MessageTarget& target) {
        return ScanRedoTables(dir.Path(), {items, notes}, &target);
    }
    int IndexOf(const std::string& name) const {
        const auto& tables = TheApp().m_arrTables;
        for (std::size_t i = 0; i < tables.size(); ++i)
            if (tables[i]->m_strTable == name) return static_cast<int>(i);
        return -1;
    }
    // The record ids of the table's entries: the log file's suffix, "$", the operation's index.
    std::vector<std::string> RecordIds(const std::string& name) const {
        std::vector<std::string> out;
        const auto& s = suffixes.at(name);
        for (std::size_t i = 0; i < s.size(); ++i) out.push_back(s[i] + "$" + std::to_string(i));
        return out;
    }

    TempDir dir;
    RedoTableDef items, notes;
    std::vector<std::vector<RowCell>> itemRows, noteRows;  // the key (for notes: nothing) first

private:
    static std::vector<RowCell> ItemRow(int k) {
        const std::string key = RedoLogBuilder::BigEndian(0x80000000u | static_cast<std::uint32_t>(k), 4);
        const std::string name = "h\xC3\xA9llo " + std::to_string(k);
        std::vector<RowCell> r = {
            Same(key, std::to_string(k), std::to_string(k)),
            Same(Bytes({0x80 + k}), std::to_string(k), std::to_string(k)),
            Same(Bytes({0x00, 0x05}), "5", "5"),
            Same(Bytes({0x7F, 0xFF, 0xFF}), "-1", "-1"),
            Same(std::string(8, '\xFF'), "18446744073709551615", "18446744073709551615"),
            Same(Bytes({0x80, 0x00, 0x00, 0x7B, 0x2D}), "123.45", "123.45"),
            Same(Bytes({0x00, 0x00, 0xC0, 0x3F}), "1.5", "1.5"),
            Same(Bytes({0, 0, 0, 0, 0, 0, 0x04, 0x40}), "2.5", "2.5"),
            Same(Bytes({0x01, 0x00}), "256", "256"),
            Same(Bytes({0x77}), "'2019'", "2019"),
            Same(Bytes({0x8F, 0xBE, 0x21}), "'2015-01-01'", "2015-01-01"),
            Same(Bytes({0x80, 0xC8, 0xB8, 0x27, 0x06}), "'12:34:56.999'", "12:34:56.999"),
            Same(Bytes({0x99, 0x95, 0x02, 0xA5, 0x1E, 0x01, 0xE2, 0x40}), "'2015-01-01 10:20:30.123456'",
                 "2015-01-01 10:20:30.123456"),
            Same(Bytes({0x7F, 0xFF, 0xFF, 0xFF}), "'2038-01-19 03:14:07'", "2038-01-19 03:14:07"),
            WithSql(Same("abc       ", "abc", "abc"), "'abc'"),
            WithSql(Same(name, name, name), "'" + name + "'"),
            WithSql(Same(Bytes({0x00, 0xFF}), "0x00FF", Bytes({0x00, 0xFF})), "X'00FF'"),
            WithSql(Same(Bytes({0x41, 0x00, 0x43, 0x44}), "0x41004344", Bytes({0x41, 0x00, 0x43, 0x44})), "X'41004344'"),
            WithSql(Same(Bytes({0x00, 0x01, 0x02}), "0x000102", Bytes({0x00, 0x01, 0x02})), "X'000102'"),
            WithSql(Same("eight", "eight", "eight"), "'eight'"),
            {{Bytes({0x02})}, "b", "'b'", "b", "'b'"},
            {{Bytes({0x05})}, "a,c", "'a,c'", "a,c", "'a,c'"},
            k % 2 ? Null()
                  : Same(RedoLogBuilder::BigEndian(0x80000000u | static_cast<std::uint32_t>(7 * k), 4),
                         std::to_string(7 * k), std::to_string(7 * k)),
        };
        return r;
    }
    static std::vector<RowCell> NoteRow(std::optional<std::string> note, int qty) {
        return {note ? WithSql(Same(*note, *note, *note), QuoteLiteral(*note)) : Null(),
                Same(RedoLogBuilder::BigEndian(static_cast<std::uint32_t>(qty) ^ 0x80000000u, 4), std::to_string(qty),
                     std::to_string(qty))};
    }
    void Add(RedoTableLog& log, const RedoTableDef& t, const std::vector<RowCell>& row, std::uint64_t rowId) {
        std::vector<std::string> keys;
        std::vector<RedoLogBuilder::Value> values;
        std::size_t from = 0;
        if (t.keys.empty()) {
            keys.push_back(RedoLogBuilder::BigEndian(rowId, 6));
        } else {
            for (; from < t.keys.size(); ++from) keys.push_back(row[from].stored.bytes);
        }
        for (std::size_t i = from; i < row.size(); ++i) values.push_back(row[i].stored);
        starts[t.table].push_back(log.Insert(t, keys, values));
    }

    std::map<std::string, std::vector<std::uint64_t>> starts;
    std::map<std::string, std::vector<std::string>> suffixes;
};

// One statement on a test's own connection to the server, expected to succeed.
inline void RunChecked(DbConnection& connection, const std::string& sql, DbResult* r = nullptr) {
    DbCommand c(&connection);
    c.m_strCommandText = sql;
    EXPECT_TRUE(c.Execute(r)) << sql << ": " << c.LastError().m_strDescription;
}

// Scans the real folder. The program's .frm loader leaves the server's own tables alone; this one reads theirs
// (the folder has no others): the .frm parsed into the current table, its columns laid out in record order.
inline CRecoveryEngine& ScanReal5717(const std::filesystem::path& data, MessageTarget& target) {
    ResetApp();
    CVelquorApp& app = TheApp();
    app.m_pEngine = new CRecoveryEngine();
    CRecoveryEngine& e = *app.m_pEngine;
    app.m_strDataDir = data.string() + "/";
    app.m_strDataFolder = data.string();
    app.m_strLogFile = (data / "ib_logfile0").string();
    app.m_strRedoLog = "ib_logfile0";
    app.m_nServerVersion = 5;
    e.m_hNotifyWnd = &target;
    e.Redo().m_fnLoadTableDefinition = [&e, data](const std::string& db, const std::string& table) -> std::string {
        return LoadFrmIntoCurrentTable(e, data, db, table);
    };
    e.Redo().ScanRedoLogForSchema((data / "ib_logfile0").string());
    return e;
}

}  // namespace velquor::test
