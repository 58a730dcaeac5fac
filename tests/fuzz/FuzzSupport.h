// What every fuzz target shares: the input written to a file of a private folder (the readers read files), a
// window that takes every message and answers nothing, dialogs that answer Cancel, and the application's
// per-run state put back before each input, so that no input sees what the one before left.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "binlog/BinLogInfo.h"
#include "output/RunRequest.h"

namespace velquor::fuzz {

// The private folder of this process (made on first use, removed at exit).
const std::filesystem::path& Folder();
// Writes the input to Folder()/name (replacing what was there) and returns its path.
std::filesystem::path WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size);
// Writes the input as a tablespace: its 16 KB pages each put at the page number it carries (bytes 4 to 7), so
// that a few pages reach indexes that lie far into a real file; a page whose number lies past 4096 pages, or is
// taken already, goes after the last page. A short last piece ends the file.
std::filesystem::path WritePages(const std::string& name, const std::uint8_t* data, std::size_t size);
// Puts the application object back to its state before a run, with the data folder set to Folder().
void ResetApp();
// The window the readers' engines send to.
MessageTarget& Window();
// ResetApp, then the binary-log scan over the input as the folder's one numbered log; the engine that scanned.
std::unique_ptr<CRecoveryEngine> ScanBinaryLog(const std::uint8_t* data, std::size_t size);
// ResetApp, then the general-log scan over the input as the folder's general log, by the application's engine.
CRecoveryEngine& ScanGeneralLog(const std::uint8_t* data, std::size_t size);
// The tables the last binary-log scan showed the window, as (database, table), in the order shown (the scan
// hands the tree one table at a time and keeps none).
const std::vector<std::pair<std::string, std::string>>& BinaryTablesShown();

// The redo targets' tables (the tests' two-table log of every column kind), the definition loader that gives a
// scan their columns by their names as their .frm files would, and that log's files (ib_logfile0, ib_logfile1).
void UseSeededRedoDefinitions(CRecoveryEngine& e);
std::vector<std::string> SeededRedoLogFiles();
// ResetApp, then the redo scan of ib_logfile0 (and the files of the ring after it) in Folder().
void ScanRedoLog(CRecoveryEngine& e);
// The operations of every table the scan filed, each read again through the insert and update decoders: the
// rows decoded.
std::size_t DecodeRedoOperations(CRecoveryEngine& e);

// What the target's decoder made of one input (rows decoded, tables read, ...). Counted over the run and printed
// once when the process ends ("reached: rows decoded from 812 of 4096 inputs, 35210 in all"), so that a target
// whose decoder its corpus never reaches shows, and the smoke run fails on it.
void Reached(const char* what, std::size_t count);

// The click on a table of a log kind, as the browse run makes it: the table's entries listed by the per-table
// pass, then the first entries each decoded by the per-record driver (a redo entry named by its log's suffix).
// The entries listed.
int ClickTable(CRecoveryEngine& e, LogKind kind, int index, const std::string& logSuffix = "");

}  // namespace velquor::fuzz
