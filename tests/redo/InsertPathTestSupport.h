// Tables and logs for the tests of the redo insert path: a table defined in code, inserts written by the log
// builder as the server writes them (the undo-insert record, then the compact insert record), filed under the
// table with the positions the scan records, and read back through DecodeUndoInsertRecord.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RedoLogBuilder.h"
#include "RedoTestSupport.h"
#include "schema/MySqlTypeNames.h"

namespace velquor::test {

using B = RedoLogBuilder;

// A column of a test table, and the field the log's index description gives it (without the NOT NULL bit:
// the fixed length, 0 for a short variable field, B::kLongVar for a long one).
struct TestColumn {
    std::string name;
    std::uint8_t type = kTypeLong;
    std::string typeName = "int";
    std::string attr = "signed";
    bool nullable = false;
    std::uint16_t length = 11;
    std::uint16_t scale = 0;
    std::uint16_t collation = 33;  // utf8_general_ci
    std::uint16_t field = 4;
    std::vector<std::string> members;
};

inline TestColumn IntColumn(const std::string& name) {
    TestColumn c;
    c.name = name;
    return c;
}

// Makes the table (the key columns first, as its primary key) current on the engine and lays its columns out.
inline TableInfo& MakeTestTable(CRecoveryEngine& e, std::uint64_t tableId, const std::vector<TestColumn>& keys,
                                const std::vector<TestColumn>& others) {
    CVelquorApp& app = TheApp();
    auto t = std::make_unique<TableInfo>();
    t->m_strDatabase = "shop";
    t->m_strTable = "items";
    t->m_ullTableId = tableId;
    std::vector<TestColumn> all = keys;
    all.insert(all.end(), others.begin(), others.end());
    for (const TestColumn& c : all) {
        ColumnInfo* col = t->AppendColumn();
        col->m_strName = c.name;
        col->m_byType = c.type;
        col->m_strType = c.typeName;
        col->m_strAttr = c.attr;
        col->m_strNull = c.nullable ? "NULL" : "NOT NULL";
        col->m_nLength = c.length;
        col->m_nScale = c.scale;
        col->m_nCollation = c.collation;
        col->m_byCharset = static_cast<std::uint8_t>(c.collation);
        col->m_arrValues = c.members;
        t->m_arrColumns.push_back(col);
        if (c.nullable) ++t->m_nNullableCount;
    }
    t->m_nColumnCount = static_cast<std::uint16_t>(all.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        KeysInformation part;
        part.m_nColumn = static_cast<std::uint16_t>(k + 1);
        part.m_nKeyParts = static_cast<std::uint8_t>(keys.size());
        part.m_strKeyType = "Primary Key";
        t->m_arrKeys.push_back(part);
        t->m_lstPrimaryKey.push_back(keys[k].name);
    }
    TableInfo& ref = *t;
    app.m_arrTables.push_back(std::move(t));
    e.m_pCurTable = &ref;
    e.Schema().BuildKeyInfo();
    return ref;
}

// The log's index description of a table: its key fields (or the row id), DB_TRX_ID, DB_ROLL_PTR, the others.
inline std::vector<std::uint16_t> IndexFields(const std::vector<TestColumn>& keys, const std::vector<TestColumn>& others) {
    std::vector<std::uint16_t> f;
    for (const TestColumn& c : keys) f.push_back(static_cast<std::uint16_t>(B::kNotNull | c.field));
    if (keys.empty()) f.push_back(B::kNotNull | 6);
    f.push_back(B::kNotNull | 6);
    f.push_back(B::kNotNull | 7);
    for (const TestColumn& c : others) f.push_back(static_cast<std::uint16_t>((c.nullable ? 0 : B::kNotNull) | c.field));
    return f;
}

// A test log: inserts appended as the server writes them, then written into two log files just big enough
// for them and filed under the table with the positions the scan records.
struct InsertLog {
    explicit InsertLog(std::uint64_t tableId_) : tableId(tableId_) {}

    // Appends one insert: its undo-insert record (undo page `undoPage`) and the compact insert record `insert`
    // (B::CompactInsert). Returns the stream index of the undo-insert record.
    std::size_t Add(std::uint64_t undoNo, const std::vector<std::string>& keyFields, const std::string& insert,
                    std::uint32_t undoPage = 300) {
        const std::size_t at = size;
        Group(B::UndoInsertRecord(undoPage, B::InsertUndo(undoNo, tableId, keyFields)));
        Group(insert);
        ops.push_back(at);
        return at;
    }
    void Group(const std::string& bytes) {
        groups.push_back(bytes);
        size += bytes.size();
    }
    // Appends filler so that byte `within` of the next group lies `before` bytes before the end of a block's
    // payload (before 0: at the start of a block's payload).
    void PlaceNext(std::size_t within, std::size_t before) {
        const std::size_t target = (496 * 8 - before % 496 - within % 496) % 496;
        const std::size_t need = (target + 496 - size % 496) % 496;
        if (need > 0) Group(B::Filler(static_cast<int>(need)));
    }
    // Writes the files into dir and files every insert under the table.
    void WriteAndFile(const std::filesystem::path& dir, TableInfo& t) {
        const std::uint64_t blocks = size / 496 + 1;
        built = std::make_unique<B>(2048 + 512 * (blocks / 2 + 1));
        for (const std::string& g : groups) built->AddGroup(g);
        built->WriteTo(dir, 2);
        std::string s;
        for (const std::string& g : groups) s += g;
        for (std::size_t at : ops) {
            // The undo type byte lies after the record type, the space, the page and the two length bytes.
            std::size_t k = at + 1;
            for (int n = 0; n < 2; ++n) k += EngineRedoPart::CompressedLength(static_cast<std::uint8_t>(s[k]));
            const std::size_t typeAt = k + 2;
            const std::size_t idAt = typeAt + 1 + EngineRedoPart::CompressedLength(static_cast<std::uint8_t>(s[typeAt + 1]));
            const auto place = built->PlaceOf(at);
            t.m_arrRecLogFile.push_back(std::to_string(place.file));
            t.m_arrRecOffset.push_back(place.offset);
            t.m_arrRecState4.push_back((place.offset - 2048) % 512 - 6);
            t.m_arrRecState3.push_back(502 - t.m_arrRecState4.back());
            t.m_arrRecState1.push_back(built->PlaceOf(typeAt + 1).offset);
            t.m_arrRecState2.push_back(built->PlaceOf(idAt).offset);
            t.m_arrRecCompressedLen.push_back(static_cast<std::uint8_t>(B::Compressed(tableId).size()));
            t.m_arrRecFlag.push_back(0);
        }
    }

