// The insert path of the redo reader on logs made by the builder: the key of the insert undo record, rows whose
// leading bytes the log leaves out because the record before them on the page has them, the checks that keep
// a record that does not fit its table from being decoded, the null flags of wide tables, and the save forms.
#include <gtest/gtest.h>

#include "InsertPathTestSupport.h"

namespace velquor::test {
namespace {

constexpr std::uint64_t kTableId = 640;

TEST(RedoInsertPath, TheKeyStoresOfTheInsertUndoRecord) {
    // INT key 5, BIGINT key 0x8000000000000005 (5), and a composite key (INT, VARCHAR).
    {
        Table t{{IntColumn("id")}, {NullableInt("qty")}};
        InsertLog log(kTableId);
        log.Add(0, {Int(5)}, B::CompactInsert(9, 3, t.Fields(), 1, 99, t.Record({{Int(5)}}, {{Int(7)}}, 2)));
        auto d = ReadAll(log, t);
        CRecoveryEngine& e = *d->engine;
        ASSERT_TRUE(d->rows[0].m_bDecoded) << d->rows[0].m_strError;
        EXPECT_EQ(e.Redo().Reader().KeyValue(), 0x80000005u);
        EXPECT_EQ(e.Redo().Reader().UndoKeyValueTexts(), std::vector<std::string>{"80000005"});
        EXPECT_EQ(e.Redo().Reader().KeyValueLength(), 1);
        EXPECT_EQ(e.Redo().Reader().UndoKeyNumbers(), std::vector<std::uint64_t>{5});
        EXPECT_EQ(e.Redo().Reader().InsertKeyLengths(), std::vector<std::uint8_t>{4});
        EXPECT_EQ(e.Redo().Reader().InsertNumberKeyLengths(), std::vector<std::uint8_t>{4});
        EXPECT_EQ(e.Redo().Reader().KeyFieldCount(), 1);
        EXPECT_EQ(Texts(d->rows[0]), (std::vector<std::string>{"5", "7"}));
    }
    {
        TestColumn big = IntColumn("id");
        big.type = kTypeLongLong;
        big.typeName = "bigint";
        big.field = 8;
        Table t{{big}, {}};
        const std::string key = B::BigEndian(0x8000000000000005ull, 8);
        InsertLog log(kTableId);
        log.Add(0, {key}, B::CompactInsert(9, 3, t.Fields(), 1, 99, t.Record({{key}}, {}, 2)));
        auto d = ReadAll(log, t);
        // Every bit of the key: the low half alone would make keys that differ only above it equal.
        EXPECT_EQ(d->engine->Redo().Reader().UndoKeyValueTexts(), std::vector<std::string>{"8000000000000005"});
        EXPECT_EQ(Texts(d->rows[0]), std::vector<std::string>{"5"});
    }
    {
        Table t{{IntColumn("a"), Varchar("b", 10, false)}, {NullableInt("c")}};
        InsertLog log(kTableId);
        log.Add(0, {Int(1), "ab"},
                B::CompactInsert(9, 3, t.Fields(), 2, 99, t.Record({{Int(1)}, {"ab"}}, {B::Value::Null()}, 2)));
        auto d = ReadAll(log, t);
        CRecoveryEngine& e = *d->engine;
        ASSERT_TRUE(d->rows[0].m_bDecoded) << d->rows[0].m_strError;
        EXPECT_EQ(e.Redo().Reader().InsertKeyLengths(), (std::vector<std::uint8_t>{4, 2}));
        EXPECT_EQ(e.Redo().Reader().UndoKeyTexts(), std::vector<std::string>{"ab"});
        EXPECT_EQ(d->rows[0].m_arrKeyTexts, (std::vector<std::string>{"80000001", "ab"}));
        EXPECT_EQ(Texts(d->rows[0]), (std::vector<std::string>{"1", "ab", "NULL"}));
    }
    {
        // Without a key InnoDB orders the rows by a 6-byte row id, the one field of the undo record.
        Table t{{}, {IntColumn("x"), Varchar("y", 5)}};
        const std::string rowId = B::BigEndian(0x203, 6);
        InsertLog log(kTableId);
        log.Add(0, {rowId}, B::CompactInsert(9, 3, t.Fields(), 1, 99, t.Record({{rowId}}, {{Int(-3)}, {"why"}}, 2)));
        auto d = ReadAll(log, t);
        ASSERT_TRUE(d->rows[0].m_bDecoded) << d->rows[0].m_strError;
        EXPECT_EQ(d->engine->Redo().Reader().KeyFieldCount(), 0);
        EXPECT_EQ(d->engine->Redo().Reader().InsertNumberKeyLengths(), std::vector<std::uint8_t>{6});
        EXPECT_EQ(Texts(d->rows[0]), (std::vector<std::string>{"-3", "why"}));
    }
}

// The sign-bit rule of numeric keys, each field by its own width; a negative key (top bit clear) is kept as stored.
TEST(RedoInsertPath, TheSignBitRuleOfNumericKeys) {
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {Int(5), 5},
        {B::BigEndian(0x8000000000000005ull, 8), 5},
        {B::BigEndian(0x800005, 3), 5},
        {std::string("\x80", 1), 0},
        {Int(-3), 0x7FFFFFFDu},
        {std::string(), 0},
        {std::string(9, '\x80'), 0},
    };
    for (const auto& [field, number] : cases) EXPECT_EQ(UndoKeyNumber(field), number) << field.size();
    TestColumn big = IntColumn("b");
    big.type = kTypeLongLong;
    big.typeName = "bigint";
    big.field = 8;
    Table t{{IntColumn("a"), big}, {}};
    const std::string b = B::BigEndian(0x8000000000000007ull, 8);
    InsertLog log(kTableId);
    log.Add(0, {Int(5), b}, B::CompactInsert(9, 3, t.Fields(), 2, 99, t.Record({{Int(5)}, {b}}, {}, 2)));
    auto d = ReadAll(log, t);
    ASSERT_TRUE(d->rows[0].m_bDecoded) << d->rows[0].m_strError;
    EXPECT_EQ(d->engine->Redo().Reader().UndoKeyNumbers(), (std::vector<std::uint64_t>{5, 7}));
    EXPECT_EQ(Texts(d->rows[0]), (std::vector<std::string>{"5", "7"}));
}

// Three rows inserted in key order: the first on an empty page (after the infimum) is logged whole; the second
// has the first one's header size and record size and is logged from its first differing byte, with neither
// written; the third has another length and is logged with both.
TEST(RedoInsertPath, RowsLoggedFromTheirFirstByteThatDiffersFromTheRecordBefore) {
    Table t{{IntColumn("id")}, {Varchar("name", 20), NullableInt("qty")}};
    const auto r1 = t.Record({{Int(1)}}, {{"apple"}, {Int(10)}}, 2);
    const auto r2 = t.Record({{Int(2)}}, {{"melon"}, {Int(10)}}, 3);
    const auto r3 = t.Record({{Int(3)}}, {{"kiwi"}, B::Value::Null()}, 4);
    const std::uint32_t m2 = B::MismatchIndex(r2, r1), m3 = B::MismatchIndex(r3, r2);
    ASSERT_GT(m2, r1.extraSize);  // within the key
    ASSERT_LT(m3, r3.extraSize);  // within the lengths
    const std::uint16_t o1 = static_cast<std::uint16_t>(120 + r1.extraSize);
    const std::uint16_t o2 = static_cast<std::uint16_t>(o1 + r1.bytes.size() - r1.extraSize + r2.extraSize);
    InsertLog log(kTableId);
    log.Add(0, {Int(1)}, B::CompactInsert(9, 3, t.Fields(), 1, 99, r1));
    log.PlaceNext(30, 3);  // the second insert crosses a block boundary
    log.Add(1, {Int(2)}, B::CompactInsert(9, 3, t.Fields(), 1, o1, r2, m2, false));
    log.Add(2, {Int(3)}, B::CompactInsert(9, 3, t.Fields(), 1, o2, r3, m3, true));
    auto d = ReadAll(log, t);
    const std::vector<std::vector<std::string>> expected = {{"1", "apple", "10"}, {"2", "melon", "10"}, {"3", "kiwi", "NULL"}};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(d->rows[i].m_bDecoded) << i << ": " << d->rows[i].m_strError;
        EXPECT_EQ(Texts(d->rows[i]), expected[i]);
    }
    EXPECT_EQ(d->rows[1].m_ullTrxId, 0x700u);
    EXPECT_EQ(d->rows[1].m_ullRollPtr, B::RollPtr(true, 9, 300, 3));
    EXPECT_EQ(d->engine->Redo().Reader().RecordImages().size(), 3u);

