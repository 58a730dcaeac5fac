// The online updater: whether the update server offers a newer version than the installed one, and the
// download of its installer with progress, cancel, a size limit and a detached signature.
//
// Settings (the product key of the settings store): "Version" and "ExeName", written by the installer;
// "UpdateServer", the HTTPS address of the update server (the version file and the installer lie below its
// "/upgrade/" folder; no address means no connection); "UpdateKey", the Ed25519 public key (64 hexadecimal
// digits) that the installer's signature "<installer>.sig" must verify against.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace velquor {

class SettingsStore;

// The statuses of the check.
enum UpdateKind : int {
    kUpdateMalformed = 0,
    kUpdateMinor = 1,
    kUpdateMajor = 2,
    kUpdateMinorWithSecondLine = 3,
    kUpdateNoConnection = 4,
    kUpdateNotReachable = 5,
    kUpdateUnreadable = 6,
    kUpdateTransferFailed = 7,  // a download's result only
    kUpdateNoInstalledVersion = 8,
    kUpdateUpToDate = 9,
};

// What the download changes in the wizard (its texts 1289, 1291 and 1292, its progress bar and its button 2).
// Called on the download thread; the wizard hands each call to its own thread.
class IUpdateWizardView {
public:
    virtual ~IUpdateWizardView() = default;
    virtual void EnableCancel(bool enable) = 0;
    virtual void SetCancelLabel(const std::string& label) = 0;
    virtual void SetProgressRange(std::uint32_t upper, int step) = 0;
    virtual void SetProgressPos(std::uint32_t pos) = 0;
    virtual void SetText(int controlId, const std::string& text) = 0;
};

class CAutoUpdater {
public:
    static constexpr std::size_t kMaxText = 259;
    static constexpr std::size_t kVersionFileLimit = 4096;
    static constexpr std::uint64_t kInstallerLimit = 256ull << 20;

    explicit CAutoUpdater(SettingsStore* store = nullptr);  // null: the process's settings
    virtual ~CAutoUpdater();

    SettingsStore& Store() const { return *m_store; }
    void SetStore(SettingsStore* store);

    // The update base address: "UpdateServer" and "/upgrade/"; empty when no server is set.
    std::string UpdateBaseAddress() const;
    int CheckForUpdate(const std::string& baseAddress);
    // The status of the server's version file against the installed version (m_szNewVersion, m_szAltVersion and
    // m_szNewNotes set from its lines).
    int ReadVersionFile(const std::string& body, const std::string& installed);
    std::string GetProductKeyPath() const;
    std::string GetInstalledVersion(const std::string& keyPath) const;
    // Compares the server's version with the installed one: 2 major, 1 minor, 0 equal, -1 older,
    // -21 / -22 the server's / the installed text malformed.
    static int CompareVersions(const std::string& server, const std::string& installed);
    static bool IsAllDigits(const std::string& text);
    bool IsInternetConnected(const std::string& baseAddress) const;

    // Runs on the download thread: the installer into the private work folder, then its signature file.
    // 0 saved (or cancelled), 4 no connection, 5 nothing to fetch, 7 the transfer failed.
    int DownloadUpdate(const std::string& baseAddress, IUpdateWizardView* wizard);
    // Starts the download thread (the wizard's timer does): clears the cancel flag, sets the busy flag, runs
    // the download and tells the user its outcome in the program's message box unless cancelled.
    void StartUpdateThread(IUpdateWizardView* wizard);
    // Waits for a download thread still running (after its cancel flag was set).
    void JoinUpdateThread();

    // True when the downloaded installer's signature verifies against "UpdateKey".
    bool VerifyInstaller(const std::string& path) const;

    // The label of the download's progress, as the wizard shows it after each chunk.
    static std::string ProgressLabel(std::uint32_t count, std::uint32_t length, std::uint32_t elapsedSeconds);

    std::string m_szExeName;
    std::string m_strProductKey;
    std::string m_szNewVersion;
    std::string m_szAltVersion;
    std::string m_szNewNotes;
    std::uint32_t m_dwInstallerSize = 0;

private:
    bool ReadExeName();

    SettingsStore* m_store;
    std::mutex m_threadLock;
    std::thread m_thread;
};

// The one updater of the program, made on first use.
CAutoUpdater& TheAutoUpdater();

// The product key's 32-bit twin, read where the product key lacks a value.
inline constexpr const char* kProductKeyTwin = "SOFTWARE\\WOW6432Node\\Tarnwick\\Velquor";

}  // namespace velquor
