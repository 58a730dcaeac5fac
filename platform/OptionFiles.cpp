/*
 * Flattens an option file and everything it includes into one list of group, name and value
 * entries. Read starts a fresh file count and hands over to ReadOne, which parses line by line and
 * calls itself at an include directive, so included entries land between the options before and
 * after that directive. The stack of files being read and the file count are shared by the whole
 * recursion and bound it. A line that does not parse adds a problem text and reading goes on.
 * Results are appended, so a caller can gather several files in one set.
 */
#include "platform/OptionFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/Text.h"

namespace velquor {
namespace fs = std::filesystem;

namespace {

// Where a comment starts on an option line: the first "#" outside quotes (a backslash inside quotes keeps the
// next character); the line's length when there is none.
std::size_t CommentStart(std::string_view line) {
    char quote = 0;
    bool escape = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if ((c == '\'' || c == '"') && !escape) {
            if (!quote)
                quote = c;
            else if (quote == c)
                quote = 0;
        }
        if (!quote && c == '#') return i;
        // A backslash that is itself escaped does not escape what follows. In "a\"#b" # c the
        // quote at index 3 is escaped, the one at index 6 closes, and the result is 8, the second
        // "#".
        escape = quote && c == '\\' && !escape;
    }
    return line.size();
}

// A value as the server takes it: one pair of matching outer quotes removed, then the escapes.
std::string Unescape(std::string_view v) {
    // The outer pair goes before the escapes are resolved, so quotes that come from escapes
    // survive: "\"a\"" becomes "a" with its quotes. A lone quote character is too short to be a
    // pair and stays.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        char c = v[++i];
        switch (c) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 's': out += ' '; break;
            case '"': out += '"'; break;
            case '\'': out += '\''; break;
            case '\\': out += '\\'; break;
            // An unknown escape keeps its backslash, so C:\data stays as written.
            default:
                out += '\\';
                out += c;
        }
    }
    return out;
}

// The blank after the word is required: it keeps "!includedir x" from passing as "!include", and
// lets the caller cut the word off by its length.
bool StartsWithWord(std::string_view line, std::string_view word) {
    return line.size() > word.size() && line.substr(0, word.size()) == word &&
           (line[word.size()] == ' ' || line[word.size()] == '\t');
}

bool IsRegular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes, bool* truncated) {
    if (truncated) *truncated = false;
    if (path.empty()) return std::nullopt;
    // Without O_NONBLOCK, opening a named pipe that has no writer would hang here, before its type
    // could be checked.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // The type is checked on the open descriptor, so the answer holds for the very file that is
    // read, even if the path was replaced after an earlier check.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // data never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 1048576,
        // 128 full buffers of 8192 fill it exactly; that alone is no truncation, hence the probe
        // below.
        std::size_t room = maxBytes - data.size();
        if (static_cast<std::size_t>(n) > room) {
            data.append(buf, room);
            if (truncated) *truncated = true;
            break;
        }
        data.append(buf, static_cast<std::size_t>(n));
        if (data.size() == maxBytes) {
            // One more byte tells whether the file was longer.
            char extra;
            ssize_t more;
            do more = ::read(fd, &extra, 1);
            while (more < 0 && errno == EINTR);
            if (more > 0 && truncated) *truncated = true;
            break;
        }
    }
    ::close(fd);
    return data;
}

std::string NormalOptionName(std::string_view name) {
    std::string n(TrimView(name));
    std::replace(n.begin(), n.end(), '_', '-');
    // Runs after the replacement, so "loose_max_connections" loses its prefix too and gives
    // "max-connections". Letter case is kept.
    if (n.rfind("loose-", 0) == 0) n.erase(0, 6);
    return n;
}

std::optional<bool> OptionBool(const std::optional<std::string>& value) {
    // No value at all means on, but an empty one, as in "name =", matches neither list and gives
    // nullopt.
    if (!value) return true;
    std::string v = ToLowerAscii(TrimView(*value));
    if (v == "1" || v == "on" || v == "true" || v == "yes") return true;
    if (v == "0" || v == "off" || v == "false" || v == "no") return false;
    return std::nullopt;
}

bool OptionFileReader::Read(const std::string& path, OptionFileSet& set) {
    m_nFiles = 0;
    std::vector<std::string> stack;
    return ReadOne(path, set, 0, stack);
}