    // One row read again, as the list does when it is clicked: the record kept from the pass.
    CRecoveryEngine& e = *d->engine;
    e.Redo().Reader().SetRecordPass(1);
    EXPECT_EQ(Texts(ReadOperation(e, *d->table, 1)), expected[1]);
    EXPECT_EQ(Texts(ReadOperation(e, *d->table, 2)), expected[2]);
    EXPECT_EQ(e.Redo().Reader().RecordImages().size(), 3u);

    // Without the row before it, the second row's lengths and null flags cannot be known: not decoded.
    ResetApp();
    InsertLog again(kTableId);
    again.groups = log.groups;
    again.size = log.size;
    again.ops = log.ops;
    auto alone = ReadAll(again, t, {1});
    EXPECT_FALSE(alone->rows[0].m_bDecoded);
    EXPECT_TRUE(alone->rows[0].m_arrValues.empty());
    EXPECT_NE(alone->rows[0].m_strError.find("record before it"), std::string::npos) << alone->rows[0].m_strError;
}

// The info bits of a row logged from within its header are its own, not those of the record before it whose
// leading bytes it takes (here a row marked deleted).
TEST(RedoInsertPath, TheLoggedInfoBitsAreTheRowsOwn) {
    Table t{{IntColumn("id")}, {Varchar("name", 20), NullableInt("qty")}};
    const auto r1 = B::CompactRecord(t.Fields(), {{Int(1)}, {B::BigEndian(0x700, 6)}, {B::BigEndian(B::RollPtr(true, 9, 300, 2), 7)},
                                                  {"apple"}, {Int(10)}},
                                     2, 0x20);
    const auto r2 = t.Record({{Int(2)}}, {{"melon"}, {Int(10)}}, 3);
    const std::uint32_t m = B::MismatchIndex(r2, r1);
    ASSERT_GT(m, r2.extraSize);  // the header, the info bits among it, from the record before
    InsertLog log(kTableId);
    log.Add(0, {Int(1)}, B::CompactInsert(9, 3, t.Fields(), 1, 99, r1));
    log.Add(1, {Int(2)}, B::CompactInsert(9, 3, t.Fields(), 1, 130, r2, m, true));
    auto d = ReadAll(log, t);
    ASSERT_TRUE(d->rows[1].m_bDecoded) << d->rows[1].m_strError;
    EXPECT_EQ(d->rows[0].m_byInfoBits, 0x20);
    EXPECT_EQ(d->rows[1].m_byInfoBits, 0);
    EXPECT_EQ(Texts(d->rows[1]), (std::vector<std::string>{"2", "melon", "10"}));
}

