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
    // Logs that were found but are not read go to CVelquorApp::m_arrSkippedLogs, each as "name: why" (a link
    // out of the folder, a name the index gives that is not there, a ".log" that is no general log).
    // Reads no file beyond the first bytes that tell a log's kind; every open is read-only. `firstRedoLog` is
    // the selection's ib_logfile0; its last character is the file number.
    void FindLogFiles(const std::string& firstRedoLog);

    // A file counts as present when it opens read-only as a regular file (a folder, a missing or an unreadable
    // file does not). An empty name never exists.
    static bool FileExists(const std::string& path);
    static bool DirectoryExists(const std::string& path);

    // The binary logs named by a binary-log index file, in the index's order, each one present. The content is not trusted: a relative name is taken inside the index's folder; a name that
    // leads out of that folder (absolute, "..", a link) or is not found there is looked for by its file name in
    // the index's folder instead, and dropped when it is not there either. A folder copied from another machine
    // or from Windows ("\" separators, drive letters) thereby still finds its logs beside the index.
    // Numbers of any size are read: the index is the server's own list. Every line not taken, with why, goes
    // to `skipped` ("name: why") when it is given.
    static std::vector<std::string> ReadBinlogIndex(const std::string& indexPath,
                                                    std::vector<std::string>* skipped = nullptr);

    // True when the folder holds a log this program reads: ib_logfile0, a binary-log index or a numbered
    // binary log, a general query log, or the MySQL 8.0 dictionary mysql.ibd.
    static bool FolderHoldsLogs(const std::string& folder);
    // Why a folder that holds no log this program reads shows none: "The folder F cannot be read: permission
    // denied.", or the logs in it that cannot be read, each with the system's reason; empty when nothing stood
    // in the way.
    static std::string WhyNoLogs(const std::string& folder);

    // Why a log of `folder` is not read ("not found", "a symbolic link out of the data folder, not followed",
    // "not a regular file", "cannot be opened for reading"); empty when it is read. A log is read only from
    // inside its folder: a link that leaves it is not followed, wherever the log's name came from.
    static std::string WhyNotRead(const std::string& path, const std::string& folder);

    // The number of a numbered log's file name ("mysql-bin.000007" gives 7); -1 when the name has no all-digit
    // extension or the number is too long to be one.
    static long BinlogNumber(const std::string& fileName);

    // The size text of the binary-log summary: "%2.2f GB", "%d MB", "<KiB>.<rest> KB" or "%d BYTE", the bands
    // chosen by powers of ten and the divisions made by 1024.
    static std::string BinaryLogSizeText(std::uint64_t size);
};

}  // namespace velquor
