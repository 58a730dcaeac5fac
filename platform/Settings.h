// The settings store: INI files in place of the registry. A section is a key path as the registry would
// name it ("SOFTWARE\Tarnwick\Velquor"), an entry is a value name. Two files: the machine-wide one (named by
// VELQUOR_SETTINGS, else "velquor.ini" beside the program) and the per-user one under
// $XDG_CONFIG_HOME/velquor/ (~/.config/velquor/ when XDG_CONFIG_HOME is unset).
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace velquor {

class IniFile {
public:
    bool Load(const std::filesystem::path& path);  // false when the file cannot be read (the store stays empty)
    bool Save(const std::filesystem::path& path) const;
    std::optional<std::string> Get(const std::string& section, const std::string& name) const;
    void Set(const std::string& section, const std::string& name, const std::string& value);
    bool Remove(const std::string& section, const std::string& name);

private:
    // Sections and names compare without case, as registry keys and value names do.
    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::map<std::string, std::map<std::string, std::string, NoCase>, NoCase> m_sections;
};

enum class SettingsScope { Machine, User };

class SettingsStore {
public:
    SettingsStore();  // the files of the environment
    SettingsStore(std::filesystem::path machineFile, std::filesystem::path userFile);

    // The per-user value when there is one, else the machine-wide one.
    std::optional<std::string> Get(const std::string& keyPath, const std::string& valueName) const;
    std::optional<std::string> Get(SettingsScope scope, const std::string& keyPath, const std::string& valueName) const;
    std::string GetOr(const std::string& keyPath, const std::string& valueName, const std::string& fallback) const;
    bool Set(SettingsScope scope, const std::string& keyPath, const std::string& valueName, const std::string& value);

    const std::filesystem::path& MachineFile() const { return m_machinePath; }
    const std::filesystem::path& UserFile() const { return m_userPath; }

    static std::filesystem::path DefaultMachineFile();
    static std::filesystem::path DefaultUserFile();

private:
    std::filesystem::path m_machinePath, m_userPath;
    IniFile m_machine, m_user;
};

// The process's store, made on first use from the environment.
SettingsStore& Settings();

// The product's own key path.
inline constexpr const char* kProductKey = "SOFTWARE\\Tarnwick\\Velquor";

}  // namespace velquor