// Rows of fixed-size NOT NULL fields only: their leading bytes lie within the key, which the undo record holds.
TEST(RedoInsertPath, FixedSizeRowsAreRebuiltFromTheirKey) {
    Table t{{IntColumn("keyword"), IntColumn("topic")}, {}};
    const auto r1 = t.Record({{Int(0)}, {Int(0)}}, {}, 2);
    const auto r2 = t.Record({{Int(0)}, {Int(535)}}, {}, 3);
    InsertLog log(kTableId);
    log.Add(0, {Int(0), Int(0)}, B::CompactInsert(9, 3, t.Fields(), 2, 99, r1, B::MismatchIndex(r1, {std::string(5, '\0') + "infimum" + '\0', 5}), true));
    log.Add(1, {Int(0), Int(535)}, B::CompactInsert(9, 3, t.Fields(), 2, 125, r2, B::MismatchIndex(r2, r1), false));
    auto d = ReadAll(log, t, {1});  // the second alone
    ASSERT_TRUE(d->rows[0].m_bDecoded) << d->rows[0].m_strError;
    EXPECT_EQ(Texts(d->rows[0]), (std::vector<std::string>{"0", "535"}));
    auto both = ReadAll(log, t);
    ASSERT_TRUE(both->rows[0].m_bDecoded) << both->rows[0].m_strError;
    EXPECT_EQ(Texts(both->rows[0]), (std::vector<std::string>{"0", "0"}));
}

