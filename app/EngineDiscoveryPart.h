// The engine's discovery part: finding the log files of a data folder, and the size text of the scan summary.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

class CRecoveryEngine;

struct EngineDiscoveryPart {
    // Fills CVelquorApp::m_arrRedoLogs, m_arrBinaryLogs and m_arrGeneralLogs for CVelquorApp::m_strDataFolder,
    // sets the three tree labels and CVelquorApp::m_nServerVersion (8 when the folder holds mysql.ibd, else 5).
    // Reads no log; every test is a read-only open. `firstRedoLog` is the selection's ib_logfile0; its last
    // character is the file number.
    void FindLogFiles(const std::string& firstRedoLog);

    // A file counts as present when it opens read-only as a regular file (a folder, a missing or an unreadable
    // file does not). An empty name never exists.
    static bool FileExists(const std::string& path);
    static bool DirectoryExists(const std::string& path);

    // The binary logs named by a binary-log index file, in the index's order: numbered logs 1 to 49 only, each
    // one present. The content is not trusted: a relative name is taken inside the index's folder; a name that
    // leads out of that folder (absolute, "..", a link) or is not found there is looked for by its file name in
    // the index's folder instead, and dropped when it is not there either. A folder copied from another machine
    // or from Windows ("\" separators, drive letters) thereby still finds its logs beside the index.
    static std::vector<std::string> ReadBinlogIndex(const std::string& indexPath);

    // The number of a numbered log's file name ("mysql-bin.000007" gives 7); -1 when the name has no all-digit
    // extension or the number is too long to be one.
    static long BinlogNumber(const std::string& fileName);

    // The size text of the binary-log summary: "%2.2f GB", "%d MB", "<KiB>.<rest> KB" or "%d BYTE", the bands
    // chosen by powers of ten and the divisions made by 1024.
    static std::string BinaryLogSizeText(std::uint64_t size);
};

}  // namespace velquor
