// Finding the log files of a chosen data folder: the redo logs, the binary logs, the general query log, and
// whether the folder belongs to a MySQL 8.0 server. Nothing here reads a log beyond the first bytes that tell
// its kind; every open is read-only, and nothing is read from outside the folders of the selection.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "genlog/GenlogFormat.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "platform/WorkFolder.h"

namespace velquor {
namespace fs = std::filesystem;

namespace {

constexpr int kMoreRedoLogs = 5;        // ib_logfile1 .. ib_logfile5 after the first one
constexpr long kBinlogNumberLimit = 50;  // the name walk tries 1 .. 49; an index names logs of any number
constexpr char kBinlogMagic[] = "\xFE" "bin";
constexpr std::size_t kGeneralLogProbeBytes = 64 * 1024;
constexpr int kGeneralLogProbeLines = 32;
constexpr const char* kLinkOut = "a symbolic link out of the data folder, not followed";
// A real index is a few kilobytes; this holds several hundred thousand entries. What lies beyond is counted.
constexpr std::uint64_t kMaxIndexBytes = 16 << 20;
constexpr std::size_t kMaxIndexLine = 4096;

std::string Last3(const std::string& s) { return s.size() >= 3 ? s.substr(s.size() - 3) : s; }

bool EndsWith(const std::string& s, std::string_view suffix, bool ignoreCase) {
    if (s.size() < suffix.size()) return false;
    std::string_view tail(s.data() + s.size() - suffix.size(), suffix.size());
    return ignoreCase ? EqualsNoCase(tail, suffix) : tail == suffix;
}

// A folder of the selection and a name in it, with one "/" between them. The folders of the selection end in
// "/" already; one that does not still gets its separator.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The last component of a name that may carry a folder (a value from the server's option file, a path written
// on Windows): only a file name is ever joined to a folder of the selection.
std::string FileNamePart(const std::string& name) {
    std::size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The regular files of a folder whose names end in `suffix`, sorted by name so that "the first match" and "the
// last match" do not depend on the order the file system happens to return.
std::vector<std::string> FilesEndingWith(const std::string& folder, std::string_view suffix, bool ignoreCase) {
    std::vector<std::string> names;
    if (folder.empty()) return names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name == "." || name == ".." || !EndsWith(name, suffix, ignoreCase)) continue;
        std::error_code sec;
        if (!it->is_regular_file(sec)) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string RemoveAll(std::string s, const std::string& what) {
    for (std::size_t p; (p = s.find(what)) != std::string::npos;) s.erase(p, what.size());
    return s;
}

std::string Normal(const std::string& path) { return fs::path(path).lexically_normal().string(); }

// Looked at before any open: opening a named pipe or a device for reading can wait forever for a writer, and
// a data folder is not trusted to hold only files.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Why what stands where a log is looked for is no file to read: a named pipe, a device, a socket, or a link out
// of its folder (a pipe can block a reader forever, /dev/zero reads without end). Empty when nothing is there,
// for a folder, and for a regular file.
std::string NotAFile(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !fs::exists(fs::symlink_status(path, ec)) || fs::is_directory(path, ec) ||
        IsRegularFile(path))
        return {};
    const std::string why = EngineDiscoveryPart::WhyNotRead(path, fs::path(path).parent_path().string());
    return why.empty() || why == "not found" ? "not a regular file" : why;
}

// The names of a folder ending in `suffix` that are neither regular files nor folders (pipes, devices, links
// out of the folder), sorted by name.
std::vector<std::string> OddEntriesEndingWith(const std::string& folder, std::string_view suffix) {
    std::vector<std::string> names;
    if (folder.empty()) return names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (EndsWith(name, suffix, true) && !NotAFile(it->path().string()).empty()) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The first bytes of a regular file; empty when it cannot be read.
std::string Head(const std::string& path, std::size_t bytes) {
    ReadOnlyFile file;
    if (!IsRegularFile(path) || !file.Open(path)) return {};
    return file.ReadString(static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), bytes)));
}

bool IsBinaryLogFile(const std::string& path) { return Head(path, 4) == std::string(kBinlogMagic, 4); }