TEST(RedoInsertPath, RecordsThatDoNotFitTheirTableAreNotDecoded) {
    const Table t{{IntColumn("id")}, {Varchar("name", 20), NullableInt("qty")}};
    auto one = [&](const std::string& insert, const std::string& key = Int(1), std::uint64_t id = kTableId) {
        InsertLog log(id);
        log.Add(0, {key}, insert);
        if (id != kTableId) log.tableId = kTableId;
        return ReadAll(log, t);
    };
    const auto rec = t.Record({{Int(1)}}, {{"pear"}, {Int(4)}}, 2);
    struct Case {
        const char* what;
        std::unique_ptr<Decoded> d;
        const char* error;
    };
    Table wide = t;
    wide.others.push_back(NullableInt("extra"));
    Table longer = t;
    longer.others[1].field = 8;  // the log stores 8 bytes where the definition has an INT
    std::string damaged = B::CompactInsert(9, 3, t.Fields(), 1, 99, rec);
    damaged[damaged.size() - rec.bytes.size()] = 60;  // the record's first byte, the length of "pear", made 60
    std::vector<Case> cases;
    cases.push_back({"another table's undo record", one(B::CompactInsert(9, 3, t.Fields(), 1, 99, rec), Int(1), 641),
                     "belongs to table id 641"});
    cases.push_back({"a record of more fields", one(B::CompactInsert(9, 3, wide.Fields(), 1, 99,
                                                                    wide.Record({{Int(1)}}, {{"pear"}, {Int(4)}, {Int(5)}}, 2))),
                     "the record has 6 fields"});
    cases.push_back({"a field of another size", one(B::CompactInsert(9, 3, longer.Fields(), 1, 99,
                                                                     longer.Record({{Int(1)}}, {{"pear"}, {B::BigEndian(4, 8)}}, 2))),
                     "column qty (int) is stored in 8 bytes"});
    cases.push_back({"a secondary index's record", one(B::CompactInsert(9, 4, {B::kNotNull, B::kNotNull | 4}, 2, 99,
                                                                        B::CompactRecord({B::kNotNull, B::kNotNull | 4},
                                                                                         {{"pear"}, {Int(1)}}))),
                     "2 unique fields"});
    cases.push_back({"a length past the record's end", one(damaged), "runs past the end of the record"});
    cases.push_back({"a key that is not the undo record's", one(B::CompactInsert(9, 3, t.Fields(), 1, 99, rec), Int(2)),
                     "not the key of its undo record"});
    cases.push_back({"no insert record after the undo record", one(B::Filler(12)), "no insert record of the row follows"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.d->rows.size(), 1u);
        EXPECT_FALSE(c.d->rows[0].m_bDecoded);
        EXPECT_TRUE(c.d->rows[0].m_arrValues.empty());
        EXPECT_NE(c.d->rows[0].m_strError.find(c.error), std::string::npos) << c.d->rows[0].m_strError;
    }
}

TEST(RedoInsertPath, TheLogEndingInsideAnInsertEndsItsRow) {
    const Table t{{IntColumn("id")}, {Varchar("name", 300)}};
    InsertLog log(kTableId);
    log.Add(0, {Int(1)}, B::CompactInsert(9, 3, t.Fields(), 1, 99, t.Record({{Int(1)}}, {{std::string(700, 'w')}}, 2)));
    auto d = ReadAll(log, t, {});
    ASSERT_TRUE(d->rows[0].m_bDecoded) << d->rows[0].m_strError;
    // The same log cut inside the record: ib_logfile0 with its first block only, and no ib_logfile1.
    ASSERT_GT(log.size, 496u);
    std::filesystem::resize_file(d->dir / "ib_logfile0", 2048 + 512);
    std::filesystem::remove(d->dir / "ib_logfile1");
    CRecoveryEngine& e = *d->engine;
    e.Redo().ResetInsertPathState();
    e.m_fileLog.Close();  // opened again, as it now is
    const RedoInsertRow& row = ReadOperation(e, *d->table, 0);
    EXPECT_FALSE(row.m_bDecoded);
    EXPECT_NE(row.m_strError.find("the log ends inside"), std::string::npos) << row.m_strError;
}

