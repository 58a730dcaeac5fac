/*
 * Makes a private temporary folder, hands out paths in it and deletes its tree when the owning
 * object ends. An empty path stands for "no folder" throughout: after a failed creation or after
 * Remove, Child gives nothing and a further Remove does nothing.
 */
#include "platform/WorkFolder.h"

#include <stdlib.h>

#include <cstdlib>
#include <vector>

namespace velquor {
namespace fs = std::filesystem;

static fs::path Canonical(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
    // When links cannot be resolved, the path is still made absolute and its dots are taken out by
    // text alone.
    return ec ? fs::absolute(p).lexically_normal() : c;
}

bool PathIsInside(const fs::path& inner, const fs::path& outer) {
    if (outer.empty()) return false;
    fs::path a = Canonical(inner), b = Canonical(outer);
    auto ai = a.begin();
    // Compares whole components, so "/data/x" is inside "/data" but "/database" is not.
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;  // a trailing separator
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

static fs::path MakeTemp(const fs::path& base) {
    std::string pattern = (base / "velquor-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return {};
    return fs::path(buf.data());
}

WorkFolder::WorkFolder(const fs::path& mustStayOutside) {
    fs::path base = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t && *t) base = t;
    if (!mustStayOutside.empty() && PathIsInside(base, mustStayOutside)) base = "/tmp";
    // Tests again because base may have changed; if /tmp is inside too, no folder is made.
    if (!mustStayOutside.empty() && PathIsInside(base, mustStayOutside)) return;
    m_path = MakeTemp(base);
}

WorkFolder::~WorkFolder() { Remove(); }

std::optional<fs::path> WorkFolder::Child(const std::string& fileName) const {
    // A "/" could lead elsewhere, and an absolute name would replace m_path altogether; a null
    // byte would cut the name short in system calls.
    if (m_path.empty() || fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find('/') != std::string::npos || fileName.find('\0') != std::string::npos)
        return std::nullopt;
    return m_path / fileName;
}

void WorkFolder::Remove() {
    if (m_path.empty()) return;
    std::error_code ec;
    // remove_all does not follow symbolic links: a link inside is removed, its target is left alone.
    fs::remove_all(m_path, ec);
    m_path.clear();
}

WorkFolder& ProcessWorkFolder() {
    static WorkFolder folder;
    return folder;
}

}  // namespace velquor
