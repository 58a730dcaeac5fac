// One copy of the program per user. Two things stand for the first copy, both in the user's runtime folder
// ($XDG_RUNTIME_DIR, else the per-user settings folder):
// - a lock file, taken at once when the program starts and held for its whole life, so that two copies started
//   at the same moment cannot both go on;
// - a local socket on which the first copy listens once its main window is up. A later copy that reaches it
//   asks the first one to come to the front (its open dialog when it has one) and ends without a word.
#pragma once
#include <wx/string.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class wxSingleInstanceChecker;
class wxWindow;

namespace velquor {

class CInstanceChecker {
public:
    // `folder` empty: the user's runtime folder.
    explicit CInstanceChecker(std::filesystem::path folder = {});
    ~CInstanceChecker();
    CInstanceChecker(const CInstanceChecker&) = delete;
    CInstanceChecker& operator=(const CInstanceChecker&) = delete;

    // "CInstanceChecker_MMF_" and the application's name: the name of the first copy's socket.
    static std::string GetMappingName();
    static std::filesystem::path DefaultFolder();

    // True when a first copy answers on its socket.
    bool FindFirstInstance();
    // Asks the first copy found to come to the front; true when it took the request.
    bool BringFirstInstanceToFront();
    // Takes the lock of the first copy; false when another copy holds it (or it cannot be made).
    bool TakeLock();
    // Publishes this copy: listens on the socket and raises `window` (or its open modal dialog) when a later
    // copy asks. False when a first copy answers already or the socket cannot be made.
    bool RecordMainWindow(wxWindow* window);
    // What a request of a later copy does (tests watch it); the default raises the recorded window.
    void SetRaiseHandler(std::function<void()> handler) { m_raise = std::move(handler); }

    const std::filesystem::path& Folder() const { return m_folder; }
    std::filesystem::path SocketPath() const;

private:
    void Serve();
    int ConnectToFirst() const;

    std::filesystem::path m_folder;
    int m_nFoundSocket = -1;  // the connection to a first copy found
    int m_nListenSocket = -1;
    std::unique_ptr<wxSingleInstanceChecker> m_lock;
    std::thread m_server;
    std::atomic<bool> m_bStopping{false};
    std::function<void()> m_raise;
};

// Brings a top-level window to the front: restored when minimised, and its open modal dialog raised over it.
void BringWindowToFront(wxWindow* window);

}  // namespace velquor
