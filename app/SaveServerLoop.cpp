// The save loop into a MySQL server: the kinds in their order, and the binary-log kind (the steps on the server it
// shares with the other kinds are in SaveDatabases.cpp). What the loop needs of the engine's other parts and of
// the application it is handed (ServerSaveParts).
#include <string>
#include <vector>

#include "app/binlog/BinlogEnginePart.h"
#include "app/EngineCore.h"
#include "app/EnginePassAdapter.h"
#include "app/RunParts.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "output/EngineSavePart.h"
#include "output/SaveSqlWords.h"
#include "platform/Text.h"

namespace velquor {

namespace {

using savesql::kSavingTable;
using savesql::kTableFailed;
using savesql::kTablesFailed;
using savesql::kTotalColumns;

std::string DescriptionOf(const DbError& e) { return EngineSavePart::ErrorDescription(e); }

}  // namespace

bool SaveTickedKindsToServer(const ServerSaveParts& parts, const RunRequest& request) {
    EngineSavePart& save = parts.save;
    CVelquorApp& app = parts.app;
    app.m_nSaveKind = LogKind::None;
    save.m_nServerTablesFailed = 0;
    save.m_bServerSaveLost = false;
    save.m_verdict = SaveVerdict();
    save.Server().SetLastUse({});  // a database of an earlier save is no database of this one

    // The kinds in their order; a connection lost for good ends the save, and the tables of the kinds after it,
    // which would find none, are counted as not saved.
    bool lost = false;
    auto kind = [&](bool ticked, std::size_t tables, const auto& saveKind) {
        if (!ticked) return;
        if (lost)
            save.m_nServerTablesFailed += static_cast<int>(tables);
        else
            lost = !saveKind();
    };
    kind(!app.m_arrTables.empty() && !request.redoTables.empty(), request.redoTables.size(),
         [&] { return SaveRedoTablesToServer(parts.engine, request); });
    kind(app.m_bBinlogResults && request.tickedBinary, request.binaryTables.size(),
         [&] { return SaveBinlogTablesToServer(parts, request); });
    kind(!app.m_arrGeneralTables.empty() && !request.generalTables.empty(), request.generalTables.size(),
         [&] { return SaveGeneralTablesToServer(parts.engine, request); });
    if (save.m_nServerTablesFailed > 0)
        parts.core.AppendLog(kTablesFailed + std::to_string(save.m_nServerTablesFailed));
    // A Stop cancels the running statement and ends the save: that is no lost connection.
    save.m_bServerSaveLost = lost && !app.m_bStop;

    save.CloseConnection();
    app.m_bConnectFailed = 0;
    return !lost;
}

bool SaveBinlogTablesToServer(const ServerSaveParts& parts, const RunRequest& request) {
    EngineSavePart& save = parts.save;
    EngineCorePart& self = parts.core;
    CVelquorApp& app = parts.app;
    app.m_nSaveKind = LogKind::Binary;
    // The kind's row saver and its replay of the logged statements are handed the request of the kind.
    const RunRequest binary = request.ForKind(LogKind::Binary);
    // The selection as it stands when the kind starts; the loop reads the tables' records from their stores.
    const std::vector<StructTableSel>& selection = binary.binaryTables;
    const std::intptr_t n = static_cast<std::intptr_t>(selection.size());
    self.Notify(WM_PROGRESS_UPDATE, kProgressCreate, n);
    // The cycle before: the logged database whose new database it created, and that database's name.
    std::string previousSource, lastCreated;
    bool haveLast = false;

    auto endCycle = [&] {
        self.Notify(WM_PROGRESS_UPDATE, kProgressFinish, 0);
        self.m_pCurBinTable = nullptr;
        app.m_arrBinLogTables.clear();
    };
    for (std::size_t i = 0; i < selection.size() && !app.m_bStop; ++i) {
        const std::string& table = selection[i].m_strTable;
        const std::string& database = selection[i].m_strDatabase;
        save.m_strSaveDbName.clear();
        self.m_pCurBinTable = nullptr;
        app.m_arrBinLogTables.clear();
        parts.binlog.LoadBinlogTableColumns("", table, database);
        if (app.m_arrBinLogTables.empty()) {
            self.AppendLog("The definition of the table " + database + "." + table +
                           " could not be read from its working store, so it is not saved.");
            self.AppendLog(kTableFailed + table);
            ++save.m_nServerTablesFailed;
            endCycle();
            continue;
        }
        BinLogInfo& entry = *app.m_arrBinLogTables.front();
        const std::string source = entry.m_strDatabase;

        // The new database: the one of the cycle before when it was made for the same logged database.
        bool ready;
        if (haveLast && EngineSavePart::SameDatabaseName(previousSource, source)) {
            save.m_strSaveDbName = lastCreated;
            ready = true;
        } else {
            ready = save.CreateSaveDatabase(kBinaryRecoveredPrefix, source);
            if (ready) {
                previousSource = source;
                lastCreated = save.m_strSaveDbName;
                haveLast = true;
            }
        }
        if (ready && !save.SelectSaveDatabase(save.m_strSaveDbName)) {
            ready = false;
            haveLast = false;
        }
        self.Notify(WM_PROGRESS_UPDATE, kProgressCreate, n);

        bool saved = false;
        if (ready) {
            self.Notify(WM_PROGRESS_UPDATE, kProgressStep, 0);
            if (app.m_bStop) {
                endCycle();
                break;
            }
            std::string why;
            std::string text = EngineSavePart::BuildBinlogCreateTableText(save.m_strSaveDbName, entry, &why);
            entry.m_bHandled = 1;
            if (text.empty()) {
                self.AppendLog("The table " + entry.m_strTable + " cannot be created: " + why);
            } else if (save.CreateSaveTable(text)) {
                entry.m_bTableCreated = 1;
            } else if (!save.SaveConnectionLost()) {
                self.AppendLog("The table " + entry.m_strTable + " could not be created in " +
                               save.m_strSaveDbName + ". " + DescriptionOf(save.Server().LastError()));
            }

            app.m_strCurrentTable = source;
            if (entry.m_bTableCreated && !save.SaveConnectionLost()) {
                self.AppendLog(kSavingTable + entry.m_strTable);
                self.AppendLog(kTotalColumns + std::to_string(entry.m_arrColumns.size()));
                if (save.ReconnectSave()) {
                    save.BeginTableCounts();
                    app.m_nRecordCount = 0;
                    self.Notify(WM_UPDATE_RECORD_COUNT, 0, 0);
                    self.m_strSaveDatabase = source;
                    self.m_strSaveTable = entry.m_strTable;
                    SaveBinlogTableRows(parts.engine, binary, 0);
                    save.ModifyBinlogBinaryColumns(save.m_strSaveDbName, entry);
                    saved = save.LogTableCounts();
                }
            }
        }
        // Only a table whose every row is in its new table is reported as saved.
        if (saved) {
            self.Notify(WM_SELECT_TABLE_ITEM, 0, static_cast<std::intptr_t>(i));
        } else {
            self.AppendLog(kTableFailed + entry.m_strTable);
            ++save.m_nServerTablesFailed;
        }
        endCycle();
        if (save.SaveConnectionLost()) {
            save.m_nServerTablesFailed += static_cast<int>(selection.size() - i - 1);
            self.AppendLog("The save ends: the connection to the MySQL server is lost. " +
                           DescriptionOf(save.Server().LastError()));
            return false;
        }
    }
    return true;
}

}  // namespace velquor
