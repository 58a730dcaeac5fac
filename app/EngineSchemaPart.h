// The engine's table-definition part: it calls the readers of schema/ (the .frm loader, the key order, the
// 8.0 dictionary reader) and keeps what they return where the log readers and the passes look for it: the
// current table's columns, the flattened column lists the row decoders walk and the 8.0 schema model.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Records.h"
#include "binlog/BinLogInfo.h"
#include "schema/Dict80Model.h"
#include "schema/Dict80Reader.h"
#include "schema/FrmFile.h"
#include "schema/FrmLoaders.h"
#include "schema/TableInfo.h"

namespace velquor {

class CRecoveryEngine;
struct EngineCorePart;
struct EngineRedoPart;

// A copy of the record work buffer, kept for the redo reader's second pass over a table's records.
struct RecordBufferNode {
    std::uint8_t m_abyData[1000] = {};
    RecordBufferNode* m_pNext = nullptr;
    std::uint8_t m_byCount = 0;  // raised by the caller after each copy into the node
};

struct EngineSchemaPart {
    // Redo side: fills the current table (m_pCurTable) from <data folder>/<db>/<table>.frm, then puts its columns
    // in record order (BuildKeyInfo); returns the path of the .frm it opened, or "" when it opened none. A database
    // name of a saved copy ("recovered_2_shop") finds the definition of the original ("shop").
    std::string LoadFrmTableDefinition(const std::string& database, const std::string& table);
    // Binary-log side: appends one record per column, in definition order, to m_arrBinColumns; returns the .frm's
    // path or "".
    std::string LoadFrmBinlogDefinition(const std::string& database, const std::string& table);
    // General-log side: appends one entry per column, in definition order, to the m_arrGenCol* arrays (with
    // its unsigned attribute and default), the unique keys to m_arrGenUniqueKeys, and one ENUM/SET member list
    // per column to the engine's lists; returns the path or "".
    std::string LoadFrmGeneralLogDefinition(const std::string& database, const std::string& table);
    // The current redo table's columns in record order, clustered-key columns first -> m_arrRedoTempCols.
    void BuildKeyInfo();
    // The current binary-log table's columns in definition order -> m_arrBinTempCols.
    void BuildTempColInfoList();

    // Type names of .frm field records (the variable-length columns are counted in m_nVarLenColumns).
    std::string GetFieldTypeName(std::uint8_t* type, std::uint8_t charset);
    std::string GetOldFrmTypeName(std::uint8_t* type, std::uint8_t packHigh);
    std::string GetNumericAttribute(std::uint8_t type, std::uint8_t packLow);

    // Appends an empty node to the record-buffer list; the caller copies m_abyRecordBuf into the tail.
    void AppendRecordBuffer() { m_lstRecordBuffers.Append(); }
    static std::uint8_t ReturnByte(std::uint8_t b) { return b; }
    void ReleaseLogFile() {}

    // The statement replay's look-ups of a WHERE value in its stored rows: the value text comes back as it is.
    std::string FindBinlogReplayRow(std::string value, std::string column) const { return value; }
    std::string FindGenlogReplayRow(std::string value, std::string column) const { return value; }

    // Called by LoadFrmTableDefinition when a table's .frm does not exist (and not during the system-tablespace
    // pass): the redo reader searches the log onwards from its cursor for a dictionary name record and, when one
    // qualifies, loads that table's definition into m_pCurTable by calling LoadFrmTableDefinition itself; it may
    // set database, table and path to "" to say that nothing is to be opened. m_bRecoveredPrefix selects the
    // search variant. Defined by the redo reader.
    void SearchRedoForMissingFrm(std::string& database, std::string& table, std::string& path);

    // Reads and parses a .frm file (read-only). False when it does not open. A view, a file that is not a .frm
    // and a damaged one are reported in the log pane; `out` keeps what was read.
    bool ReadFrmDefinition(const std::filesystem::path& path, FrmDefinition& out);
    // The .frm loader of the selected data folder, reporting in the log pane.
    FrmLoader NewFrmLoader();