TEST(RedoInsertPath, AnUndoRecordNotAloneInItsMiniTransaction) {
    const Table t{{IntColumn("id")}, {NullableInt("v")}};
    InsertLog log(kTableId);
    // 0x14: the mini-transaction goes on; its end (0x1F) comes before the insert's own.
    std::string undo = B::UndoInsertRecord(300, B::InsertUndo(0, kTableId, {Int(8)}));
    undo[0] = 0x14;
    log.ops.push_back(log.size);
    log.Group(undo + "\x1f");
    log.Group(B::CompactInsert(9, 3, t.Fields(), 1, 99, t.Record({{Int(8)}}, {{Int(80)}}, 2)));
    auto d = ReadAll(log, t);
    ASSERT_TRUE(d->rows[0].m_bDecoded) << d->rows[0].m_strError;
    EXPECT_EQ(d->engine->Redo().Reader().MultiRecordUndo(), true);
    EXPECT_EQ(Texts(d->rows[0]), (std::vector<std::string>{"8", "80"}));
}

// When other records lie between the undo record and its insert record, the search of the following records
// finds the insert record and has it read where it stands (FollowingRecordsTest.cpp has the search's cases).
TEST(RedoInsertPath, AnInsertRecordFoundFurtherOnIsReadWhereItStands) {
    const Table t{{IntColumn("id")}, {Varchar("name", 20)}};
    InsertLog log(kTableId);
    log.ops.push_back(log.size);
    log.Group(B::UndoInsertRecord(300, B::InsertUndo(0, kTableId, {Int(4)})));
    log.Group(B::Filler(36));
    log.Group(B::CompactInsert(9, 3, t.Fields(), 1, 99, t.Record({{Int(4)}}, {{"plum"}}, 2)));
    auto d = ReadAll(log, t);
    ASSERT_TRUE(d->rows[0].m_bDecoded) << d->rows[0].m_strError;
    EXPECT_EQ(Texts(d->rows[0]), (std::vector<std::string>{"4", "plum"}));
    // The cursor stands after the record: nothing more is read there.
    EXPECT_FALSE(d->engine->Redo().ReadInsertRecordAtCursor());
}

// The null flags take one bit per nullable column, however many there are.
TEST(RedoInsertPath, NullFlagsOfAWideTable) {
    Table t{{IntColumn("id")}, {}};
    std::vector<B::Value> values;
    for (int i = 0; i < 1010; ++i) {
        t.others.push_back(NullableInt("c" + std::to_string(i)));
        values.push_back(i % 3 == 0 ? B::Value::Null() : B::Value{Int(i)});
    }
    InsertLog log(kTableId);
    log.Add(0, {Int(1)}, B::CompactInsert(9, 3, t.Fields(), 1, 99, t.Record({{Int(1)}}, values, 2)));
    auto d = ReadAll(log, t);
    ASSERT_TRUE(d->rows[0].m_bDecoded) << d->rows[0].m_strError;
    const auto texts = Texts(d->rows[0]);
    ASSERT_EQ(texts.size(), 1011u);
    for (int i = 0; i < 1010; ++i) EXPECT_EQ(texts[static_cast<std::size_t>(i) + 1], i % 3 == 0 ? "NULL" : std::to_string(i)) << i;
    EXPECT_EQ(d->engine->Redo().Reader().NullBitmapBytes(), 127);
}