bool OptionFileReader::ReadOne(const std::string& path, OptionFileSet& set, int depth, std::vector<std::string>& stack) {
    if (Stopped()) return false;
    std::error_code ec;
    std::string canonical = fs::weakly_canonical(path, ec).string();
    if (ec) canonical = path;
    // Canonical paths expose a loop that goes through a symbolic link or "..". Only files still
    // being read are on the stack, so two sibling includes of the same file are both read.
    if (std::find(stack.begin(), stack.end(), canonical) != stack.end()) {
        set.m_arrProblems.push_back(path + ": includes itself; not read again");
        return false;
    }
    if (m_nFiles >= kMaxOptionFiles) {
        set.m_arrProblems.push_back(path + ": too many option files; not read");
        return false;
    }
    // An include that names a missing file ends here and leaves no problem text.
    if (!IsRegular(path)) return false;
    bool truncated = false;
    std::optional<std::string> data = ReadSmallFile(path, kMaxOptionFileBytes, &truncated);
    if (!data) return false;
    // A cut file is refused whole, since its last line could end in mid-value and still parse.
    if (truncated) {
        set.m_arrProblems.push_back(path + ": larger than " + std::to_string(kMaxOptionFileBytes) + " bytes; not read");
        return false;
    }
    ++m_nFiles;
    set.m_arrFilesRead.push_back(path);
    stack.push_back(canonical);

    const fs::path folder = fs::path(path).parent_path();
    // The map sees the path as written. A result that is still relative is taken from the
    // including file's folder: "extra.cnf" in /etc/mysql/my.cnf becomes /etc/mysql/extra.cnf.
    auto resolve = [&](std::string_view named) {
        std::string p(named);
        if (m_map) p = m_map(p);
        if (!p.empty() && p[0] != '/') p = (folder / p).string();
        return p;
    };

    // Local to this call: an included file starts with no group, and its groups do not change the
    // one in force here.
    std::string group;
    int lineNo = 0;
    std::size_t pos = 0;
    const std::string& text = *data;
    while (pos < text.size() && !Stopped()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line = TrimView(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        ++lineNo;
        auto problem = [&](const std::string& what) {
            set.m_arrProblems.push_back(path + ":" + std::to_string(lineNo) + ": " + what);
        };
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '!') {
            bool dir = StartsWithWord(line, "!includedir");
            if (!dir && !StartsWithWord(line, "!include")) {
                problem("unknown directive");
                continue;
            }
            std::string_view named = TrimView(line.substr(dir ? 11 : 8));
            if (named.empty()) {
                problem("include without a path");
                continue;
            }
            // The first file has depth 0, so with a limit of 10 a file at depth 10 is still read
            // but its own includes are not.
            if (depth + 1 > kMaxIncludeDepth) {
                problem("includes nested too deep; not read");
                continue;
            }
            const std::string target = resolve(named);
            if (!dir) {
                ReadOne(target, set, depth + 1, stack);
                continue;
            }
            std::vector<std::string> files;
            // The error_code forms keep a missing or unreadable folder from throwing; the loop
            // then ends with the names found so far.
            for (fs::directory_iterator it(target, ec), e; !ec && it != e; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cnf") == 0) files.push_back(name);
                if (files.size() > static_cast<std::size_t>(kMaxOptionFiles)) break;
            }
            ec.clear();
            std::sort(files.begin(), files.end());
            for (const std::string& f : files) {
                if (Stopped()) break;
                ReadOne((fs::path(target) / f).string(), set, depth + 1, stack);
            }
            continue;
        }
        if (line[0] == '[') {
            std::size_t close = line.find(']');
            if (close == std::string_view::npos) {
                problem("group without \"]\"");
                continue;
            }
            std::string_view rest = TrimView(line.substr(close + 1));
            if (!rest.empty() && rest[0] != '#' && rest[0] != ';') {
                problem("text after the group name");
                continue;
            }
            group = ToLowerAscii(TrimView(line.substr(1, close - 1)));
            continue;
        }
        if (group.empty()) {
            problem("option outside a group");
            continue;
        }
        std::string_view body = TrimView(line.substr(0, CommentStart(line)));
        if (body.empty()) continue;
        OptionEntry entry;
        entry.m_strGroup = group;
        entry.m_strFile = path;
        entry.m_nLine = lineNo;
        std::size_t eq = body.find('=');
        // With no "=", eq is npos and substr takes the whole body as the name.
        entry.m_strName = NormalOptionName(body.substr(0, eq));
        if (entry.m_strName.empty()) {
            problem("option without a name");
            continue;
        }
        if (eq != std::string_view::npos) entry.m_value = Unescape(TrimView(body.substr(eq + 1)));
        set.m_entries.push_back(std::move(entry));
    }
    // Nothing returns from inside the loop, so this pop matches the push above. A stop also ends
    // here, and the entries gathered so far stay in the set.
    stack.pop_back();
    return true;
}

}  // namespace velquor
