// The engine's general-log operations: each calls genlog/'s reader or store with the selection's log, the
// engine's private folder and the stop flag, and keeps what it returns where the passes and the tree read it.
// The reader asks the engine, through its hooks, for what only the engine has: the log pane, the progress,
// the data folder's definition of a table and the ENUM/SET member lists.
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "schema/TableInfo.h"

namespace velquor {

namespace {

// Adds one node per ENUM or SET column, keyed by database, table and column. It does not look for
// an existing entry, so defining the same table twice leaves two nodes for the same column.
void AddMemberList(CRecoveryEngine& e, const std::string& database, const std::string& table,
                   const genlog::MemberList& list) {
    EnumValueListNode* node = e.m_lstEnumLists.Append();
    node->m_strDatabase = database;
    node->m_strTable = table;
    node->m_strColumn = list.column;
    node->m_arrMembers = list.members;
}

// The two vectors must be different objects: inserting a vector's own range into itself is
// undefined.
template <class T>
void AppendAll(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// The hooks hold a bare this and look the engine up through SelfOf only when they run, so building
// the reader here touches no other part of the engine. The part must stay at its address for as
// long as the reader can call them.
EngineGenlogPart::EngineGenlogPart()
    : m_genlogReader(genlog::ScanHooks{
          [this](const std::string& line) { SelfOf(this).AppendLog(line); },
          [this](const std::string& sizeText, int steps) {
              // The name and size text are set before the notification goes out, so a window that
              // reads them while handling kProgressCreate finds those of this log.
              CRecoveryEngine& self = SelfOf(this);
              self.m_strGenLogName = TheApp().m_strGeneralLabel;
              self.m_strGenLogSizeText = sizeText;
              self.Notify(WM_PROGRESS_UPDATE, kProgressCreate, steps);
          },
          [this] { SelfOf(this).Notify(WM_PROGRESS_UPDATE, kProgressStep, 0); },
          [this](const std::string& database, const std::string& table, const std::string& stored) {
              return FolderGeneralLogDefinition(database, table, stored);
          },
          [this](const std::string& database, const std::string& table, const genlog::MemberList& list) {
              AddMemberList(SelfOf(this), database, table, list);
          }}) {}

// ---------------------------------------------------------------- the scan

void EngineGenlogPart::ParseGeneralLog() {
    // Runs in a fixed order: drop the old results, scan into fresh store files, build the table
    // list back from those files, then publish the counts and notify the window. Without a general
    // log the middle steps are skipped, but the counts are still published and both notifications
    // still go out.
    CRecoveryEngine& self = SelfOf(this);
    CVelquorApp& app = TheApp();
    app.m_nGeneralOther = app.m_nGeneralCreates = app.m_nGeneralTables = 0;
    // A scan starts from nothing: the records of an earlier scan refer to its store, which is made anew.
    self.m_pCurGenTable = nullptr;
    // Frees the records, which is why m_pCurGenTable, which may point at one of them, is set to
    // null first.
    app.m_arrGeneralTables.clear();
    app.m_arrOtherTransactions.clear();
    m_genlogReader.Restart();
    self.ForgetReportedRefusals();

    if (!app.m_arrGeneralLogs.empty()) {
        std::error_code ec;
        std::string store = GeneralStorePath(), index = GeneralStoreIndexPath();
        // The error code overload keeps a file that is missing or cannot be removed from throwing;
        // the result is ignored. The path is empty when the engine has no private folder.
        if (!store.empty()) std::filesystem::remove(store, ec);
        if (!index.empty()) std::filesystem::remove(index, ec);

        // The scan reads the log through a file of its own; the engine's log file is left closed, as after
        // every scan
        self.m_fileLog.Close();
        // Only the first general log of the selection is scanned. The steps after it do not ask
        // whether the stop flag ended the scan early, so whatever the store holds by then is still
        // listed.
        m_genlogReader.Scan(app.m_arrGeneralLogs[0], store, index, app.m_bStop);
        // An empty path or version leaves the earlier value in place instead of blanking it.
        if (!m_genlogReader.LogPath().empty()) m_strGenLogPath = m_genlogReader.LogPath();
        if (!m_genlogReader.ServerVersion().empty()) self.m_strServerVersion = m_genlogReader.ServerVersion();
        if (m_genlogReader.Counts().creates > 0) ClearGenColumns();

        self.m_strGenLogName = app.m_strGeneralLabel;
        m_genlogReader.ForgetTables();
        BuildGeneralTableList(GeneralStorePath(), GeneralStoreIndexPath());
        app.m_nGeneralTables = static_cast<int>(app.m_arrGeneralTables.size());
    }
    // Ownership of the collected other statements moves to the application. A null result adds no
    // entry, so the array stays empty, as it was cleared above.
    if (auto others = m_genlogReader.TakeOthers()) app.m_arrOtherTransactions.push_back(std::move(others));

    const genlog::ScanCounts& counts = m_genlogReader.Counts();
    app.m_nGeneralOther = counts.others;
    app.m_nGeneralCreates = counts.creates;
    app.m_nGeneralInserts = counts.inserts;
    app.m_nGeneralDeletes = counts.deletes;
    app.m_nGeneralUpdates = counts.updates;
    // The scan's closing message says what was passed over; each thing has its own line in the log already
    app.m_passedOver.general += counts.notKept + counts.quotesLeftOpen + counts.damagedStatements;
    // These totals are added to, whereas the counters above are replaced, so amounts already
    // recorded there are kept.
    app.m_passedOver.files += counts.logsNotRead;
    app.m_timeGeneralScan = std::time(nullptr);
    // Sent only once the table records and counters are complete, since the tree is built from
    // them; the progress is finished last.
    self.Notify(WM_BUILD_LOG_TREE, 0, 0);
    self.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
}

// For callers without a connection number: the statement is filed under connection 0.
void EngineGenlogPart::ClassifyGeneralStatement(const std::string& text, std::uint64_t offset, std::int32_t length,
                                                const std::string& time, std::string& currentDatabase) {
    ClassifyGeneralStatement(text, offset, length, time, currentDatabase, 0);
}

void EngineGenlogPart::ClassifyGeneralStatement(const std::string& text, std::uint64_t offset, std::int32_t length,
                                                const std::string& time, std::string& currentDatabase,
                                                std::uint64_t connection) {
    m_genlogReader.Classify(text, offset, length, time, currentDatabase, connection);
}

// The number has to be the one passed to ClassifyGeneralStatement, as it is what links the ending
// to the connection's statements.
void EngineGenlogPart::EndGeneralConnection(std::uint64_t connection, bool rolledBack) {
    m_genlogReader.EndConnection(connection, rolledBack);
}

// A statement is identified by its offset in the log. The answer comes from the reader and not
// from the store files, so the store alone does not tell which statements were rolled back.
bool EngineGenlogPart::IsGeneralStatementRolledBack(std::uint64_t offset) const {
    return m_genlogReader.IsRolledBack(offset);
}

// ---------------------------------------------------------------- definitions into the m_arrGenCol* lists

genlog::StoredColumns EngineGenlogPart::GenColumnsNow() const {
    // Copies every list, so the caller may clear or refill the m_arrGenCol* lists afterwards
    // without changing the result.
    const CRecoveryEngine& self = static_cast<const CRecoveryEngine&>(*this);
    genlog::StoredColumns c;
    c.names = self.m_arrGenColNames;
    c.types = self.m_arrGenColTypes;
    c.lengths = self.m_arrGenColLengths;
    c.nulls = self.m_arrGenColNulls;
    c.autoIncrement = self.m_arrGenColAutoInc;
    c.attrs = self.m_arrGenColAttrs;
    c.defaults = self.m_arrGenColDefaults;
    c.defaultKinds = self.m_arrGenColDefaultKinds;
    c.uniqueKeys = self.m_arrGenUniqueKeys;
    c.hasPrimaryKey = self.m_bGenHasPrimaryKey;
    return c;
}

// Position i in each of these lists belongs to the same column, so all eight must grow together.
// Nothing is cleared: lists of 3 entries given 2 more columns end with 5, the new ones at 3 and 4.
// The unique keys and the primary key flag are not carried over here; PutGeneralLogDefinition sets
// them itself.
void EngineGenlogPart::AppendGenColumns(const genlog::StoredColumns& c) {
    CRecoveryEngine& self = SelfOf(this);
    AppendAll(self.m_arrGenColNames, c.names);
    AppendAll(self.m_arrGenColTypes, c.types);
    AppendAll(self.m_arrGenColLengths, c.lengths);
    AppendAll(self.m_arrGenColNulls, c.nulls);
    AppendAll(self.m_arrGenColAutoInc, c.autoIncrement);
    AppendAll(self.m_arrGenColAttrs, c.attrs);
    AppendAll(self.m_arrGenColDefaults, c.defaults);
    AppendAll(self.m_arrGenColDefaultKinds, c.defaultKinds);
}

void EngineGenlogPart::ClearGenColumns() {
    CRecoveryEngine& self = SelfOf(this);
    self.m_arrGenColNames.clear();
    self.m_arrGenColTypes.clear();
    self.m_arrGenColLengths.clear();
    self.m_arrGenColNulls.clear();
    self.m_arrGenColAutoInc.clear();
    self.m_arrGenColAttrs.clear();
    self.m_arrGenColDefaults.clear();
    self.m_arrGenColDefaultKinds.clear();
    self.m_arrGenUniqueKeys.clear();
    self.m_bGenHasPrimaryKey = false;
}

// Uses the shared m_arrGenCol* lists as scratch space: empties them, lets a loader fill them,
// takes a copy and empties them again. Whatever they held before the call is lost, and a table the
// loader adds nothing for comes back without columns.
genlog::StoredColumns EngineGenlogPart::FolderGeneralLogDefinition(const std::string& database,
                                                                   const std::string& table,
                                                                   const std::string& stored) {
    CRecoveryEngine& self = SelfOf(this);
    CVelquorApp& app = TheApp();
    ClearGenColumns();
    // Remembers the end of the member lists, so that the renaming below can tell the nodes this
    // load appends from older ones.
    EnumValueListNode* lastList = self.m_lstEnumLists.m_pTail;
    // A MySQL 8 folder has no .frm files: its data dictionary, read once
    if (app.m_nServerVersion != 8) {
        self.LoadFrmGeneralLogDefinition(database, table);
    } else {
        if (!app.m_bDictRead) self.LoadDictionary80();
        LoadDictionaryGeneralLogDefinition(database, table);
    }
    // The loaders file member lists under the name they looked up, while the caller knows the
    // table as stored. Only new nodes are renamed: with 3 nodes before the load and 2 appended,
    // the walk starts at the fourth. A null lastList means the list was empty, so it starts at the
    // head.
    if (stored != table)
        for (EnumValueListNode* n = lastList ? lastList->m_pNext : self.m_lstEnumLists.m_pHead; n; n = n->m_pNext)
            if (EqualsNoCase(n->m_strDatabase, database) && EqualsNoCase(n->m_strTable, table)) n->m_strTable = stored;
    genlog::StoredColumns columns = GenColumnsNow();
    ClearGenColumns();
    return columns;
}

// A table the dictionary does not hold leaves the lists as they were.
void EngineGenlogPart::LoadDictionaryGeneralLogDefinition(const std::string& database, const std::string& table) {
    const TableInfo* t = SelfOf(this).FindDictTable(database, table);
    if (t) AppendGenColumns(genlog::ColumnsOfDictTable(*t));
}

// Returns false, with the lists untouched, when the statement does not parse or yields no columns;
// the parser's reason is dropped. On success the columns are appended, so a caller wanting this
// table alone clears the lists first.
bool EngineGenlogPart::LoadStatementGeneralLogDefinition(const std::string& statement, const std::string& database,
                                                         const std::string& table) {
    sql::TableDefinition d;
    std::string why;
    if (!sql::ParseCreateTableDefinition(statement, d, why) || d.columns.empty()) return false;
    PutGeneralLogDefinition(d, database, table);
    return true;
}

// Columns and member lists are appended, but the unique keys and the primary key flag are
// replaced. The keys can be moved out of c because AppendGenColumns has already copied what it
// needs.
void EngineGenlogPart::PutGeneralLogDefinition(const sql::TableDefinition& d, const std::string& database,
                                               const std::string& table) {
    CRecoveryEngine& self = SelfOf(this);
    std::vector<genlog::MemberList> members;
    genlog::StoredColumns c = genlog::ColumnsOfDefinition(d, members);
    AppendGenColumns(c);
    for (const genlog::MemberList& list : members) AddMemberList(self, database, table, list);
    self.m_arrGenUniqueKeys = std::move(c.uniqueKeys);
    self.m_bGenHasPrimaryKey = c.hasPrimaryKey;
}

// ---------------------------------------------------------------- the working store

std::string EngineGenlogPart::GeneralStorePath() {
    // The first call may create the private folder. Without one the path is empty, which callers
    // have to test before using it.
    const std::string& folder = SelfOf(this).TempFolder();
    return folder.empty() ? std::string() : (std::filesystem::path(folder) / "GeneralTableInfo").string();
}

std::string EngineGenlogPart::GeneralStoreIndexPath() {
    const std::string& folder = SelfOf(this).TempFolder();
    return folder.empty() ? std::string() : (std::filesystem::path(folder) / "GeneralTableInfo_index").string();
}

bool EngineGenlogPart::CreateGeneralStore() {
    return m_genlogReader.Store().Create(GeneralStorePath(), GeneralStoreIndexPath());
}

void EngineGenlogPart::CloseGeneralStore() { m_genlogReader.Store().Close(); }

// The columns are taken from the m_arrGenCol* lists, so these must hold this table's definition at
// the time of the call. They are not cleared afterwards.
void EngineGenlogPart::AppendGeneralCreateRecord(const std::string& database, const std::string& table,
                                                 const std::string& time, std::uint64_t offset,
                                                 std::int32_t length) {
    const genlog::StoredColumns columns = GenColumnsNow();
    m_genlogReader.Store().Append(database, table, "CREATE", time, offset, length, &columns);
}

void EngineGenlogPart::AppendGeneralAlterRecord(const std::string& database, const std::string& table,
                                                const std::string& time, std::uint64_t offset,
                                                std::int32_t length) {
    const genlog::StoredColumns columns = GenColumnsNow();
    m_genlogReader.Store().Append(database, table, "alter", time, offset, length, &columns);
}

// The command is stored in lower case, so "INSERT" becomes "insert". The null argument marks a
// record without columns.
void EngineGenlogPart::AppendGeneralDmlRecord(const std::string& database, const std::string& table,
                                              const std::string& command, const std::string& time,
                                              std::uint64_t offset, std::int32_t length) {
    m_genlogReader.Store().Append(database, table, ToLowerAscii(command), time, offset, length, nullptr);
}

// When no record is returned, m_pCurGenTable keeps its value. Otherwise it points at a record
// owned by m_arrGeneralTables and is valid only until that array is cleared.
void EngineGenlogPart::BuildGeneralTableList(const std::string& storePath, const std::string& indexPath) {
    CRecoveryEngine& self = SelfOf(this);
    if (GeneralLogInfo* last = genlog::GeneralLogStore::ReadTableList(storePath, indexPath, TheApp().m_arrGeneralTables))
        self.m_pCurGenTable = last;
}

// Rollback state and auto-increment steps are asked of the reader by offset while the store is
// read, so this relies on the reader that scanned the same log.
void EngineGenlogPart::ReadGeneralTableInfo(int index) {
    CRecoveryEngine& self = SelfOf(this);
    CVelquorApp& app = TheApp();
    self.m_strGenLogName = app.m_strGeneralLabel;
    genlog::GeneralLogStore::ReadStatements(
        GeneralStorePath(), GeneralStoreIndexPath(), app.m_arrGeneralTables, index,
        [this](std::uint64_t offset) { return IsGeneralStatementRolledBack(offset); },
        [this](std::uint64_t offset) { return m_genlogReader.AutoIncrementStepOf(offset); });
}

// The returned cursor carries callbacks that hold this, so it must not be used after the engine is
// gone.
genlog::StatementCursor EngineGenlogPart::GeneralStatementCursor(const GeneralLogInfo& table) {
    return genlog::StatementCursor(
        GeneralStorePath(), GeneralStoreIndexPath(), table,
        [this](std::uint64_t offset) { return IsGeneralStatementRolledBack(offset); },
        [this](std::uint64_t offset) { return m_genlogReader.AutoIncrementStepOf(offset); });
}

}  // namespace velquor