// A general query log opens with the server's header ("mysqld, Version: ... started with:") or, in a log
// whose header was cut away, with an entry line. The slow query log has the same header: its "# Time:" and
// "# User@Host:" lines tell it apart. A binary file such as MariaDB's ddl_recovery.log is neither.
bool IsGeneralLogFile(const std::string& path) {
    const std::string head = Head(path, kGeneralLogProbeBytes);
    std::size_t pos = 0;
    auto next = [&](std::string_view& line) {
        if (pos >= head.size()) return false;
        std::size_t end = head.find('\n', pos);
        if (end == std::string::npos) end = head.size();
        line = genlog::WithoutCr(std::string_view(head).substr(pos, end - pos));
        pos = end + 1;
        return true;
    };
    std::string_view line;
    while (next(line) && line.empty()) {
    }
    if (line.empty()) return false;
    if (!genlog::ParseHeaderVersion(line)) return genlog::ParseEntryLine(line).has_value();
    for (int n = 0; n < kGeneralLogProbeLines && next(line); ++n) {
        if (line.rfind("# Time:", 0) == 0 || line.rfind("# User@Host:", 0) == 0 || line.rfind("# Query_time:", 0) == 0)
            return false;
        if (genlog::ParseEntryLine(line)) return true;
    }
    return true;
}

std::string WhyNotRead(const fs::path& p, const fs::path& folder) {
    return EngineDiscoveryPart::WhyNotRead(p.string(), folder.string());
}

// The base name of the first numbered binary log of a folder ("mysql-bin" of mysql-bin.000002); empty when
// the folder holds none. Only the magic number tells a binary log from other numbered files (aria_log.00000001).
std::string FirstBinaryLogBase(const std::string& folder) {
    for (const std::string& name : FilesEndingWith(folder, "", false))
        if (EngineDiscoveryPart::BinlogNumber(name) >= 0 && name.front() != '.' &&
            WhyNotRead(Join(folder, name), folder).empty() && IsBinaryLogFile(Join(folder, name)))
            return fs::path(name).stem().string();
    return {};
}

std::string SkipText(const std::string& name, const std::string& why) { return name + ": " + why; }

const std::string kEmptyGeneralLog = "the general query log is empty (0 bytes): it holds no statement";

// The system's reason for an error number, as a clause: "permission denied".
std::string Reason(int error) {
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Why a regular file that is there cannot be opened for reading ("cannot be read: permission denied"); empty
// when it opens, or when there is no such file.
std::string OpenFailure(const std::string& path) {
    if (!IsRegularFile(path)) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    return "cannot be read: " + Reason(errno);
}

// Why the entries of a folder cannot be listed; empty when they can.
std::string ListFailure(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (d) {
        ::closedir(d);
        return {};
    }
    return Reason(errno);
}

// The files of a folder that may be logs of this program (by their names) but cannot be read, each as
// "name: why".
std::vector<std::string> UnreadableLogs(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : FilesEndingWith(folder, "", false)) {
        const bool candidate = name == "ib_logfile0" || name == "mysql.ibd" || EndsWith(name, ".index", false) ||
                               EndsWith(name, ".log", true) || EngineDiscoveryPart::BinlogNumber(name) >= 0;
        if (!candidate || name.front() == '.') continue;
        if (const std::string why = OpenFailure(Join(folder, name)); !why.empty()) found.push_back(SkipText(name, why));
    }
    return found;
}

}  // namespace

bool EngineDiscoveryPart::FileExists(const std::string& path) {
    if (!IsRegularFile(path)) return false;
    ReadOnlyFile file;
    return file.Open(path);  // read-only, regular files only; closed again at once
}

bool EngineDiscoveryPart::DirectoryExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_directory(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

long EngineDiscoveryPart::BinlogNumber(const std::string& fileName) {
    std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || fileName.size() - dot - 1 > 9) return -1;
    const std::optional<std::uint64_t> n = ParseUInt64(std::string_view(fileName).substr(dot + 1));
    return n ? static_cast<long>(*n) : -1;
}

