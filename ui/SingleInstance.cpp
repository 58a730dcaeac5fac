/*
 * Keeps the program to one running copy by means of a lock file and a local stream socket in the
 * same folder. The first copy takes the lock, then binds the socket in RecordMainWindow, whose
 * thread runs Serve until the destructor sets m_bStopping. A later copy calls FindFirstInstance
 * and, on that same connection, BringFirstInstanceToFront. Serve does not touch a window itself:
 * it queues m_raise for the UI thread.
 */
#include "ui/SingleInstance.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/snglinst.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/Settings.h"

namespace velquor {

namespace {
constexpr const char* kLockName = "CSingleInstanceApp7";
// The array's size counts the closing zero: sizeof gives 7, and the 6 bytes before it are what
// travels.
constexpr const char kRaise[] = "raise\n";

bool WaitFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int r;
    // A signal restarts the wait with the full time, so it can last longer than `ms`.
    do r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & events);
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    // At least one zero byte must remain after the path; with Linux's 108-byte sun_path, 107 bytes
    // is the longest accepted.
    if (s.empty() || s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.data(), s.size());
    return true;
}
}  // namespace

void BringWindowToFront(wxWindow* window) {
    auto* top = wxDynamicCast(window, wxTopLevelWindow);
    if (!top) return;
    if (top->IsIconized()) top->Iconize(false);
    top->Show();
    top->Raise();
    // The last active pop-up: a modal dialog the first copy shows (the Select dialog at start-up).
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dlg = wxDynamicCast(w, wxDialog);
        if (dlg && dlg->IsModal() && dlg->IsShown()) {
            dlg->Raise();
            dlg->SetFocus();
            return;
        }
    }
    top->SetFocus();
}

CInstanceChecker::CInstanceChecker(std::filesystem::path folder) : m_folder(std::move(folder)) {
    if (m_folder.empty()) m_folder = DefaultFolder();
}

CInstanceChecker::~CInstanceChecker() {
    // The thread must end before its socket is closed, or it could poll a descriptor number
    // already given to something else. An idle Serve sees the flag within about 200 ms; a silent
    // peer can add a second.
    m_bStopping = true;
    if (m_server.joinable()) m_server.join();
    // Only a copy that bound the socket removes its file; one that merely found another copy must
    // leave it.
    if (m_nListenSocket >= 0) {
        ::close(m_nListenSocket);
        std::error_code ec;
        std::filesystem::remove(SocketPath(), ec);
    }
    if (m_nFoundSocket >= 0) ::close(m_nFoundSocket);
}

std::string CInstanceChecker::GetMappingName() {
    wxString name = wxTheApp ? wxTheApp->GetAppName() : wxString("Velquor");
    if (name.empty()) name = "Velquor";
    return "CInstanceChecker_MMF_" + std::string(name.utf8_str());
}

std::filesystem::path CInstanceChecker::DefaultFolder() {
    std::error_code ec;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/' && std::filesystem::is_directory(run, ec))
        return run;
    // No runtime folder: the per-user settings folder, private to the user.
    std::filesystem::path folder = SettingsStore::DefaultUserFile().parent_path();
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

std::filesystem::path CInstanceChecker::SocketPath() const { return m_folder / (GetMappingName() + ".sock"); }

int CInstanceChecker::ConnectToFirst() const {
    sockaddr_un addr;
    if (!FillAddress(SocketPath(), addr)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A missing file and a stale socket nobody listens on both fail here, so both mean that there
    // is no first copy.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool CInstanceChecker::FindFirstInstance() {
    if (m_nFoundSocket >= 0) ::close(m_nFoundSocket);
    m_nFoundSocket = ConnectToFirst();
    return m_nFoundSocket >= 0;
}

bool CInstanceChecker::BringFirstInstanceToFront() {
    if (m_nFoundSocket < 0) return false;
    // MSG_NOSIGNAL turns a peer that has gone into a failed send; otherwise SIGPIPE could end this
    // copy.
    bool ok = ::send(m_nFoundSocket, kRaise, sizeof kRaise - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kRaise - 1);
    char answer = 0;
    // A first copy in its last moments may not answer; this copy ends all the same.
    ok = ok && WaitFor(m_nFoundSocket, POLLIN, 3000) && ::recv(m_nFoundSocket, &answer, 1, 0) == 1 && answer == '1';
    ::close(m_nFoundSocket);
    // A connection serves one request, whatever its outcome: another needs FindFirstInstance
    // again.
    m_nFoundSocket = -1;
    return ok;
}

bool CInstanceChecker::TakeLock() {
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    m_lock = std::make_unique<wxSingleInstanceChecker>();
    if (!m_lock->Create(wxString::FromUTF8(std::string(kLockName) + ".lock"), wxString(m_folder.native())) ||
        m_lock->IsAnotherRunning()) {
        // m_lock stays set only while this copy holds the lock, so this object must live as long
        // as the lock is needed.
        m_lock.reset();
        return false;
    }
    return true;
}

bool CInstanceChecker::RecordMainWindow(wxWindow* window) {
    if (FindFirstInstance()) {
        ::close(m_nFoundSocket);
        m_nFoundSocket = -1;
        return false;
    }
    if (m_nListenSocket >= 0) return true;
    sockaddr_un addr;
    std::filesystem::path path = SocketPath();
    if (!FillAddress(path, addr)) return false;
    // Nobody answers there: a socket left by a copy that ended without cleaning up.
    struct stat st;
    // lstat does not follow a symbolic link, so a link is refused below like any other file that
    // is not a socket.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return false;
        ::unlink(path.c_str());
    }
    // Non-blocking, because a client may vanish between poll and accept4; a blocking accept would
    // then keep Serve from seeing m_bStopping.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // The socket file is private from the moment bind makes it. The mask belongs to the whole
    // process, hence the prompt restore.
    mode_t old = ::umask(0077);
    bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 4) != 0) {
        ::close(fd);
        return false;
    }
    m_nListenSocket = fd;
    if (!m_raise) {
        // The window may be destroyed while a request is still queued; the weak reference then
        // reads as null and nothing is raised.
        wxWeakRef<wxWindow> ref(window);
        m_raise = [ref] {
            if (ref) BringWindowToFront(ref.get());
        };
    }
    // Started last, since Serve reads m_nListenSocket and m_raise without a lock; a raise handler
    // has to be set before this point.
    m_server = std::thread([this] { Serve(); });
    return true;
}

void CInstanceChecker::Serve() {
    while (!m_bStopping) {
        if (!WaitFor(m_nListenSocket, POLLIN, 200)) continue;
        int peer = ::accept4(m_nListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        // Only another copy of this user's program can reach the socket (the folder and the socket are private);
        // its one request is "raise".
        char buf[sizeof kRaise] = {};
        ssize_t got = 0;
        if (WaitFor(peer, POLLIN, 1000)) got = ::recv(peer, buf, sizeof buf - 1, 0);
        // A probe that connects and closes without sending gives 0 here, not 6, and is dropped
        // without an answer.
        if (got == static_cast<ssize_t>(sizeof kRaise - 1) && std::memcmp(buf, kRaise, got) == 0) {
            if (wxTheApp && m_raise) wxTheApp->CallAfter(m_raise);
            ::send(peer, "1", 1, MSG_NOSIGNAL);
        }
        ::close(peer);
    }
}

}  // namespace velquor
