// A background search of one folder, or of a folder and all its subfolders, for "*.ldf" files: each file found
// becomes a StructFileProperty, and the search reports its progress to a window with three messages. The
// program keeps it available for a window that wants it; no window of the program starts one.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Messages.h"

namespace velquor {

constexpr std::uint32_t WM_FIND_FILE_PROGRESS = WM_USER + 108;
constexpr std::uint32_t WM_FIND_FILE_DONE = WM_USER + 109;
constexpr std::uint32_t WM_FIND_FOLDER_STEP = WM_USER + 115;

struct StructFileProperty {
    std::string m_strPath;      // the folder, "/" and the file name
    std::string m_strSizeKB;    // the size in whole KB
    std::string m_strModified;  // the dates in the user's locale; empty when a date cannot be had
    std::string m_strCreated;
    std::string m_strAccessed;
};

// What the search shares with the window that started it.
struct FindSearchState {
    std::atomic<int> m_bFindInSubfolders{0};
    std::atomic<int> m_bFindInFolder{0};
    std::atomic<int> m_bFindStop{0};  // the stop request, and the mark of an ended search
    std::mutex m_lock;                 // guards the records
    std::vector<StructFileProperty> m_arrFileProps;
};

class FindThread {
public:
    FindThread(FindSearchState& state, std::string folder, MessageTarget* notify);
    ~FindThread();
    void Start();  // runs Run on its own thread
    void Join();
    void Run();

    std::vector<std::string> m_arrFolders;
    std::string m_strFolder;
    MessageTarget* m_hNotifyWnd;

    // A file's date as the record shows it: the local date in the user's locale; empty on or before the zero
    // date (30 December 1899) or when it cannot be converted.
    static std::string DateText(std::int64_t unixSeconds);

private:
    void WalkFolders(const std::string& folder);
    void FindFilesInFolder(const std::string& folder);
    void Notify(std::uint32_t msg, std::uintptr_t w, std::intptr_t l);

    FindSearchState& m_state;
    std::thread m_thread;
};

}  // namespace velquor