// While saving into a server the byte values go as parameters (text as text, binary as bytes) behind a "?",
// carried with the values for the row writer to bind; an empty one as a quoted empty literal; NULL as NULL; every
// other text as a quoted escaped literal. Decoding binds nothing on the save's statement.
TEST(RedoInsertPath, SaveForms) {
    TestColumn blob = Varchar("data", 0);
    blob.type = kOwnBlob;
    blob.typeName = "blob";
    blob.field = B::kLongVar;
    blob.collation = 63;
    TestColumn kind = IntColumn("kind");
    kind.type = kTypeEnum;
    kind.typeName = "enum";
    kind.field = 1;
    kind.length = 1;
    kind.members = {"it's", "x"};
    TestColumn day = IntColumn("day");
    day.type = kTypeNewDate;
    day.typeName = "date";
    day.field = 3;
    TestColumn notes = Varchar("notes", 0);
    notes.type = kTypeBlob;
    notes.typeName = "text";
    notes.field = B::kLongVar;
    const Table t{{IntColumn("id")}, {Varchar("name", 20), Varchar("empty", 20), blob, Varchar("none", 20), kind, day, notes}};
    const std::string bytes("\x00\x01\xFF", 3);
    InsertLog log(kTableId);
    log.Add(0, {Int(1)}, B::CompactInsert(9, 3, t.Fields(), 1, 99,
                                          t.Record({{Int(1)}}, {{"abc"}, {""}, {bytes}, B::Value::Null(), {"\x01"},
                                                                {"\x8F\xBE\x21"}, {std::string(20, '\x05'), false, true}},
                                                   2)));
    const std::vector<std::string> display = {"1", "abc", "", "0x0001FF", "NULL", "it's", "'2015-01-01'",
                                               kRedoExternalValueText};

    auto server = [&](bool withCommand, MessageTarget* target = nullptr) {
        auto d = std::make_unique<Decoded>();
        CRecoveryEngine& e = FreshEngine(d->dir.Path(), target);
        TheApp().m_nServerVersion = 5;  // the folder's server, as discovery finds it (a test before may leave 8)
        d->engine = &e;
        if (withCommand) e.Save().Server().SetCommand(std::make_unique<DbCommand>());
        e.m_pRowValues = std::make_unique<RowValues>();
        d->table = &MakeTestTable(e, kTableId, t.keys, t.others);
        log.WriteAndFile(d->dir.Path(), *d->table);
        ReadForSave(*d, e, SaveRequest(LogKind::Redo, kTargetServer, kLayoutRecord));
        d->rows.push_back(ReadOperation(e, *d->table, 0));
        return d;
    };
    {
        auto d = server(true);
        const RedoInsertRow& row = d->rows[0];
        ASSERT_TRUE(row.m_bDecoded) << row.m_strError;
        EXPECT_EQ(Texts(row), display);
        std::vector<std::string> sql;
        for (const auto& v : row.m_arrValues) sql.push_back(v.m_strSql);
        EXPECT_EQ(sql, (std::vector<std::string>{"1", "?", "''", "?", "NULL", QuoteLiteral("it's"), "'2015-01-01'",
                                                 QuoteLiteral(kRedoExternalValueText)}));
        const auto& params = d->engine->m_pRowValues->m_arrSqlParams;
        ASSERT_EQ(params.size(), 2u);
        EXPECT_EQ(params[0].m_kind, DbParam::Kind::Text);
        EXPECT_EQ(params[0].m_bytes, "abc");
        EXPECT_EQ(params[1].m_kind, DbParam::Kind::Binary);
        EXPECT_EQ(params[1].m_bytes, bytes);
        EXPECT_EQ(row.m_arrValues[1].m_param.m_bytes, "abc");
        EXPECT_TRUE(d->engine->Save().Server().Command()->Parameters().empty());
        EXPECT_EQ(d->engine->m_pRowValues->m_arrValues, sql);  // the statement's texts while saving into a server
    }
    {
        // Without a prepared statement the row still reads whole: running it is the row writer's affair.
        RecordingTarget target;
        auto d = server(false, &target);
        EXPECT_TRUE(target.LogLines().empty());
        ASSERT_TRUE(d->rows[0].m_bDecoded) << d->rows[0].m_strError;
        EXPECT_EQ(d->engine->m_pRowValues->m_arrSqlParams.size(), 2u);
    }
    {
        // Into a file: the display texts, ENUM and SET members quoted; nothing bound.
        auto d = std::make_unique<Decoded>();
        CRecoveryEngine& e = FreshEngine(d->dir.Path());
        e.Save().Server().SetCommand(std::make_unique<DbCommand>());
        e.m_pRowValues = std::make_unique<RowValues>();
        d->table = &MakeTestTable(e, kTableId, t.keys, t.others);
        log.WriteAndFile(d->dir.Path(), *d->table);
        ReadForSave(*d, e, SaveRequest(LogKind::Redo, kTargetCsv, kLayoutRecord));
        ASSERT_TRUE(ReadOperation(e, *d->table, 0).m_bDecoded);
        std::vector<std::string> file = display;
        file[5] = QuoteLiteral("it's");
        EXPECT_EQ(e.m_pRowValues->m_arrValues, file);
        EXPECT_TRUE(e.Save().Server().Command()->Parameters().empty());
    }
    {
        // The update path has the row's insert read again with the new value of column 1.
        auto d = std::make_unique<Decoded>();
        CRecoveryEngine& e = FreshEngine(d->dir.Path());
        e.Save().Server().SetCommand(std::make_unique<DbCommand>());
        d->table = &MakeTestTable(e, kTableId, t.keys, t.others);
        log.WriteAndFile(d->dir.Path(), *d->table);
        ReadForSave(*d, e, SaveRequest(LogKind::Redo, kTargetServer, kLayoutRecord));
        e.Redo().Reader().ApplyUpdateValues({1}, {"new"});
        const RedoInsertRow& row = ReadOperation(e, *d->table, 0);
        ASSERT_TRUE(row.m_bDecoded) << row.m_strError;
        EXPECT_EQ(row.m_arrValues[1].m_strText, "new");
        EXPECT_EQ(row.m_arrValues[1].m_param.m_bytes, "new");
        EXPECT_TRUE(e.Save().Server().Command()->Parameters().empty());
        EXPECT_EQ(e.Redo().Reader().UpdateFieldsLeft(), 0);
    }
}

