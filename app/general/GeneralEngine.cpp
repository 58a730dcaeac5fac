// The engine's general-log operations: each calls genlog/'s reader or store with the context's log, private
// folder and stop flag, and keeps what it returns in the context's lists, where the passes and the tree read
// them. The reader asks the context, through its hooks, for what only its owner has: the log pane, the
// progress, the data folder's definition of a table and the ENUM/SET member lists.
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/general/GeneralEnginePart.h"
#include "platform/Text.h"

namespace velquor {

namespace {

// The context's stop flag, or one that is never set.
const std::atomic<int>& StopFlagOf(const GeneralScanContext& c) {
    // The zero flag is static because the function returns a reference: a local or temporary flag
    // would be gone before the scan reads it.
    static const std::atomic<int> never{0};
    return c.stop ? *c.stop : never;
}

// A file of the working store in the context's private folder ("" when it has none).
std::string StoreFile(const GeneralScanContext& c, const char* name) {
    const std::string folder = c.privateFolder ? c.privateFolder() : std::string();
    // The empty test comes before the join: an empty folder joined with "GeneralTableInfo" would
    // give that bare relative name, a file in the current directory. Callers that delete files
    // must therefore test the result for "" first.
    return folder.empty() ? std::string() : (std::filesystem::path(folder) / name).string();
}

// Returns a snapshot by value, so a record keeps its own columns even if the lists behind the hook
// are cleared afterwards. With no hook set the columns are empty.
genlog::StoredColumns DefinitionNow(const GeneralScanContext& c) {
    return c.definitionNow ? c.definitionNow() : genlog::StoredColumns();
}

// Calls a hook that returns nothing, or does nothing when it is unset, so a context may fill in
// only the hooks it needs. The arguments are still evaluated when the hook is unset.
template <class F, class... A>
void Tell(const F& report, A&&... args) {
    if (report) report(std::forward<A>(args)...);
}

}  // namespace

// The hooks are given by position, so their order must match the fields of ScanHooks. They capture
// `this` and look into m_context at each call, which is why the part cannot be copied and why
// m_context is declared, and so built, before the reader.
EngineGenlogPart::EngineGenlogPart(GeneralScanContext context)
    : m_context(std::move(context)),
      m_genlogReader(genlog::ScanHooks{
          [this](const std::string& line) { Tell(m_context.log, line); },
          [this](const std::string& sizeText, int steps) { Tell(m_context.progressBegin, sizeText, steps); },
          [this] { Tell(m_context.progressStep); },
          [this](const std::string& database, const std::string& table, const std::string& stored) {
              // This hook returns a value, so it cannot go through Tell: an unset one is answered
              // with empty columns.
              return m_context.folderDefinition ? m_context.folderDefinition(database, table, stored)
                                                : genlog::StoredColumns();
          },
          [this](const std::string& database, const std::string& table, const genlog::MemberList& list) {
              Tell(m_context.memberList, database, table, list);
          },
          [this](const std::string& table) {
              return m_context.databasesWithTable ? m_context.databasesWithTable(table) : std::vector<std::string>();
          }}) {}

// ---------------------------------------------------------------- the scan

void EngineGenlogPart::ParseGeneralLog() {
    // This goes before the lists are cleared: the program's hook resets its current-table pointer
    // here, which may point at an entry the next step drops.
    Tell(m_context.scanStarting);
    // A scan starts from nothing: the records of an earlier scan refer to its store, which is made anew.
    if (m_context.tables) m_context.tables->clear();
    if (m_context.others) m_context.others->clear();
    m_genlogReader.Restart();

    // Without a selected log the reading is skipped, but the reports at the end still run, so the
    // counts, the tree and the progress are brought to a close either way.
    if (m_context.generalLogs && !m_context.generalLogs->empty()) {
        std::error_code ec;
        std::string store = GeneralStorePath(), index = GeneralStoreIndexPath();
        // The error code overload does not throw, and a store that does not exist yet is not an
        // error, as on a first scan.
        if (!store.empty()) std::filesystem::remove(store, ec);
        if (!index.empty()) std::filesystem::remove(index, ec);

        Tell(m_context.readingLog);
        m_genlogReader.Scan(m_context.generalLogs->front(), store, index, StopFlagOf(m_context));
        // An empty path leaves m_strGenLogPath as it was.
        if (!m_genlogReader.LogPath().empty()) m_strGenLogPath = m_genlogReader.LogPath();
        if (!m_genlogReader.ServerVersion().empty()) Tell(m_context.serverVersion, m_genlogReader.ServerVersion());

        Tell(m_context.logInUse);
        m_genlogReader.ForgetTables();
        // Runs after a stopped scan too, since nothing here tests the flag: the list then comes
        // from whatever the store holds.
        BuildGeneralTableList(GeneralStorePath(), GeneralStoreIndexPath());
    }
    if (auto others = m_genlogReader.TakeOthers())
        if (m_context.others) m_context.others->push_back(std::move(others));

    // The counts come after the list is built, because the program's hook takes its table count
    // from the list's size: three entries give 3. The tree is asked for only after that.
    Tell(m_context.counted, m_genlogReader.Counts());
    Tell(m_context.buildTree);
    Tell(m_context.progressFinish);
}

// Statements passed without a connection all go in under number 0, so their transactions are not
// told apart.
void EngineGenlogPart::ClassifyGeneralStatement(const std::string& text, std::uint64_t offset, std::int32_t length,
                                                const std::string& time, std::string& currentDatabase) {
    ClassifyGeneralStatement(text, offset, length, time, currentDatabase, 0);
}

void EngineGenlogPart::ClassifyGeneralStatement(const std::string& text, std::uint64_t offset, std::int32_t length,
                                                const std::string& time, std::string& currentDatabase,
                                                std::uint64_t connection) {
    m_genlogReader.Classify(text, offset, length, time, currentDatabase, connection);
}

void EngineGenlogPart::EndGeneralConnection(std::uint64_t connection, bool rolledBack) {
    m_genlogReader.EndConnection(connection, rolledBack);
}

// The answer comes from the reader's memory, not from the store, so it belongs to the reader's
// latest scan.
bool EngineGenlogPart::IsGeneralStatementRolledBack(std::uint64_t offset) const {
    return m_genlogReader.IsRolledBack(offset);
}

// ---------------------------------------------------------------- the working store

std::string EngineGenlogPart::GeneralStorePath() { return StoreFile(m_context, "GeneralTableInfo"); }

std::string EngineGenlogPart::GeneralStoreIndexPath() { return StoreFile(m_context, "GeneralTableInfo_index"); }

bool EngineGenlogPart::CreateGeneralStore() {
    return m_genlogReader.Store().Create(GeneralStorePath(), GeneralStoreIndexPath());
}

void EngineGenlogPart::CloseGeneralStore() { m_genlogReader.Store().Close(); }

// The table's definition must already be in place when this is called, as the columns are taken at
// that moment.
void EngineGenlogPart::AppendGeneralCreateRecord(const std::string& database, const std::string& table,
                                                 const std::string& time, std::uint64_t offset,
                                                 std::int32_t length) {
    const genlog::StoredColumns columns = DefinitionNow(m_context);
    m_genlogReader.Store().Append(database, table, "CREATE", time, offset, length, &columns);
}

void EngineGenlogPart::AppendGeneralAlterRecord(const std::string& database, const std::string& table,
                                                const std::string& time, std::uint64_t offset,
                                                std::int32_t length) {
    const genlog::StoredColumns columns = DefinitionNow(m_context);
    m_genlogReader.Store().Append(database, table, "alter", time, offset, length, &columns);
}

void EngineGenlogPart::AppendGeneralDmlRecord(const std::string& database, const std::string& table,
                                              const std::string& command, const std::string& time,
                                              std::uint64_t offset, std::int32_t length) {
    // The command is put in lower case, so "INSERT" is stored as "insert"; the null pointer means
    // the record carries no columns.
    m_genlogReader.Store().Append(database, table, ToLowerAscii(command), time, offset, length, nullptr);
}

void EngineGenlogPart::BuildGeneralTableList(const std::string& storePath, const std::string& indexPath) {
    if (!m_context.tables) return;
    // A null result leaves the current table unchanged. The pointer handed on refers into the
    // context's list and is valid only while that entry stays there.
    if (GeneralLogInfo* last = genlog::GeneralLogStore::ReadTableList(storePath, indexPath, *m_context.tables))
        Tell(m_context.currentTable, last);
}

void EngineGenlogPart::ReadGeneralTableInfo(int index) {
    Tell(m_context.logInUse);
    if (!m_context.tables) return;
    genlog::GeneralLogStore::ReadStatements(
        GeneralStorePath(), GeneralStoreIndexPath(), *m_context.tables, index,
        [this](std::uint64_t offset) { return IsGeneralStatementRolledBack(offset); },
        [this](std::uint64_t offset) { return m_genlogReader.AutoIncrementStepOf(offset); });
}

// Both callbacks capture `this`, so the cursor must not outlive this part. They ask the reader by
// log offset, since the records appended here carry neither a rolled-back flag nor an
// auto-increment step.
genlog::StatementCursor EngineGenlogPart::GeneralStatementCursor(const GeneralLogInfo& table) {
    return genlog::StatementCursor(
        GeneralStorePath(), GeneralStoreIndexPath(), table,
        [this](std::uint64_t offset) { return IsGeneralStatementRolledBack(offset); },
        [this](std::uint64_t offset) { return m_genlogReader.AutoIncrementStepOf(offset); });
}

}  // namespace velquor
