/*
 * Finds out whether the update server has a newer version and fetches its installer.
 * CheckForUpdate takes the installed version and the program name from the settings store, gets a
 * small text file and lets ReadVersionFile turn it into a kUpdate result. StartUpdateThread runs
 * DownloadUpdate on a worker thread, which reports to the wizard through IUpdateWizardView and
 * then shows the outcome in a message box. The threads share m_bUpdateCancel, polled by the
 * download, and m_bUpdateBusy, cleared once the installer is ready. VerifyInstaller checks a file
 * against the signature beside it.
 */
#include "update/AutoUpdater.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cctype>
#include <limits>
#include <memory>
#include <vector>

#include "app/Dialogs.h"
#include "app/VelquorApp.h"
#include "platform/Http.h"
#include "platform/Settings.h"
#include "platform/Signature.h"
#include "platform/Text.h"
#include "platform/WorkFolder.h"

namespace velquor {

namespace {

constexpr const char* kServerValue = "UpdateServer";
constexpr const char* kKeyValue = "UpdateKey";

std::string Cut(std::string s, std::size_t n = CAutoUpdater::kMaxText) {
    if (s.size() > n) s.resize(n);
    return s;
}

// The lines of the version file as text mode reads them: CR LF and LF end a line; the last line may lack one.
std::vector<std::string> Lines(const std::string& body) {
    std::vector<std::string> lines;
    // Text after a NUL byte is dropped; without one, find gives npos and the whole body is kept.
    std::string text = body.substr(0, body.find('\0'));
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (nl == std::string::npos) break;
        // A newline at the very end leaves at equal to the size, so it adds no empty last line.
        at = nl + 1;
    }
    return lines;
}

// The version's fields, most significant first; false when malformed (no field, a non-digit, a fifth field).
bool SplitVersion(const std::string& text, std::uint64_t (&fields)[4]) {
    int n = 0;
    std::size_t at = 0;
    for (auto& f : fields) f = 0;
    while (at <= text.size()) {
        std::size_t dot = text.find('.', at);
        std::string field = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        // Empty fields are skipped and take no place: "1..2" reads as 1, 2, 0, 0.
        if (!field.empty()) {
            if (!CAutoUpdater::IsAllDigits(field) || n == 4) return false;
            std::uint64_t v = 0;
            for (char c : field) {
                // Stops before v * 10 + 9 could overflow and holds the field at the maximum, so an
                // overlong number still compares as very large instead of wrapping to a small one.
                if (v > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) v = std::numeric_limits<std::uint64_t>::max();
                else v = v * 10 + static_cast<std::uint64_t>(c - '0');
            }
            fields[n++] = v;
        }
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return n > 0;
}

// A name that may stand in an address and a file name: letters, digits, '.', '_' and '-', not led by a dot.
bool SafeName(const std::string& name) {
    if (name.empty() || name.size() > 129 || name[0] == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

std::string Ffs(std::uint64_t n) { return CVelquorApp::FormatFileSize(static_cast<std::int64_t>(n)); }

}  // namespace

// A null store stands for the program's own Settings(), so m_store is never null; SetStore keeps
// the same rule.
CAutoUpdater::CAutoUpdater(SettingsStore* store) : m_store(store ? store : &Settings()) {}

CAutoUpdater::~CAutoUpdater() {
    TheApp().m_bUpdateCancel = 1;
    // Destroying a std::thread that is still joinable would terminate the process, so it has to be
    // detached or joined first.
    std::lock_guard<std::mutex> lock(m_threadLock);
    // A download still showing its message box waits for a UI that is gone: let it end with the process.
    if (m_thread.joinable()) m_thread.detach();
}

void CAutoUpdater::SetStore(SettingsStore* store) { m_store = store ? store : &Settings(); }

CAutoUpdater& TheAutoUpdater() {
    static CAutoUpdater updater;
    return updater;
}

std::string CAutoUpdater::UpdateBaseAddress() const {
    std::string server = m_store->GetOr(kProductKey, kServerValue, "");
    while (!server.empty() && server.back() == '/') server.pop_back();
    // No server gives an empty address, which IsInternetConnected turns down. Otherwise "host//"
    // and "host" both become "host/upgrade/".
    if (server.empty()) return {};
    return server + "/upgrade/";
}

bool CAutoUpdater::IsAllDigits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

int CAutoUpdater::CompareVersions(const std::string& server, const std::string& installed) {
    std::uint64_t s[4], i[4];
    // The two negative codes mark an unreadable server or installed version. ReadVersionFile maps
    // both to kUpdateMalformed.
    if (!SplitVersion(server, s)) return -21;
    if (!SplitVersion(installed, i)) return -22;
    // A newer first field is a major update (2), a newer later field a minor one (1), and anything
    // older gives -1. Against an installed 1.2.9, server version 2.0 gives 2 and 1.3 gives 1;
    // missing fields count as 0, so 1.2 equals 1.2.0.0.
    if (s[0] != i[0]) return s[0] > i[0] ? 2 : -1;
    for (int k = 1; k < 4; ++k)
        if (s[k] != i[k]) return s[k] > i[k] ? 1 : -1;
    return 0;
}

std::string CAutoUpdater::GetProductKeyPath() const {
    // The product key "opens" when the installer wrote anything there.
    for (const char* v : {"Version", "ExeName", "CheckUpdate"})
        if (m_store->Get(kProductKey, v)) return kProductKey;
    return kProductKeyTwin;
}

std::string CAutoUpdater::GetInstalledVersion(const std::string& keyPath) const {
    auto v = m_store->Get(keyPath, "Version");
    if (!v) v = m_store->Get(kProductKeyTwin, "Version");
    // An overlong value is treated like a missing one, and CheckForUpdate then reports
    // kUpdateNoInstalledVersion.
    if (!v || v->size() > kMaxText) return {};
    return *v;
}

bool CAutoUpdater::IsInternetConnected(const std::string& baseAddress) const {
    // Decides from the address alone: an empty one, or one that HttpAddressAllowed refuses, counts
    // as no connection.
    return !baseAddress.empty() && HttpAddressAllowed(baseAddress);
}

bool CAutoUpdater::ReadExeName() {
    // Cleared first, so a failed read cannot leave the name of an earlier call in use.
    m_szExeName.clear();
    auto v = m_store->Get(kProductKey, "ExeName");
    // The twin is asked only when the value is absent; a value that SafeName rejects is not
    // replaced by the twin's.
    if (!v) v = m_store->Get(kProductKeyTwin, "ExeName");
    // The name goes into an address and a file name: anything but a plain name is no name.
    if (v && SafeName(*v)) m_szExeName = *v;
    return !m_szExeName.empty();
}

int CAutoUpdater::CheckForUpdate(const std::string& baseAddress) {
    if (!IsInternetConnected(baseAddress)) return kUpdateNoConnection;
    m_strProductKey = GetProductKeyPath();
    std::string installed = GetInstalledVersion(m_strProductKey);
    if (installed.empty()) return kUpdateNoInstalledVersion;
    if (!ReadExeName()) return kUpdateNotReachable;
    // For the name "App" this asks for "App/App.txt" below the base address; DownloadUpdate builds
    // its address the same way with ".exe".
    std::string url = baseAddress + m_szExeName + "/" + m_szExeName + ".txt";

    std::string body;
    HttpResult got = HttpGet(url, body, kVersionFileLimit, true);
    if (got.failure == HttpFailure::NoConnection) return kUpdateNoConnection;
    // A body that broke off after a good answer could not be read; anything else could not be opened.
    if (got.failure == HttpFailure::Transfer && got.status >= 200 && got.status <= 299) return kUpdateUnreadable;
    if (!got.Ok()) return kUpdateNotReachable;
    return ReadVersionFile(body, installed);
}

int CAutoUpdater::ReadVersionFile(const std::string& body, const std::string& installed) {
    int result = 0;
    std::vector<std::string> lines = Lines(body);
    if (!lines.empty()) {
        const std::string& l1 = lines[0];
        m_szNewVersion = Cut(l1.substr(0, 7));
        result = CompareVersions(m_szNewVersion, installed);
        m_szNewNotes = l1.size() > 8 ? Cut(l1.substr(8)) : std::string();
        if (lines.size() > 1) {
            const std::string& l2 = lines[1];
            std::string v2 = l2.substr(0, 7);
            int r2 = CompareVersions(v2, installed);
            m_szAltVersion = Cut(v2);
            result = result == 1 ? 3 : r2;
            if (r2 == 1 || r2 == -1) {
                m_szNewVersion = m_szAltVersion;
                m_szNewNotes = l2.size() > 8 ? Cut(l2.substr(8)) : std::string();
            }
        }
    }
    switch (result) {
    case 0:
    case -1: return kUpdateUpToDate;
    case 1: return kUpdateMinor;
    case 2: return kUpdateMajor;
    case 3: return kUpdateMinorWithSecondLine;
    default: return kUpdateMalformed;
    }
}

std::string CAutoUpdater::ProgressLabel(std::uint32_t count, std::uint32_t length, std::uint32_t elapsed) {
    // Avoids a division by zero in the first second.
    std::uint32_t divisor = elapsed ? elapsed : 1;
    std::string progress, rate;
    if (length) {
        progress = Format("%u sec(%s of %s copied)", elapsed, Ffs(count).c_str(), Ffs(length).c_str());
        rate = Ffs(count / divisor) + "/sec";
    } else {
        // Used when the total is unknown: 5242880 bytes in 5 seconds give "1024/sec (5120 Ko in 5
        // sec)".
        progress = Format("%u Ko in %u sec", count / 1024, elapsed);
        rate = std::to_string(count / 1024 / divisor) + "/sec";
    }
    return rate + " (" + progress + ")";
}

int CAutoUpdater::DownloadUpdate(const std::string& baseAddress, IUpdateWizardView* wizard) {
    CVelquorApp& app = TheApp();
    if (!IsInternetConnected(baseAddress)) return kUpdateNoConnection;
    // Cancel is off from here on, so each failing return below has to switch it on again.
    wizard->EnableCancel(false);
    if (!ReadExeName() || app.m_bUpdateCancel) {
        wizard->EnableCancel(true);
        return kUpdateNotReachable;
    }
    std::string url = baseAddress + m_szExeName + "/" + m_szExeName + ".exe";
    m_dwInstallerSize = 0;
    // A size that is missing or above kInstallerLimit leaves 0, meaning unknown: the label then
    // counts in Ko and the bar stays at its start.
    if (auto len = HttpContentLength(url); len && *len <= kInstallerLimit)
        m_dwInstallerSize = static_cast<std::uint32_t>(*len);
    if (app.m_bUpdateCancel) {
        wizard->EnableCancel(true);
        return kUpdateNotReachable;
    }
    wizard->SetProgressRange(m_dwInstallerSize, 4096);
    wizard->SetText(1289, "Please wait process will take few seconds or minutes.");
    wizard->SetText(1292, "Downloading under process...");

    // Into the program's private folder, never a folder others can write to.
    auto path = ProcessWorkFolder().Child(m_szExeName + ".exe");
    // The name must be the installer's path plus ".sig", because VerifyInstaller looks for the
    // signature there.
    auto sigPath = ProcessWorkFolder().Child(m_szExeName + ".exe.sig");
    if (!path || !sigPath || app.m_bUpdateCancel) {
        wizard->EnableCancel(true);
        return kUpdateTransferFailed;
    }
    auto start = std::chrono::steady_clock::now();
    // Set one second back, so the very first chunk is already due for a report.
    auto shown = start - std::chrono::seconds(1);
    std::uint32_t length = m_dwInstallerSize;
    std::uint64_t got = 0;
    // The label and the bar follow the chunks, at most about 25 times a second whatever the size.
    auto report = [&](std::uint64_t count) {
        auto now = std::chrono::steady_clock::now();
        double secs = std::chrono::duration<double>(now - start).count();
        auto elapsed = static_cast<std::uint32_t>(std::lround(secs));
        wizard->SetText(1291, ProgressLabel(static_cast<std::uint32_t>(count), length, elapsed));
        wizard->SetProgressPos(static_cast<std::uint32_t>(std::min<std::uint64_t>(count, length)));
        shown = now;
    };
    HttpResult r = HttpDownload(url, *path, kInstallerLimit, [&](std::uint64_t count) {
        // Kept even when no report is due, since the final report needs the full count.
        got = count;
        if (app.m_bUpdateCancel) return false;
        if (std::chrono::steady_clock::now() - shown >= std::chrono::milliseconds(40)) report(count);
        return true;
    }, &app.m_bUpdateCancel);
    // The last chunk may fall inside the 40 ms pause, so the finished state is reported once more.
    if (r.Ok()) report(got);
    bool cancelled = r.failure == HttpFailure::Cancelled || app.m_bUpdateCancel;
    if (!r.Ok() && !cancelled) {
        // An error page or a broken transfer is no installer: nothing of it is kept.
        std::error_code ec;
        std::filesystem::remove(*path, ec);
        wizard->EnableCancel(true);
        return kUpdateTransferFailed;
    }
    if (!cancelled) {
        std::error_code ec;
        // A signature from an earlier download must not stay beside the new installer if fetching
        // the new one fails.
        std::filesystem::remove(*sigPath, ec);
        HttpDownload(url + ".sig", *sigPath, 1024, {});
    }
    // Only a download that was not cancelled hands over its path and clears the busy flag.
    if (!app.m_bUpdateCancel) {
        wizard->SetProgressPos(m_dwInstallerSize);
        wizard->SetText(1289, "Updates downloaded successfully.");
        wizard->SetText(1292, "Click finish button to install the downloaded updates.");
        wizard->SetCancelLabel("Finish");
        app.m_strSetupPath = path->string();
        app.m_bUpdateBusy = 0;
        wizard->EnableCancel(true);
    }
    // A cancelled download also returns 0, so the caller has to test m_bUpdateCancel before it
    // trusts the result.
    return 0;
}

void CAutoUpdater::StartUpdateThread(IUpdateWizardView* wizard) {
    std::lock_guard<std::mutex> lock(m_threadLock);
    // The earlier thread is waited for before the cancel flag is cleared; otherwise a cancelled
    // download could see the flag at 0 and carry on. Assigning to a joinable thread would also
    // terminate the process.
    if (m_thread.joinable()) m_thread.join();
    CVelquorApp& app = TheApp();
    app.m_bUpdateCancel = 0;
    app.m_bUpdateBusy = 1;
    // Read on the calling thread and captured by value, so the worker keeps the address it started
    // with.
    std::string base = UpdateBaseAddress();
    m_thread = std::thread([this, wizard, base] {
        CVelquorApp& app = TheApp();
        int result = DownloadUpdate(base, wizard);
        // After a cancel no message box appears.
        if (app.m_bUpdateCancel) return;
        const char* text = "\nConnection to server could not be established. Please try later.";
        if (result == 0) text = "\n\nDownload completed.";
        else if (result == kUpdateNotReachable) text = "\nApplication has all latest updates.";
        app.m_dlgMessage.m_strCaption = "Update wizard";
        app.m_dlgMessage.DoModal(text);
    });
}

void CAutoUpdater::JoinUpdateThread() {
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_thread.joinable()) m_thread.join();
}

bool CAutoUpdater::VerifyInstaller(const std::string& path) const {
    std::string key = m_store->GetOr(kProductKey, kKeyValue, "");
    // Without a configured key nothing verifies: the answer is false, not a skipped check.
    if (key.empty() || path.empty()) return false;
    return VerifyFileSignature(path, path + ".sig", key, kInstallerLimit);
}

}  // namespace velquor