// Whatever came before them: after the log has wrapped, the first operation the log holds of a table may be an
// update or a delete mark whose row's INSERT was written over.
TEST(RedoInsertPath, UpdatesAndDeleteMarksGoToTheUpdatePath) {
    const Table t{{IntColumn("id")}, {NullableInt("v")}};
    auto update = [](std::uint8_t type, std::int32_t key) {
        return B::UndoInsertRecord(301, B::ModifyUndo(type, 1, kTableId, 0x701, B::RollPtr(true, 9, 300, 2), {Int(key)},
                                                      {{3, Int(1)}}, type == 14 ? std::vector<B::Field>{{0, Int(key)}}
                                                                                : std::vector<B::Field>{}));
    };
    {
        InsertLog log(kTableId);
        log.Add(0, {Int(1)}, B::CompactInsert(9, 3, t.Fields(), 1, 99, t.Record({{Int(1)}}, {{Int(2)}}, 2)));
        log.ops.push_back(log.size);
        log.Group(update(12, 1) + B::Filler(20));
        auto d = ReadAll(log, t);
        EXPECT_TRUE(d->rows[0].m_bDecoded);
        EXPECT_EQ(d->engine->Redo().Reader().RowOperationKinds(), std::vector<std::string>{"Update"});
        EXPECT_EQ(d->engine->Redo().Reader().InsertUndo().m_byUndoType, 12);
    }
    {
        InsertLog log(kTableId);
        log.ops.push_back(log.size);
        log.Group(update(14, 1) + B::Filler(20));
        log.ops.push_back(log.size);
        log.Group(update(12, 1) + B::Filler(20));
        auto d = ReadAll(log, t);
        EXPECT_EQ(d->engine->Redo().Reader().RowOperationKinds(), std::vector<std::string>{"Update"});
        EXPECT_EQ(d->engine->Redo().Reader().ModifyRow().m_arrKeyTexts, std::vector<std::string>{"80000001"});
    }
}

}  // namespace
}  // namespace velquor::test
