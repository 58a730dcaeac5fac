/*
 * Searches folders for matching files on a worker thread and hands the results over through the
 * shared FindSearchState. Run takes one of two modes from the state's flags, which must be set
 * before Start: with subfolders, WalkFolders first gathers the whole folder list and
 * FindFilesInFolder then goes through it; otherwise one folder is read. Records are added under
 * the state's lock, while the stop flag is an atomic read along the way. The state is held by
 * reference and must outlive the thread.
 */
#include "ui/FindThread.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fnmatch.h>

namespace velquor {

namespace {
// The entries of a folder in name order (the order the walk lists them in); false when it cannot be listed.
bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    // The names include "." and "..", which callers have to pass over.
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return true;
}

bool Hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Seconds from 1970 of 30 December 1899, the zero date.
constexpr std::int64_t kZeroDate = -2209161600LL;
}  // namespace

FindThread::FindThread(FindSearchState& state, std::string folder, MessageTarget* notify)
    : m_strFolder(std::move(folder)), m_hNotifyWnd(notify), m_state(state) {}

// A std::thread destroyed while joinable ends the program, so the destructor waits for Run. It
// does not request a stop; set m_bFindStop first to shorten the wait.
FindThread::~FindThread() { Join(); }

// Call Join before starting again: assigning over a running thread ends the program.
void FindThread::Start() { m_thread = std::thread([this] { Run(); }); }

void FindThread::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void FindThread::Notify(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
    if (m_hNotifyWnd) m_hNotifyWnd->Send(msg, w, l);
}

std::string FindThread::DateText(std::int64_t t) {
    if (t <= kZeroDate) return {};
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return {};
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, "%x", &tm);
    return std::string(buf, n);
}

void FindThread::Run() {
    if (m_state.m_bFindInSubfolders) {
        Notify(WM_FIND_FILE_PROGRESS, 0, -1);
        m_arrFolders.push_back(m_strFolder);
        WalkFolders(m_strFolder);
        // The start folder is in the list, so n is 0 only when a stop emptied it during the walk.
        std::size_t n = m_arrFolders.size();
        for (std::size_t i = 0; i < n; ++i) {
            m_strFolder = m_arrFolders[i];
            FindFilesInFolder(m_strFolder);
            // The first value is 1 with the last folder. Three folders send (0, 0), (0, 1) and (1,
            // 2).
            Notify(WM_FIND_FILE_PROGRESS, i + 1 >= n ? 1 : 0, static_cast<std::intptr_t>(i));
            if (m_state.m_bFindStop) break;
        }
        if (n == 0) {
            FindFilesInFolder(m_strFolder);
            Notify(WM_FIND_FILE_PROGRESS, 0, 0);
        }
    } else if (m_state.m_bFindInFolder) {
        FindFilesInFolder(m_strFolder);
        Notify(WM_FIND_FILE_PROGRESS, 0, 0);
    }
    Notify(WM_FIND_FILE_DONE, 0, 0);
    // Set after the done message, so clear the flag for another search after Join, not before.
    m_state.m_bFindStop = 1;
}

void FindThread::WalkFolders(const std::string& folder) {
    std::vector<std::string> names;
    if (!ListFolder(folder, names)) return;
    for (const std::string& name : names) {
        if (m_state.m_bFindStop) {
            m_arrFolders.clear();
            return;
        }
        std::string path = folder + "/" + name;
        struct stat st;
        // Links are not followed: a link to a parent would walk for ever.
        if (name != "." && name != ".." && !Hidden(name) && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // A folder is added before its subfolders, giving an order such as a, a/b, c.
            m_arrFolders.push_back(path);
            WalkFolders(path);
            // The nested walk returns nothing, so the flag tells whether it was cut short.
            if (m_state.m_bFindStop) {
                m_arrFolders.clear();
                return;
            }
        }
        Notify(WM_FIND_FOLDER_STEP, 2, 0);
    }
}

void FindThread::FindFilesInFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (!ListFolder(folder, names)) return;
    for (const std::string& name : names) {
        // Case counts here: "a.LDF" does not match. Without FNM_PERIOD the star also matches a
        // leading dot, hence the Hidden test below.
        if (::fnmatch("*.ldf", name.c_str(), 0) != 0) continue;
        if (m_state.m_bFindStop) {
            std::lock_guard<std::mutex> lock(m_state.m_lock);
            m_state.m_arrFileProps.clear();
            return;
        }
        if (Hidden(name)) continue;
        std::string path = folder + "/" + name;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) continue;
        StructFileProperty p;
        p.m_strPath = path;
        // Whole division rounds down: 1535 bytes give "1", 1023 give "0".
        p.m_strSizeKB = S_ISDIR(st.st_mode) ? "0" : std::to_string(static_cast<std::uint64_t>(st.st_size) / 1024);
        p.m_strModified = DateText(st.st_mtime);
        // Linux keeps no creation time in stat; the status change time stands in for it.
        p.m_strCreated = DateText(st.st_ctime);
        p.m_strAccessed = DateText(st.st_atime);
        // Locked just for the append, so a reader never waits for the disk.
        std::lock_guard<std::mutex> lock(m_state.m_lock);
        m_state.m_arrFileProps.push_back(std::move(p));
    }
}

}  // namespace velquor