std::vector<std::string> EngineDiscoveryPart::ReadBinlogIndex(const std::string& indexPath,
                                                              std::vector<std::string>* skipped) {
    std::vector<std::string> found;
    ReadOnlyFile file;
    if (!IsRegularFile(indexPath) || !file.Open(indexPath)) return found;
    const fs::path folder = fs::path(indexPath).parent_path();
    if (folder.empty()) return found;
    // An index lists one log a line. Only the start of an oversized file is read; the entries beyond are
    // counted and named in one line, never dropped in silence.
    const std::string content = file.ReadString(static_cast<std::size_t>(std::min(file.Size(), kMaxIndexBytes)));
    std::uint64_t entriesBeyond = 0;
    bool countedAll = true;
    if (file.Size() > kMaxIndexBytes) {
        bool inLine = !content.empty() && content.back() != '\n';
        // Counted over at most 256 MiB more, so that a huge file cannot hold the discovery up.
        int chunks = 0;
        for (std::string chunk; !TheApp().m_bStop && !(chunk = file.ReadString(1 << 20)).empty();) {
            if (++chunks > 256) {
                countedAll = false;
                break;
            }
            for (char c : chunk) {
                if (c == '\n') {
                    if (inLine) ++entriesBeyond;
                    inLine = false;
                } else if (c != '\r') {
                    inLine = true;
                }
            }
        }
        if (inLine) ++entriesBeyond;
    }
    file.Close();
    const std::string indexName = fs::path(indexPath).filename().string();

    const CVelquorApp& app = TheApp();
    std::set<std::string> tried;
    std::set<std::string> listed;
    auto skip = [&](const std::string& name, const std::string& why) {
        if (skipped) skipped->push_back(SkipText(name, why));
    };
    for (std::size_t pos = 0; pos < content.size() && !app.m_bStop;) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.size() > kMaxIndexLine) continue;
        if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            continue;  // no real log name holds a control character
        if (!tried.insert(line).second) continue;

        std::replace(line.begin(), line.end(), '\\', '/');  // an index written on Windows
        const fs::path entry(line);
        const std::string name = entry.filename().string();
        if (name.empty() || name.front() == '.' || BinlogNumber(name) < 0) {
            skip(line, "named in " + indexName + " but not a numbered binary log");
            continue;
        }

        // The entry as written when it stays inside the folder, else the same name beside the index.
        std::string path, why;
        if (entry.is_relative()) {
            const fs::path p = (folder / entry).lexically_normal();
            why = WhyNotRead(p, folder);
            if (why.empty()) path = Normal(p.string());
        }
        if (path.empty()) {
            const std::string besideWhy = WhyNotRead(folder / name, folder);
            if (besideWhy.empty()) path = Normal((folder / name).string());
            else if (why.empty() || why == "not found") why = besideWhy;
        }
        if (path.empty()) {
            skip(name, why == "not found" ? "named in " + indexName + " but not found" : why);
            continue;
        }
        if (listed.insert(path).second) found.push_back(path);
    }
    if (entriesBeyond > 0 || !countedAll)
        skip(indexName, Format("%s%llu more entries past its first %llu MiB are not read", countedAll ? "" : "at least ",
                               static_cast<unsigned long long>(entriesBeyond),
                               static_cast<unsigned long long>(kMaxIndexBytes >> 20)));
    return found;
}

std::string EngineDiscoveryPart::WhyNotRead(const std::string& path, const std::string& folder) {
    std::error_code ec;
    const fs::path p(path);
    if (!fs::exists(fs::symlink_status(p, ec))) return "not found";
    if (!PathIsInside(p, folder)) return kLinkOut;
    if (!IsRegularFile(path)) return "not a regular file";
    if (!FileExists(path)) return "cannot be opened for reading";
    return {};
}

std::string EngineDiscoveryPart::WhyNoLogs(const std::string& folder) {
    if (folder.empty()) return {};
    if (const std::string why = ListFailure(folder); !why.empty())
        return "The folder " + folder + " cannot be read: " + why + ".";
    std::string text;
    for (const std::string& line : UnreadableLogs(folder)) text += (text.empty() ? "" : "\n") + line;
    return text;
}

bool EngineDiscoveryPart::FolderHoldsLogs(const std::string& folder) {
    if (folder.empty()) return false;
    if (FileExists(Join(folder, "ib_logfile0")) || FileExists(Join(folder, "mysql.ibd"))) return true;
    if (!FilesEndingWith(folder, ".index", false).empty() || !FirstBinaryLogBase(folder).empty()) return true;
    for (const std::string& name : FilesEndingWith(folder, ".log", true))
        if (ToLowerAscii(name).find("slow.log") == std::string::npos && IsGeneralLogFile(Join(folder, name)))
            return true;
    return false;
}

