// Finding the log files of a chosen data folder: the redo logs, the binary logs, the general query log, and
// whether the folder belongs to a MySQL 8.0 server. Nothing here reads a log; every test is a read-only open,
// and nothing is ever looked for outside the folders of the selection.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/Engine.h"
#include "app/VelquorApp.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "platform/WorkFolder.h"

namespace velquor {
namespace fs = std::filesystem;

namespace {

constexpr int kMoreRedoLogs = 5;        // ib_logfile1 .. ib_logfile5 after the first one
constexpr long kBinlogNumberLimit = 50;  // binary logs 1 .. 49 are listed, never 50 and above
constexpr std::uint64_t kMaxIndexBytes = 1 << 20;
constexpr std::size_t kMaxIndexLine = 4096;
constexpr int kMaxIndexCandidates = 1000;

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
    if (dot == std::string::npos || dot + 1 >= fileName.size() || fileName.size() - dot - 1 > 9) return -1;
    long n = 0;
    for (std::size_t i = dot + 1; i < fileName.size(); ++i) {
        char c = fileName[i];
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::vector<std::string> EngineDiscoveryPart::ReadBinlogIndex(const std::string& indexPath) {
    std::vector<std::string> found;
    ReadOnlyFile file;
    if (!IsRegularFile(indexPath) || !file.Open(indexPath)) return found;
    const fs::path folder = fs::path(indexPath).parent_path();
    if (folder.empty()) return found;
    // An index lists one log a line; a real one is a few kilobytes. Only the start of an oversized file is read.
    const std::string content = file.ReadString(static_cast<std::size_t>(std::min(file.Size(), kMaxIndexBytes)));
    file.Close();

    const CVelquorApp& app = TheApp();
    std::set<std::string> tried;
    std::set<std::string> listed;
    auto present = [&](const fs::path& p) {
        return PathIsInside(p, folder) && FileExists(p.string()) ? Normal(p.string()) : std::string();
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
        if (static_cast<int>(tried.size()) > kMaxIndexCandidates) break;

        std::replace(line.begin(), line.end(), '\\', '/');  // an index written on Windows
        const fs::path entry(line);
        const std::string name = entry.filename().string();
        const long number = BinlogNumber(name);
        if (number < 1 || number >= kBinlogNumberLimit || name.front() == '.') continue;

        std::string path;
        if (entry.is_relative()) path = present((folder / entry).lexically_normal());
        if (path.empty()) path = present(folder / name);
        if (!path.empty() && listed.insert(path).second) found.push_back(path);
    }
    return found;
}

void EngineDiscoveryPart::FindLogFiles(const std::string& firstRedoLog) {
    CVelquorApp& app = TheApp();
    CRecoveryEngine& engine = SelfOf(this);
    const std::string dataFolder = app.m_strDataFolder;

    app.m_arrRedoLogs.clear();
    app.m_arrBinaryLogs.clear();
    app.m_arrGeneralLogs.clear();
    app.m_strDictFilePath = dataFolder.empty() ? std::string() : Join(dataFolder, "mysql.ibd");

    // Redo logs: ib_logfile0, then ib_logfile1 .. ib_logfile5 up to the first gap.
    if (FileExists(firstRedoLog)) {
        const std::string prefix = firstRedoLog.substr(0, firstRedoLog.size() - 1);
        app.m_arrRedoLogs.push_back(firstRedoLog);
        app.m_strRedoLog = firstRedoLog;
        app.m_strRedoLog = app.m_strRedoFolder + "ib_logfile(REDO LOGS)";
        for (int n = 1; n <= kMoreRedoLogs; ++n) {
            std::string candidate = prefix + std::to_string(n);
            if (!FileExists(candidate)) break;
            app.m_arrRedoLogs.push_back(std::move(candidate));
        }
    }

    // Binary logs: the base name from the index file (or the configured one when its index is there), then
    // the numbered files 1 .. 49 beside it.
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
        baseName = foundName;
        ext = Last3(baseName);
    }
    std::string base;
    if (EqualsNoCase(ext, "log") || EqualsNoCase(ext, "bin") || EqualsNoCase(ext, "001") || EqualsNoCase(ext, "000")) {
        if (std::size_t dot = baseName.find('.'); dot != std::string::npos && dot > 0) baseName.resize(dot);
        base = baseName;
        baseName += EqualsNoCase(ext, "000") ? ".00000" : ".000001";
    }
    const std::string label = Join(binFolder, base + ".00000(BINARY LOGS)");
    auto numbered = [&](long n) { return Join(binFolder, base + ".0000" + std::to_string(n)); };
    if (!binFolder.empty()) {
        const std::string first = Join(binFolder, baseName);
        if (FileExists(first)) {
            const std::string prefix = first.substr(0, first.size() - 1);
            app.m_strBinlogPath = label;
            for (long n = 1; n < kBinlogNumberLimit && !app.m_bStop; ++n) {
                std::string candidate = n <= 9 ? prefix + std::to_string(n) : numbered(n);
                if (FileExists(candidate)) app.m_arrBinaryLogs.push_back(std::move(candidate));
            }
        } else {
            for (long n = 1; n < kBinlogNumberLimit && !app.m_bStop; ++n) {
                baseName = base + (n <= 9 ? ".00000" : ".0000");
                const std::string p = Join(binFolder, baseName);
                app.m_strBinlogPath = label;
                std::string candidate = p + std::to_string(n);
                while (FileExists(candidate) && n < kBinlogNumberLimit) {
                    app.m_arrBinaryLogs.push_back(std::move(candidate));
                    ++n;
                    candidate = n <= 9 ? p + std::to_string(n) : numbered(n);
                }
            }
        }
    }
    // What the index itself lists: logs whose names the index file's name does not tell (a base name of its
    // own, a separate index name) are found too. Logs already found are not listed twice, and the list stays in
    // ascending order of the log numbers.
    if (!binFolder.empty() && !indexPath.empty() && !app.m_bStop) {
        const bool noneFound = app.m_arrBinaryLogs.empty();
        std::set<std::string> listed;
        for (const std::string& p : app.m_arrBinaryLogs) listed.insert(Normal(p));
        for (std::string& p : ReadBinlogIndex(indexPath))
            if (listed.insert(Normal(p)).second) app.m_arrBinaryLogs.push_back(std::move(p));
        std::stable_sort(app.m_arrBinaryLogs.begin(), app.m_arrBinaryLogs.end(), [](const auto& a, const auto& b) {
            return BinlogNumber(fs::path(a).filename().string()) < BinlogNumber(fs::path(b).filename().string());
        });
        if (noneFound && !app.m_arrBinaryLogs.empty()) {
            const fs::path firstLog(app.m_arrBinaryLogs.front());
            app.m_strBinlogPath = Join(firstLog.parent_path().string(), firstLog.stem().string() + ".00000(BINARY LOGS)");
        }
    }

    // The general query log: the configured name, or the last "*.log" of the folder that is not a slow log.
    app.m_strGeneralLabel.clear();
    if (app.m_strGeneralLog.empty()) {
        auto logs = FilesEndingWith(dataFolder, ".log", true);
        for (auto it = logs.rbegin(); it != logs.rend(); ++it) {
            if (ToLowerAscii(*it).find("slow.log") == std::string::npos) {
                app.m_strGeneralLog = *it;
                break;
            }
        }
    }
    const std::string generalName = FileNamePart(app.m_strGeneralLog);
    if (!app.m_strGeneralFolder.empty() && EqualsNoCase(Last3(generalName), "log")) {
        const std::string path = Join(app.m_strGeneralFolder, generalName);
        if (FileExists(path)) {
            app.m_arrGeneralLogs.push_back(path);
            app.m_strGeneralLabel = path + "(GENERAL LOGS)";
        }
    }

    // The server's major version: only a MySQL 8.0 data folder holds the data dictionary mysql.ibd.
    app.m_nServerVersion = IsRegularFile(app.m_strDictFilePath) && engine.m_hDictFile.Open(app.m_strDictFilePath) ? 8 : 5;
    engine.m_hDictFile.Close();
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
