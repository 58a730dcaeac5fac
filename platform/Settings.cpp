/*
 * Reads and writes INI text and looks settings up in two such files. Load fills a two-level map of
 * sections and entries; Get, Set and Remove work on that map, and Save writes all of it back. A
 * store loads both files once, when it is made; a lookup asks the user's file first, and a change
 * goes into the map and then straight to disk. Later edits of the files by others are not seen by
 * a running store.
 */
#include "platform/Settings.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Text.h"

namespace velquor {
namespace fs = std::filesystem;

// Names that differ only in case are one key, so "[Main]" and "[main]" fill the same section, kept
// under the spelling met first.
bool IniFile::NoCase::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

bool IniFile::Load(const fs::path& path) {
    // Cleared before the open, so a failed Load leaves no old entries behind.
    m_sections.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line, section;
    while (std::getline(in, line)) {
        // Trim also takes off the carriage return that Windows line ends leave.
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        // A lone "[" fails the second test, so t has at least two characters and size() - 2 cannot
        // wrap.
        if (t.front() == '[' && t.back() == ']') {
            section = t.substr(1, t.size() - 2);
            // Makes the section even when no entry follows, so Save writes it again.
            m_sections[section];
            continue;
        }
        // The first '=' splits: "a=b=c" is the name "a" with the value "b=c". A repeated name
        // takes the last value.
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        m_sections[section][Trim(t.substr(0, eq))] = Trim(t.substr(eq + 1));
    }
    return true;
}

// Comments and the order of the loaded file are lost: the map holds neither, and sections and
// names come out sorted.
bool IniFile::Save(const fs::path& path) const {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    // Write beside the file and rename, so a crash never leaves half a settings file.
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        for (const auto& [section, values] : m_sections) {
            out << '[' << section << "]\n";
            for (const auto& [name, value] : values) out << name << '=' << value << '\n';
            out << '\n';
        }
        // The flush brings a write error, such as a full disk, to light before the old file is
        // replaced; the end of the block closes the file ahead of the rename.
        if (!out.flush()) return false;
    }
    fs::rename(tmp, path, ec);
    return !ec;
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& name) const {
    auto s = m_sections.find(section);
    if (s == m_sections.end()) return std::nullopt;
    auto v = s->second.find(name);
    if (v == s->second.end()) return std::nullopt;
    return v->second;
}

void IniFile::Set(const std::string& section, const std::string& name, const std::string& value) {
    m_sections[section][name] = value;
}

bool IniFile::Remove(const std::string& section, const std::string& name) {
    auto s = m_sections.find(section);
    return s != m_sections.end() && s->second.erase(name) > 0;
}

fs::path SettingsStore::DefaultMachineFile() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("VELQUOR_SETTINGS"); env && *env) return env;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "velquor.ini";
    return exe.parent_path() / "velquor.ini";
}

fs::path SettingsStore::DefaultUserFile() {
    fs::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".config";
    } else {
        base = fs::temp_directory_path();
    }
    return base / "velquor" / "velquor.ini";
}

SettingsStore::SettingsStore() : SettingsStore(DefaultMachineFile(), DefaultUserFile()) {}

// The parameters are moved from by now, so the loads use the members. A file that cannot be read
// simply counts as empty.
SettingsStore::SettingsStore(fs::path machineFile, fs::path userFile)
    : m_machinePath(std::move(machineFile)), m_userPath(std::move(userFile)) {
    m_machine.Load(m_machinePath);
    m_user.Load(m_userPath);
}

std::optional<std::string> SettingsStore::Get(const std::string& keyPath, const std::string& valueName) const {
    // An entry that exists with an empty value still hides the machine-wide one.
    if (auto v = m_user.Get(keyPath, valueName)) return v;
    return m_machine.Get(keyPath, valueName);
}

std::optional<std::string> SettingsStore::Get(SettingsScope scope, const std::string& keyPath,
                                              const std::string& valueName) const {
    return (scope == SettingsScope::User ? m_user : m_machine).Get(keyPath, valueName);
}

std::string SettingsStore::GetOr(const std::string& keyPath, const std::string& valueName,
                                 const std::string& fallback) const {
    auto v = Get(keyPath, valueName);
    return v ? *v : fallback;
}

// On false the new value is not in the file, but this store already returns it.
bool SettingsStore::Set(SettingsScope scope, const std::string& keyPath, const std::string& valueName,
                        const std::string& value) {
    IniFile& file = scope == SettingsScope::User ? m_user : m_machine;
    file.Set(keyPath, valueName, value);
    return file.Save(scope == SettingsScope::User ? m_userPath : m_machinePath);
}

SettingsStore& Settings() {
    static SettingsStore store;
    return store;
}

}  // namespace velquor
