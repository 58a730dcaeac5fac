// The program's general-log scan context: the engine's log pane, progress and tree messages, private folder and
// definitions, and the application's selection, stop flag, lists and counters, so that the window sees what it
// saw when the part read them itself.
//
// A table the log defines in no way that can be read takes its definition from the data folder: its .frm file,
// or for a MySQL 8 folder the data dictionary (read once). The schema part's loaders put it into the engine's
// m_arrGen* lists and its member lists into the engine's ENUM/SET lists, which are emptied again once the
// definition is handed back.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/Text.h"
#include "schema/MySqlFileName.h"
#include "schema/TableInfo.h"

namespace velquor {

namespace {

void AddMemberList(CRecoveryEngine& e, const std::string& database, const std::string& table,
                   const genlog::MemberList& list) {
    EnumValueListNode* node = e.m_lstEnumLists.Append();
    node->m_strDatabase = database;
    node->m_strTable = table;
    node->m_strColumn = list.column;
    node->m_arrMembers = list.members;
}

template <class T>
void AppendAll(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// The m_arrGen* lists, keys included.
genlog::StoredColumns GenColumnsNow(const EngineSchemaPart& s) {
    genlog::StoredColumns c;
    c.names = s.m_arrGenColNames;
    c.types = s.m_arrGenColTypes;
    c.lengths = s.m_arrGenColLengths;
    c.nulls = s.m_arrGenColNulls;
    c.autoIncrement = s.m_arrGenColAutoInc;
    c.attrs = s.m_arrGenColAttrs;
    c.defaults = s.m_arrGenColDefaults;
    c.defaultKinds = s.m_arrGenColDefaultKinds;
    c.uniqueKeys = s.m_arrGenUniqueKeys;
    c.hasPrimaryKey = s.m_bGenHasPrimaryKey;
    return c;
}

void AppendGenColumns(EngineSchemaPart& s, const genlog::StoredColumns& c) {
    AppendAll(s.m_arrGenColNames, c.names);
    AppendAll(s.m_arrGenColTypes, c.types);
    AppendAll(s.m_arrGenColLengths, c.lengths);
    AppendAll(s.m_arrGenColNulls, c.nulls);
    AppendAll(s.m_arrGenColAutoInc, c.autoIncrement);
    AppendAll(s.m_arrGenColAttrs, c.attrs);
    AppendAll(s.m_arrGenColDefaults, c.defaults);
    AppendAll(s.m_arrGenColDefaultKinds, c.defaultKinds);
}

void ClearGenColumns(EngineSchemaPart& s) {
    s.m_arrGenColNames.clear();
    s.m_arrGenColTypes.clear();
    s.m_arrGenColLengths.clear();
    s.m_arrGenColNulls.clear();
    s.m_arrGenColAutoInc.clear();
    s.m_arrGenColAttrs.clear();
    s.m_arrGenColDefaults.clear();
    s.m_arrGenColDefaultKinds.clear();
    s.m_arrGenUniqueKeys.clear();
    s.m_bGenHasPrimaryKey = false;
}

genlog::StoredColumns FolderDefinition(CRecoveryEngine& e, CVelquorApp& app, const std::string& database,
                                       const std::string& table, const std::string& stored) {
    ClearGenColumns(e.Schema());
    EnumValueListNode* lastList = e.m_lstEnumLists.m_pTail;
    // A MySQL 8 folder has no .frm files: its data dictionary, read once
    if (app.m_nServerVersion != 8) {
        e.Schema().LoadFrmGeneralLogDefinition(database, table);
    } else {
        if (!app.m_bDictRead) e.Schema().LoadDictionary80();
        if (const TableInfo* t = e.Schema().FindDictTable(database, table))
            AppendGenColumns(e.Schema(), genlog::ColumnsOfDictTable(*t));
    }
    if (stored != table)
        for (EnumValueListNode* n = lastList ? lastList->m_pNext : e.m_lstEnumLists.m_pHead; n; n = n->m_pNext)
            if (EqualsNoCase(n->m_strDatabase, database) && EqualsNoCase(n->m_strTable, table)) n->m_strTable = stored;
    genlog::StoredColumns columns = GenColumnsNow(e.Schema());
    ClearGenColumns(e.Schema());
    return columns;
}

// The databases of the folder with a table of this name: a database folder holding its .frm file, or for a
// MySQL 8 folder the data dictionary's tables.
std::vector<std::string> DatabasesWithTable(CRecoveryEngine& e, CVelquorApp& app, const std::string& table) {
    std::vector<std::string> out;
    if (app.m_nServerVersion == 8) {
        if (!app.m_bDictRead) e.Schema().LoadDictionary80();
        for (const auto& s : e.Schema().m_lstSchemas)
            for (const auto& t : s->m_lstTables)
                if (EqualsNoCase(t->m_strTable, table)) out.push_back(s->m_strSchemaName);
        return out;
    }
    if (app.m_strDataFolder.empty()) return out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(app.m_strDataFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec)) continue;
        const std::optional<std::string> db = DecodeMySqlFileName(it->path().filename().string());
        if (!db || *db == "mysql" || *db == "performance_schema") continue;
        const auto frm = FrmPathFor(app.m_strDataFolder, *db, table);
        if (frm && std::filesystem::is_regular_file(*frm, ec)) out.push_back(*db);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

GeneralScanContext GeneralScanContextOf(CRecoveryEngine& e, CVelquorApp& app) {
    GeneralScanContext c;
    c.generalLogs = &app.m_arrGeneralLogs;
    c.privateFolder = [&e] { return e.TempFolder(); };
    c.stop = &app.m_bStop;
    c.tables = &app.m_arrGeneralTables;
    c.others = &app.m_arrOtherTransactions;
    c.folderDefinition = [&e, &app](const std::string& database, const std::string& table, const std::string& stored) {
        return FolderDefinition(e, app, database, table, stored);
    };
    c.memberList = [&e](const std::string& database, const std::string& table, const genlog::MemberList& list) {
        AddMemberList(e, database, table, list);
    };
    c.databasesWithTable = [&e, &app](const std::string& table) { return DatabasesWithTable(e, app, table); };
    c.definitionNow = [&e] { return GenColumnsNow(e.Schema()); };
    c.log = [&e](const std::string& line) { e.AppendLog(line); };
    c.scanStarting = [&e, &app] {
        app.m_nGeneralOther = app.m_nGeneralCreates = app.m_nGeneralTables = 0;
        e.m_pCurGenTable = nullptr;
        e.Replay().ForgetReportedRefusals();
    };
    // The scan reads the log through a file of its own; the engine's log file is left closed, as after every scan
    c.readingLog = [&e] { e.m_fileLog.Close(); };
    c.progressBegin = [&e, &app](const std::string& sizeText, int steps) {
        e.m_strGenLogName = app.m_strGeneralLabel;
        e.m_strGenLogSizeText = sizeText;
        e.Notify(WM_PROGRESS_UPDATE, kProgressCreate, steps);
    };
    c.progressStep = [&e] { e.Notify(WM_PROGRESS_UPDATE, kProgressStep, 0); };
    c.progressFinish = [&e] { e.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0); };
    c.logInUse = [&e, &app] { e.m_strGenLogName = app.m_strGeneralLabel; };
    c.currentTable = [&e](GeneralLogInfo* table) { e.m_pCurGenTable = table; };
    c.serverVersion = [&e](const std::string& version) { e.m_strServerVersion = version; };
    c.counted = [&e, &app](const genlog::ScanCounts& counts) {
        if (counts.creates > 0) ClearGenColumns(e.Schema());
        app.m_nGeneralTables = static_cast<int>(app.m_arrGeneralTables.size());
        app.m_nGeneralOther = counts.others;
        app.m_nGeneralCreates = counts.creates;
        app.m_nGeneralInserts = counts.inserts;
        app.m_nGeneralDeletes = counts.deletes;
        app.m_nGeneralUpdates = counts.updates;
        // The scan's closing message says what was passed over; each thing has its own line in the log already
        app.m_passedOver.general += counts.notKept + counts.quotesLeftOpen + counts.damagedStatements;
        app.m_passedOver.files += counts.logsNotRead;
        app.m_timeGeneralScan = std::time(nullptr);
    };
    c.buildTree = [&e] { e.Notify(WM_BUILD_LOG_TREE, 0, 0); };
    return c;
}

}  // namespace velquor