    std::uint64_t tableId;
    std::vector<std::string> groups;
    std::size_t size = 0;
    std::vector<std::size_t> ops;
    std::unique_ptr<B> built;
};

// Reads filed operation i of the current table again.
inline const RedoInsertRow& ReadOperation(CRecoveryEngine& e, const TableInfo& t, std::size_t i) {
    e.Redo().Reader().SetRecordIndex(static_cast<int>(i));
    if (!e.Redo().SeekRedoOperation(t, i)) {
        static RedoInsertRow none;
        none = RedoInsertRow();
        none.m_strError = "the operation cannot be sought";
        return none;
    }
    e.Redo().DecodeUndoInsertRecord(static_cast<std::uint16_t>(t.m_ullTableId & 0xFFFF));
    return e.Redo().Reader().InsertRow();
}

inline TestColumn Varchar(const std::string& name, std::uint16_t length, bool nullable = true) {
    TestColumn c;
    c.name = name;
    c.type = kTypeVarchar;
    c.typeName = "varchar";
    c.attr = "";
    c.length = length;
    c.nullable = nullable;
    c.field = length * 3 > 255 ? B::kLongVar : 0;
    return c;
}

inline TestColumn NullableInt(const std::string& name) {
    TestColumn c = IntColumn(name);
    c.nullable = true;
    return c;
}

inline std::string Int(std::int32_t v) { return B::BigEndian(static_cast<std::uint32_t>(v) ^ 0x80000000u, 4); }

// A table, its index description and its rows as compact records.
struct Table {
    std::vector<TestColumn> keys, others;
    std::vector<std::uint16_t> Fields() const { return IndexFields(keys, others); }
    // The record of a row: its key fields, DB_TRX_ID and DB_ROLL_PTR, then the other columns.
    // Its DB_ROLL_PTR points into undoPage (the undo page of InsertLog::Add), at an offset made of its heap number.
    B::CompactRec Record(const std::vector<B::Value>& keyValues, const std::vector<B::Value>& values, std::uint16_t heap,
                         std::uint64_t trx = 0x700, std::uint32_t undoPage = 300) const {
        std::vector<B::Value> rec = keyValues;  // or the row id
        rec.push_back({B::BigEndian(trx, 6)});
        rec.push_back({B::BigEndian(B::RollPtr(true, 9, undoPage, heap), 7)});
        rec.insert(rec.end(), values.begin(), values.end());
        return B::CompactRecord(Fields(), rec, heap);
    }
};

struct Decoded {
    TempDir dir;
    CRecoveryEngine* engine = nullptr;
    TableInfo* table = nullptr;
    std::vector<RedoInsertRow> rows;
    // The save the rows are read for, while one is asked: its request and its pass over the table, whose context
    // the record reader reads with while the pass lives.
    RunRequest request;
    std::optional<RedoTablePass> pass;
};

// Has the records of the table read from here on as the pass of the save `request` reads them.
inline void ReadForSave(Decoded& d, CRecoveryEngine& e, const RunRequest& request) {
    d.pass.reset();
    d.request = request;
    d.pass.emplace(d.request, *d.table, 0, RedoPassReadersOf(e, d.request), e.Pass().m_redoState, e.PassSink());
}

// Writes the log, makes the table and reads every filed operation in order (or only those listed).
inline std::unique_ptr<Decoded> ReadAll(InsertLog& log, const Table& t, std::vector<std::size_t> only = {},
                                 MessageTarget* target = nullptr) {
    auto d = std::make_unique<Decoded>();
    CRecoveryEngine& e = FreshEngine(d->dir.Path(), target);
    TheApp().m_nServerVersion = 5;
    d->engine = &e;
    d->table = &MakeTestTable(e, log.tableId, t.keys, t.others);
    log.WriteAndFile(d->dir.Path(), *d->table);
    if (only.empty())
        for (std::size_t i = 0; i < log.ops.size(); ++i) only.push_back(i);
    for (std::size_t i : only) d->rows.push_back(ReadOperation(e, *d->table, i));
    return d;
}

inline std::vector<std::string> Texts(const RedoInsertRow& row) {
    std::vector<std::string> out;
    for (const auto& v : row.m_arrValues) out.push_back(v.m_strText);
    return out;
}

}  // namespace velquor::test