    std::vector<std::unique_ptr<tempBinColumnInfo>> m_arrBinColumns;
    std::vector<tempColInfo> m_arrBinTempCols;
    std::vector<tempColInfo> m_arrRedoTempCols;  // the current redo table's columns in record order
    std::vector<tempColInfo> m_arrRedoKeyCols;   // its clustered-key columns, in key order
    std::vector<std::string> m_arrGenColNames;
    std::vector<std::string> m_arrGenColTypes;
    std::vector<std::string> m_arrGenColLengths;
    std::vector<std::string> m_arrGenColNulls;
    std::vector<int> m_arrGenColAutoInc;
    std::vector<std::string> m_arrGenColAttrs;          // "unsigned", ...
    std::vector<std::string> m_arrGenColDefaults;       // as ColumnInfo::m_strDefault
    std::vector<std::uint8_t> m_arrGenColDefaultKinds;  // FrmDefaultKind
    std::vector<std::vector<int>> m_arrGenUniqueKeys;   // column positions, the PRIMARY KEY first when there is one
    bool m_bGenHasPrimaryKey = false;
    ColumnInfo* m_pCurColumn = nullptr;  // not owned
    NodeList<RecordBufferNode> m_lstRecordBuffers;
    std::uint8_t m_abyRecordBuf[1000] = {};
    std::uint16_t m_nVarLenColumns = 0;
    int m_nVarcharCount = 0;
    int m_nNullableNo = 0;
    int m_bFrmMissing = 0;
    int m_bIbdataPass = 0;       // set while the system-tablespace reader loads definitions
    int m_bRecoveredPrefix = 0;  // the last redo-side database name began with "r" (see SearchRedoForMissingFrm)
    int m_bFrmPackedRows = 0;    // the .frm read last packs its rows (names CHAR/VARCHAR of the old layout)
    int m_nFrmLoadDepth = 0;     // nesting of LoadFrmTableDefinition through the name search
    // The parts the redo side's loaders read with: the shared context (the current table, the log file, the log
    // pane) and the redo part (the scan's .frm folder, the readers' stop flag, the name search). Linked once, when
    // the parts are made (LinkRedoReaders, app/redo/RedoReaderParts.h).
    EngineCorePart* m_pCore = nullptr;
    EngineRedoPart* m_pRedo = nullptr;

    // ---- MySQL 8.0 data dictionary (mysql.ibd) ------------------------------------------------------------
    // Builds the schema model of a MySQL 8.0 data folder from CVelquorApp::m_strDictFilePath: the user schemas
    // (m_lstSchemas, m_arrSchemaNames), their InnoDB and MyISAM tables and the tables' columns, and one ENUM/SET
    // member list per such column (m_lstEnumLists). Sets CVelquorApp::m_bDictRead; returns 0. Does nothing when
    // the stop flag is set. A file that cannot be read, or is damaged, ends with a line in the log pane and keeps
    // what was read before the fault. The file is opened read-only and closed again before the call returns.
    int LoadDictionary80();
    // The three steps of LoadDictionary80: the schemata (this one opens the file and finds the release and the
    // root pages), the tables of the kept schemas, the columns of the kept tables. Each step's pages, roots and
    // names are kept as it ends; the schema model and its ENUM/SET lists when the columns are read.
    int ReadDictSchemata();
    int ReadDictTables();
    int ReadDictColumns();
    // The kept table of that schema and name (both compared without case), or nullptr.
    TableInfo* FindDictTable(const std::string& schema, const std::string& table) const;
    // Frees the schema model.
    void ClearDictionary80();

    std::vector<std::unique_ptr<MySqlInfo>> m_lstSchemas;  // in the order of the schemata index
    std::vector<std::string> m_arrSchemaNames;              // the same names, in the same order
    std::uint8_t m_nDictVersionByte = 0;  // the low byte of the server version page 0 holds at offset 8
    std::uint32_t m_nDictServerVersion = 0;  // that whole number (80018 for 8.0.18)
    char m_achSdiVersion[5] = {};         // the version text of performance_sche_3.sdi (pre-release folders)
    std::uint8_t m_nDictRelease = 0;      // dict80::Release of the file being read
    // The root pages the walks took: found in the file itself (a release's usual page first), 0 for none.
    std::uint32_t m_nRootSchemata = 0;
    std::uint32_t m_nRootTables = 0;
    std::uint32_t m_nRootColumns = 0;
    // The leaf pages each index walk read, in the order read, and the non-leaf pages it went down through.
    std::vector<std::uint32_t> m_arrSchemataPages;
    std::vector<std::uint32_t> m_arrTablesPages;
    std::vector<std::uint32_t> m_arrColumnsPages;
    std::vector<std::uint32_t> m_arrDictLevel1Pages;
    int m_bDictDamaged = 0;  // a fault of the file was met (and logged) during the last read

private:
    // The binary-log and general-log sides' read of a table's .frm: its path, or nullopt when none was read.
    std::optional<std::filesystem::path> ReadNamedFrm(const std::string& database, const std::string& table,
                                                      FrmDefinition& d);
    // Keeps what the dictionary reader has found so far (see ReadDictSchemata).
    void KeepDictionaryModel(bool complete);
    std::unique_ptr<dict80::DictionaryReader> m_pDictReader;  // between the steps of one read
};

}  // namespace velquor
