#include "redo/RedoLogFormat.h"

#include <sys/stat.h>

#include <cstring>
#include <algorithm>
#include <filesystem>

#include "platform/ByteCursor.h"
#include "platform/File.h"

namespace velquor {
namespace fs = std::filesystem;

namespace {

// The file header of an InnoDB log: the header block, two checkpoint blocks and a spare block; the log's
// own 512-byte blocks follow it.
constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kFileHeaderSize = 4 * kBlockSize;

// The 4-byte big-endian number at offset 0 of the header block.
constexpr std::uint32_t kFormat56 = 0;        // MySQL 5.6 and before: the log group id, always 0
constexpr std::uint32_t kFormat579 = 1;       // MySQL 5.7.9 and later 5.7 (and MariaDB 10.2)
constexpr std::uint32_t kFormat80First = 2;   // MySQL 8.0.1 ...
constexpr std::uint32_t kFormat80Last = 6;    // ... to 8.0.30's format
constexpr std::uint32_t kFormatMariaDb103 = 103;         // MariaDB 10.3 and 10.4, the 5.7 record layout
constexpr std::uint32_t kFormatMariaDb105 = 0x50485953;  // "PHYS": MariaDB 10.5 to 10.7
constexpr std::uint32_t kFormatMariaDb108 = 0x50687973;  // "Phys": MariaDB 10.8 and later
constexpr std::uint32_t kFormatEncryptedFlag = 1u << 31; // MariaDB's flag of an encrypted log

// Where the header keeps its start LSN (the LSN of the first block after the file header).
constexpr std::size_t kStartLsn56 = 4;
constexpr std::size_t kStartLsn579 = 8;
constexpr std::size_t kCreatorOffset = 16;
constexpr std::size_t kCreatorSize = 32;

// A block's number is the low 30 bits of LSN / 512, plus one; its top bit is the flush flag.
constexpr std::uint32_t kBlockFlushBit = 0x80000000u;
constexpr std::uint32_t kBlockNumberMask = 0x3FFFFFFFu;

constexpr const char* kRedoFolder8030 = "#innodb_redo";
constexpr const char* kRedoFile8030 = "#ib_redo";

std::string Creator(const unsigned char* header) {
    std::string s;
    for (std::size_t i = 0; i < kCreatorSize; ++i) {
        const unsigned char c = header[kCreatorOffset + i];
        if (c == 0) break;
        if (c < 0x20 || c > 0x7e) return {};
        s += static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

RedoLogProbe ProbeRedoLogHeader(const std::string& path) {
    RedoLogProbe probe;
    probe.path = path;
    ReadOnlyFile file;
    if (!IsRegularFile(path) || !file.Open(path)) return probe;  // None: nothing to read

    unsigned char buf[kFileHeaderSize + kBlockSize] = {};
    const std::size_t got = file.Read(buf, sizeof buf);
    if (got < kBlockSize) {
        probe.format = RedoLogFormat::Empty;
        return probe;
    }
    const std::uint32_t word = static_cast<std::uint32_t>(LoadBE(buf, 4));
    const std::uint32_t format = word & ~kFormatEncryptedFlag;
    probe.creator = Creator(buf);

    if (format == kFormatMariaDb105 || format == kFormatMariaDb108) {
        probe.format = RedoLogFormat::MariaDb105;
        return probe;
    }
    if (word >= kFormat80First && word <= kFormat80Last) {
        probe.format = RedoLogFormat::MySql80;
        return probe;
    }
    const bool known = word == kFormat56 || word == kFormat579 || word == kFormatMariaDb103;
    const bool encrypted = (word & kFormatEncryptedFlag) && (format == kFormat579 || format == kFormatMariaDb103);
    if (encrypted) {
        probe.format = RedoLogFormat::Encrypted;
        return probe;
    }
    if (!known) {
        probe.format = RedoLogFormat::Foreign;
        probe.creator.clear();  // the bytes of a foreign file name no server
        return probe;
    }

    // A known number alone says little (a file of zeros has format 0): the start LSN must be the LSN of the
    // first log block, whose own header carries the matching block number.
    if (got < sizeof buf) {
        probe.format = RedoLogFormat::Empty;
        return probe;
    }
    const unsigned char* first = buf + kFileHeaderSize;
    if (std::all_of(first, first + kBlockSize, [](unsigned char c) { return c == 0; })) {
        probe.format = RedoLogFormat::Empty;
        return probe;
    }
    const std::uint64_t lsn = LoadBE(buf + (word == kFormat56 ? kStartLsn56 : kStartLsn579), 8);
    const std::uint32_t blockNo = static_cast<std::uint32_t>(LoadBE(first, 4)) & ~kBlockFlushBit;
    const bool consistent = lsn != 0 && lsn % kBlockSize == 0 &&
                            blockNo == ((static_cast<std::uint32_t>(lsn / kBlockSize) & kBlockNumberMask) + 1);
    probe.format = consistent ? RedoLogFormat::Readable : RedoLogFormat::Foreign;
    if (!consistent) probe.creator.clear();
    return probe;
}

RedoLogProbe ProbeDataFolderRedo(const std::string& dataFolder) {
    if (dataFolder.empty()) return {};
    const std::string first = Join(dataFolder, "ib_logfile0");
    if (IsRegularFile(first)) return ProbeRedoLogHeader(first);

    RedoLogProbe probe;
    const std::string folder = Join(dataFolder, kRedoFolder8030);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return probe;
    probe.format = RedoLogFormat::MySql8030;
    probe.path = folder;
    // The creator of the newest file, when one can be read: the notice then names the server.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kRedoFile8030, 0) != 0 || name.find("_tmp") != std::string::npos) continue;
        const RedoLogProbe file = ProbeRedoLogHeader(it->path().string());
        if (!file.creator.empty()) probe.creator = file.creator;
    }
    return probe;
}

std::string RedoFormatNotice(const RedoLogProbe& probe) {
    std::string what;
    switch (probe.format) {
    case RedoLogFormat::Readable:
    case RedoLogFormat::None: return {};
    case RedoLogFormat::Empty: what = "empty or without log blocks"; break;
    case RedoLogFormat::Foreign: what = "not an InnoDB redo log"; break;
    case RedoLogFormat::MySql80: what = "a MySQL 8.0 redo log"; break;
    case RedoLogFormat::MySql8030: what = "the redo log of MySQL 8.0.30 or later"; break;
    case RedoLogFormat::MariaDb105: what = "a MariaDB 10.5 or later redo log"; break;
    case RedoLogFormat::Encrypted: what = "an encrypted redo log"; break;
    }
    std::string line = fs::path(probe.path).filename().string() + ": " + what;
    if (!probe.creator.empty()) line += " (written by " + probe.creator + ")";
    return line + ", whose format this program does not read; no redo log is scanned";
}

}  // namespace velquor