void EngineDiscoveryPart::FindLogFiles(const std::string& firstRedoLog) {
    CVelquorApp& app = TheApp();
    const std::string dataFolder = app.m_strDataFolder;

    app.m_arrRedoLogs.clear();
    app.m_arrBinaryLogs.clear();
    app.m_arrGeneralLogs.clear();
    app.m_arrSkippedLogs.clear();
    app.m_strDictFilePath = dataFolder.empty() ? std::string() : Join(dataFolder, "mysql.ibd");

    // Redo logs: ib_logfile0, then ib_logfile1 .. ib_logfile5 up to the first gap.
    // A log that is there but cannot be read is named with the system's reason, never passed over in silence.
    // So is a pipe, a device or a link out of the folder in a log's place.
    auto unreadable = [&](const std::string& path, const std::string& more) {
        std::string why = OpenFailure(path);
        if (why.empty()) why = NotAFile(path);
        const std::string line = SkipText(fs::path(path).filename().string(), why + more);
        if (!why.empty() && std::find(app.m_arrSkippedLogs.begin(), app.m_arrSkippedLogs.end(), line) ==
                                app.m_arrSkippedLogs.end())
            app.m_arrSkippedLogs.push_back(line);
        return !why.empty();
    };
    if (FileExists(firstRedoLog)) {
        const std::string prefix = firstRedoLog.substr(0, firstRedoLog.size() - 1);
        app.m_arrRedoLogs.push_back(firstRedoLog);
        app.m_strRedoLog = firstRedoLog;
        app.m_strRedoLog = app.m_strRedoFolder + "ib_logfile(REDO LOGS)";
        for (int n = 1; n <= kMoreRedoLogs; ++n) {
            std::string candidate = prefix + std::to_string(n);
            if (!FileExists(candidate)) {
                unreadable(candidate, "");
                break;
            }
            app.m_arrRedoLogs.push_back(std::move(candidate));
        }
    } else {
        unreadable(firstRedoLog, "");
    }

    // Binary logs: the base name from the index file (or the configured one when its index is there), then
    // the numbered files 1 .. 49 beside it. A folder without an index takes the base name of its first
    // numbered binary log (told by the log's magic number), so that its logs are found all the same.
    const std::string binFolder = app.m_strBinlogFolder;
    std::string foundName, indexPath;
    if (auto indexes = FilesEndingWith(dataFolder, ".index", false); !indexes.empty()) {
        foundName = RemoveAll(indexes.front(), ".index");
        indexPath = Join(dataFolder, indexes.front());
    }
    std::string& baseName = app.m_strBinlogBaseName;
    baseName = FileNamePart(baseName);
    std::string ext;
    if (const std::string configured = Join(binFolder, baseName + ".index");
        !binFolder.empty() && FileExists(configured)) {
        ext = Last3(baseName);
        indexPath = configured;
    } else {
        if (foundName.empty()) foundName = FirstBinaryLogBase(binFolder);
        baseName = foundName;
        ext = Last3(baseName);
    }
    std::string base;
    if (EqualsNoCase(ext, "log") || EqualsNoCase(ext, "bin") || EqualsNoCase(ext, "001") || EqualsNoCase(ext, "000")) {
        if (std::size_t dot = baseName.find('.'); dot != std::string::npos && dot > 0) baseName.resize(dot);
        base = baseName;
        baseName += EqualsNoCase(ext, "000") ? ".00000" : ".000001";
    } else if (!baseName.empty() && baseName.find('.') == std::string::npos) {
        base = baseName;  // a base name of its own ("binlog", "db1-relay"): its logs are base.000001 on
        baseName += ".000001";
    }
    // Each numbered log found by its name is read from inside the folder only; true when the file is there
    // (read or refused), so that a refused link does not end the walk.
    const fs::path binPath(binFolder);
    // The logs named as not read here: the index that lists them too does not bring them back to be read (and
    // named, and counted) a second time.
    std::set<std::string> refused;
    auto take = [&](std::string candidate) {
        if (!FileExists(candidate)) {
            const bool there = unreadable(candidate, "");
            if (there) refused.insert(Normal(candidate));
            return there;
        }
        if (const std::string why = WhyNotRead(candidate, binPath); !why.empty()) {
            app.m_arrSkippedLogs.push_back(SkipText(fs::path(candidate).filename().string(), why));
            refused.insert(Normal(candidate));
        } else
            app.m_arrBinaryLogs.push_back(std::move(candidate));
        return true;
    };
    const std::string label = Join(binFolder, base + ".00000(BINARY LOGS)");
    auto numbered = [&](long n) { return Join(binFolder, base + ".0000" + std::to_string(n)); };
    if (!binFolder.empty() && !base.empty()) {
        const std::string first = Join(binFolder, baseName);
        if (FileExists(first)) {
            const std::string prefix = first.substr(0, first.size() - 1);
            app.m_strBinlogPath = label;
            for (long n = 1; n < kBinlogNumberLimit && !app.m_bStop; ++n)
                take(n <= 9 ? prefix + std::to_string(n) : numbered(n));
        } else {
            for (long n = 1; n < kBinlogNumberLimit && !app.m_bStop; ++n) {
                baseName = base + (n <= 9 ? ".00000" : ".0000");
                const std::string p = Join(binFolder, baseName);
                app.m_strBinlogPath = label;
                while (n < kBinlogNumberLimit && take(n <= 9 ? p + std::to_string(n) : numbered(n))) ++n;
            }
        }
    }
    // What the index itself lists, whatever the numbers: logs whose names the index file's name does not tell
    // (a base name of its own, a separate index name) are found too. Logs already found are not listed twice,
    // and the list stays in ascending order of the log numbers.
    if (!indexPath.empty()) unreadable(indexPath, "");
    if (!binFolder.empty() && !indexPath.empty() && !app.m_bStop) {
        const bool noneFound = app.m_arrBinaryLogs.empty();
        std::set<std::string> listed = refused;
        for (const std::string& p : app.m_arrBinaryLogs) listed.insert(Normal(p));
        std::vector<std::string> skipped;
        for (std::string& p : ReadBinlogIndex(indexPath, &skipped))
            if (listed.insert(Normal(p)).second) app.m_arrBinaryLogs.push_back(std::move(p));
        for (std::string& why : skipped)
            if (std::find(app.m_arrSkippedLogs.begin(), app.m_arrSkippedLogs.end(), why) == app.m_arrSkippedLogs.end())
                app.m_arrSkippedLogs.push_back(std::move(why));
        std::stable_sort(app.m_arrBinaryLogs.begin(), app.m_arrBinaryLogs.end(), [](const auto& a, const auto& b) {
            return BinlogNumber(fs::path(a).filename().string()) < BinlogNumber(fs::path(b).filename().string());
        });
        if (noneFound && !app.m_arrBinaryLogs.empty()) {
            const fs::path firstLog(app.m_arrBinaryLogs.front());
            app.m_strBinlogPath = Join(firstLog.parent_path().string(), firstLog.stem().string() + ".00000(BINARY LOGS)");
        }
    } else if (!binFolder.empty() && !base.empty() && !app.m_bStop) {
        // Without an index the walk stops at 49: logs numbered above are named as skipped, not passed over.
        for (const std::string& name : FilesEndingWith(binFolder, "", false))
            if (fs::path(name).stem().string() == base && BinlogNumber(name) >= kBinlogNumberLimit &&
                WhyNotRead(Join(binFolder, name), binPath).empty() && IsBinaryLogFile(Join(binFolder, name)))
                app.m_arrSkippedLogs.push_back(SkipText(name, "numbered past 49 and named by no index, not read"));
    }

    // Numbered files that cannot be read, when no binary log was found: one of them may be the first log.
    if (base.empty() && app.m_arrBinaryLogs.empty())
        for (const std::string& name : FilesEndingWith(binFolder, "", false))
            if (BinlogNumber(name) >= 0 && name.front() != '.') unreadable(Join(binFolder, name), "");

    // The general query log: the configured name, or the last "*.log" of the folder that is a general log
    // (not a slow log, not another server file that happens to end in ".log").
    app.m_strGeneralLabel.clear();
    if (app.m_strGeneralLog.empty()) {
        auto logs = FilesEndingWith(dataFolder, ".log", true);
        for (auto it = logs.rbegin(); it != logs.rend(); ++it) {
            if (ToLowerAscii(*it).find("slow.log") == std::string::npos && IsGeneralLogFile(Join(dataFolder, *it))) {
                app.m_strGeneralLog = *it;
                break;
            }
        }
    }
    const std::string generalName = FileNamePart(app.m_strGeneralLog);
    if (generalName.empty()) {
        // Whether an unreadable ".log" is a general query log cannot be told: each is named, and so is a pipe or
        // a device under such a name.
        std::vector<std::string> names = FilesEndingWith(dataFolder, ".log", true);
        for (std::string& odd : OddEntriesEndingWith(dataFolder, ".log")) names.push_back(std::move(odd));
        for (const std::string& name : names)
            if (ToLowerAscii(name).find("slow.log") == std::string::npos && name.front() != '.')
                unreadable(Join(dataFolder, name), "");
    }
    if (!app.m_strGeneralFolder.empty() && EqualsNoCase(Last3(generalName), "log")) {
        const std::string path = Join(app.m_strGeneralFolder, generalName);
        if (!FileExists(path)) unreadable(path, "");
        if (FileExists(path)) {
            if (IsGeneralLogFile(path)) {
                app.m_arrGeneralLogs.push_back(path);
                app.m_strGeneralLabel = path + "(GENERAL LOGS)";
            } else {
                std::error_code ec;
                const bool empty = fs::file_size(path, ec) == 0 && !ec;
                app.m_arrSkippedLogs.push_back(SkipText(
                    generalName, empty ? kEmptyGeneralLog : std::string("not a general query log")));
            }
        }
    }

    // The folder's other general logs (a rotated general.log.1, another "*.log" with the header) and an empty
    // one: only one log is read, and each of the others is named.
    const std::string generalFolder = app.m_strGeneralFolder.empty() ? dataFolder : app.m_strGeneralFolder;
    const std::string chosen = app.m_arrGeneralLogs.empty() ? std::string() : FileNamePart(app.m_arrGeneralLogs.front());
    for (const std::string& name : FilesEndingWith(generalFolder, "", false)) {
        const std::string lower = ToLowerAscii(name);
        const std::size_t dotLog = lower.rfind(".log");
        const bool rotated = dotLog != std::string::npos && dotLog + 4 < lower.size() && lower[dotLog + 4] == '.' &&
                             lower.find_first_not_of("0123456789", dotLog + 5) == std::string::npos;
        if (name == chosen || EqualsNoCase(name, generalName) || name.front() == '.' ||
            lower.find("slow") != std::string::npos)
            continue;
        if (!rotated && !EndsWith(lower, ".log", false)) continue;
        const std::string path = Join(generalFolder, name);
        if (!IsRegularFile(path) || !WhyNotRead(path, generalFolder).empty()) continue;
        std::error_code ec;
        if (fs::file_size(path, ec) == 0 && !ec) {
            if (lower.find("general") != std::string::npos || lower.find("query") != std::string::npos)
                app.m_arrSkippedLogs.push_back(SkipText(name, kEmptyGeneralLog));
            continue;
        }
        if (!IsGeneralLogFile(path)) continue;
        app.m_arrSkippedLogs.push_back(SkipText(
            name, chosen.empty() ? std::string("a general query log, not read")
                                 : "a general query log too (rotated or written at another time), not read: only " +
                                       chosen + " is read"));
    }

    // The server's major version: only a MySQL 8.0 data folder holds the data dictionary mysql.ibd.
    if (!dataFolder.empty()) unreadable(app.m_strDictFilePath, ", so the folder is not taken for a MySQL 8.0 one");
    ReadOnlyFile dictionary;
    app.m_nServerVersion = IsRegularFile(app.m_strDictFilePath) && dictionary.Open(app.m_strDictFilePath) ? 8 : 5;
}

std::string EngineDiscoveryPart::BinaryLogSizeText(std::uint64_t size) {
    if (size >= 1000000000ull) {
        const std::uint64_t mib = size / 1024 / 1024;
        return Format("%2.2f", static_cast<double>(static_cast<float>(mib) / 1024.0f)) + " GB";
    }
    if (size >= 1000000ull) return Format("%d", static_cast<int>(size / 1024 / 1024)) + " MB";
    if (size >= 1000ull) return Format("%d.%d KB", static_cast<int>(size / 1024), static_cast<int>(size % 1024));
    return Format("%d", static_cast<int>(size)) + " BYTE";
}

}  // namespace velquor
