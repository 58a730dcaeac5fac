/*
 * Carries out folder and file operations with POSIX calls, the larger ones built from the smaller.
 * Paths are first made full and normalised, and the work is done on those forms. Tree operations
 * collect the whole list of subfolders before they change anything, then run a one-folder
 * operation on the entries, forwards for copying and backwards for removal. Nested calls clear and
 * set the same error text, so it reflects the last step that touched it. Progress and error texts
 * go to the feedback callback on the calling thread.
 */
#include "platform/DiskObject.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "platform/File.h"

namespace velquor {
namespace {

// Deeper trees than this are not walked: a path of PATH_MAX bytes cannot hold more levels anyway.
constexpr int kMaxDepth = PATH_MAX / 2;

// lstat describes a link itself, so a link to a folder gives false, and so does a path that cannot
// be examined. The path must come without a closing "/" for this, since with one the system
// resolves the link first.
bool IsDirNoFollow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link whose target is missing counts too, because only the link is examined.
bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The entries of one folder (without "." and ".."), sorted by byte order; false with errno set when the folder
// cannot be read. The folder itself is opened without following a link in its last part.
bool ReadFolder(const std::string& folder, std::vector<std::string>& names) {
    // O_NOFOLLOW has its effect only when no "/" follows the last part, which is why the callers
    // strip the closing "/" first.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // On success the stream owns the descriptor and closedir closes it; on failure it still has to
    // be closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // close may overwrite errno, and the caller builds its error text from it.
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    // readdir returns null both at the end and on an error, and only errno tells the two apart. It
    // is zeroed before each call because handling an entry may have left a value in it.
    errno = 0;
    while (dirent* d = ::readdir(dir)) {
        std::string n = d->d_name;
        if (n != "." && n != "..") names.push_back(std::move(n));
        errno = 0;
    }
    int e = errno;
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    // Set last, since closedir and the sort may change errno. After a read error, the names found
    // up to then stay in the list.
    errno = e;
    return e == 0;
}

// Inserts the text before the first entry that sorts after it (byte order), or appends it.
void InsertSorted(std::vector<std::string>& list, const std::string& text) {
    // With the list {a, c}, b goes in before c. A text equal to an existing one goes after it, so
    // duplicates are kept. The result is sorted only if the list was sorted on entry.
    auto it = std::find_if(list.begin(), list.end(), [&](const std::string& e) { return e > text; });
    list.insert(it, text);
}

std::string WithoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    // A lone "/" is kept, as removing it would turn the root into an empty path.
    return s;
}

}  // namespace

// ---- error texts and paths ----

void CDiskObject::Show(const std::string& text) {
    if (m_pFeedbackWnd) m_pFeedbackWnd(text);
}

void CDiskObject::SetInternalErrorText() {
    m_strError = kInternalError;
    Show(m_strError);
}

// Trims blanks from the end of the system's text, falls back to the number when nothing is left,
// and appends the detail. In the C locale, ENOENT with the detail /a/b gives "No such file or
// directory /a/b".
void CDiskObject::SetSystemErrorText(int error, const std::string& detail) {
    std::string text = SystemErrorText(error);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.empty()) text = "Unknown error " + std::to_string(error);
    if (!detail.empty()) text += " " + detail;
    m_strError = text;
    Show(m_strError);
}

bool CDiskObject::IsPathPartValid(const std::string& part) {
    // Wild cards are refused; every other byte is a legal file-name byte here, the colon included.
    return part.find_first_of("*?") == std::string::npos && part.find('\0') == std::string::npos;
}

// Replaces path by its absolute, normalised form and leaves it unchanged on failure. With the
// current folder /w, "a/../b" becomes "/w/b". Normalising works on the text alone: the path need
// not exist, and ".." after a link drops the link's name instead of going to the parent of its
// target.
bool CDiskObject::MakeFullFilePath(std::string& path) {
    if (!IsPathPartValid(path) || path.size() >= PATH_MAX) {
        SetInternalErrorText();
        return false;
    }
    std::string full = path;
    if (full.empty() || full.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) {
            SetSystemErrorText(errno, path);
            return false;
        }
        std::string base = cwd;
        // The current folder ends with "/" only when it is the root.
        if (base.back() != '/') base += '/';
        full = base + full;
    }
    full = std::filesystem::path(full).lexically_normal().string();
    // Tested again because joining the current folder can push a short relative path over the
    // limit.
    if (full.size() >= PATH_MAX) {
        SetInternalErrorText();
        return false;
    }
    path = full;
    return true;
}

// An empty path is let through and becomes the current folder, so callers that must not accept
// that test for it beforehand.
bool CDiskObject::MakeFullDirectoryPath(std::string& path) {
    if (!path.empty() && path.back() != '/') path += '/';
    if (!MakeFullFilePath(path)) return false;
    if (path.back() != '/') path += '/';
    return true;
}

// Empty when the path ends in "/" or normalises to a folder form: "/a/b/.." becomes "/a/", which
// has nothing after its last "/". CopyFileToDirectory and CopyFileAs refuse an empty name.
std::string CDiskObject::ExtractFileName(const std::string& path) {
    std::string full = path;
    if (!MakeFullFilePath(full)) return {};
    auto slash = full.rfind('/');
    return slash == std::string::npos ? std::string() : full.substr(slash + 1);
}

std::string CDiskObject::ExtractDirectoryPath(const std::string& path) {
    std::string full = path;
    if (!MakeFullFilePath(full)) return {};
    auto slash = full.rfind('/');
    if (slash == std::string::npos) return {};
    // "/a/b" gives "/a", but "/b" has its only slash at 0, where the cut would leave an empty text
    // instead of the root.
    return slash == 0 ? std::string("/") : full.substr(0, slash);
}

// ---- tests ----

bool CDiskObject::DirectoryExists(const std::string& folder) {
    ClearErrorText();
    if (folder.empty()) {
        SetInternalErrorText();
        return false;
    }
    std::string full = folder;
    if (!MakeFullDirectoryPath(full)) return false;
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder. A missing folder, or one that
    // may not be entered, gives false with no error text.
    return ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(full.c_str(), X_OK) == 0;
}

bool CDiskObject::FileExists(const std::string& file) {
    ClearErrorText();
    if (file.empty()) {
        SetInternalErrorText();
        return false;
    }
    std::string full = file;
    if (!MakeFullFilePath(full)) return false;
    // Non-blocking, so that a named pipe cannot hang the test.
    int fd = ::open(full.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Whatever opens for reading and is not a folder counts, pipes and devices included. A file
    // that exists but may not be read gives false.
    bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return ok;
}

// Unlike FileExists, this accepts folders as well. The data comes from the opened file, so read
// permission is needed and a link reports on its target. info is written only on success.
bool CDiskObject::QueryFileInformation(const std::string& file, struct stat* info) {
    ClearErrorText();
    if (file.empty() || !info) {
        SetInternalErrorText();
        return false;
    }
    std::string full = file;
    if (!MakeFullFilePath(full)) return false;
    int fd = ::open(full.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok) {
        SetInternalErrorText();
        return false;
    }
    *info = st;
    return true;
}

// ---- creation ----

bool CDiskObject::CreateDirectoryPath(const std::string& folder) {
    ClearErrorText();
    if (folder.empty()) {
        SetInternalErrorText();
        return false;
    }
    std::string full = folder;
    if (!MakeFullDirectoryPath(full)) return false;
    // Each level in turn; an existing level is simply passed.
    std::string path;
    // Starts behind the leading "/", so the root is not created. For "/a/b/" the slashes found are
    // at 2 and 4, giving "/a" and "/a/b"; start is then 5, the length, and the loop ends.
    std::size_t start = 1;
    while (start < full.size()) {
        std::size_t slash = full.find('/', start);
        if (slash == std::string::npos) slash = full.size();
        path = full.substr(0, slash);
        Show(path);
        ::mkdir(path.c_str(), 0777);
        start = slash + 1;
    }
    // The results of mkdir are ignored, since it fails for each level that already exists. This
    // check decides instead: the whole path must now be a folder that can be entered.
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0) {
        SetSystemErrorText(errno, WithoutTrailingSlash(full));
        return false;
    }
    if (!S_ISDIR(st.st_mode) || ::access(full.c_str(), X_OK) != 0) {
        SetSystemErrorText(S_ISDIR(st.st_mode) ? errno : ENOTDIR, WithoutTrailingSlash(full));
        return false;
    }
    return true;
}

bool CDiskObject::CreateEmptyFile(const std::string& file) {
    ClearErrorText();
    if (file.empty()) {
        SetInternalErrorText();
        return false;
    }
    std::string full = file;
    if (!MakeFullFilePath(full)) return false;
    if (!CreateDirectoryPath(ExtractDirectoryPath(full))) return false;
    Show(file);
    // With O_NOFOLLOW a link at the last part makes the open fail, so the file it points at is not
    // emptied.
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// ---- removal ----

bool CDiskObject::DeleteSingleFile(const std::string& file) {
    ClearErrorText();
    if (file.empty()) {
        SetInternalErrorText();
        return false;
    }
    std::string full = file;
    if (!MakeFullFilePath(full)) return false;
    // Systems differ in the error unlink gives for a folder, so that case is tested first and
    // reported as EISDIR.
    if (IsDirNoFollow(full) || ::unlink(full.c_str()) != 0) {
        SetSystemErrorText(IsDirNoFollow(full) ? EISDIR : errno, full);
        return false;
    }
    return true;
}

// Works through the names from ListFiles and stops at the first failure; files deleted before it
// stay deleted. A missing folder lists as empty and therefore succeeds.
bool CDiskObject::DeleteDirectoryFiles(const std::string& folder) {
    ClearErrorText();
    if (folder.empty()) {
        SetInternalErrorText();
        return false;
    }
    std::string full = folder;
    if (!MakeFullDirectoryPath(full)) return false;
    std::vector<std::string> names;
    if (!ListFiles(full, names, 0)) return false;
    for (const std::string& name : names) {
        Show(name);
        std::string path = full + name;
        // A symbolic link is removed as the link; what it points at is left alone.
        if (::unlink(path.c_str()) != 0) {
            SetSystemErrorText(errno, path);
            return false;
        }
    }
    return true;
}

// The files go first, so a folder that still holds subfolders loses its files before rmdir fails
// with ENOTEMPTY. RemoveDirectories avoids that failure by taking the subfolders first. A missing
// folder passes the file step and fails at rmdir.
bool CDiskObject::RemoveSingleDirectory(const std::string& folder) {
    ClearErrorText();
    if (folder.empty()) {
        SetInternalErrorText();
        return false;
    }
    std::string full = folder;
    if (!MakeFullDirectoryPath(full)) return false;
    if (!DeleteDirectoryFiles(full)) return false;
    Show(full);
    std::string dir = WithoutTrailingSlash(full);
    if (::rmdir(dir.c_str()) != 0) {
        SetSystemErrorText(errno, dir);
        return false;
    }
    return true;
}

bool CDiskObject::RemoveDirectories(const std::string& folder) {
    ClearErrorText();
    if (folder.empty()) {
        SetInternalErrorText();
        return false;
    }
    std::string full = folder;
    if (!MakeFullDirectoryPath(full)) return false;
    // A folder given as a symbolic link is not followed: the tree it points at is not ours to remove.
    if (IsLink(WithoutTrailingSlash(full))) {
        SetSystemErrorText(ENOTDIR, WithoutTrailingSlash(full));
        return false;
    }
    std::vector<std::string> subfolders;
    if (!ListAllSubdirectories(full, subfolders, 1)) return false;
    // The list has parents before children, so reading it backwards empties the deepest folders
    // first. For b/, b/c/, d/ the order is d/, b/c/, b/, and the top folder follows last; rmdir
    // would fail on b/ while c/ was in it.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
        if (!RemoveSingleDirectory(*it)) return false;
    return RemoveSingleDirectory(full);
}

// Walks like RemoveDirectories but leaves the folders standing. A folder given as a link fails in
// ListAllSubdirectories, which does not open through a link.
bool CDiskObject::DeleteDirectoryTreeFiles(const std::string& folder) {
    ClearErrorText();
    if (folder.empty()) {
        SetInternalErrorText();
        return false;
    }
    std::string full = folder;
    if (!MakeFullDirectoryPath(full)) return false;
    std::vector<std::string> subfolders;
    if (!ListAllSubdirectories(full, subfolders, 1)) return false;
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
        if (!DeleteDirectoryFiles(*it)) return false;
    return DeleteDirectoryFiles(full);
}

// ---- listings ----

bool CDiskObject::ListFilesMatching(const std::string& filter, const std::string& folder,
                                    std::vector<std::string>& list, int mode) {
    ClearErrorText();
    // Empty is not refused here: it lists the current folder.
    std::string full = folder;
    if (!MakeFullDirectoryPath(full)) return false;
    if (!DirectoryExists(full)) return true;  // a missing folder lists as empty
    std::vector<std::string> names;
    if (!ReadFolder(WithoutTrailingSlash(full), names)) {
        SetSystemErrorText(errno, full + filter);
        return false;
    }
    // "*.*" is the everything-filter of the old file dialogs; it also takes names without a dot.
    const std::string pattern = (filter == "*.*" || filter.empty()) ? std::string("*") : filter;
    for (const std::string& name : names) {
        std::string path = full + name;
        // Only real folders are left out. A link to a folder is listed as a file, which lets
        // deletion and copying handle it as a link.
        if (IsDirNoFollow(path)) continue;
        // Without flags the match is case-sensitive, and "*" also takes names that begin with a
        // dot. The pattern is held against the bare name, not the path.
        if (::fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
        std::string text = mode == 1 ? path : name;
        InsertSorted(list, text);
        Show(text);
    }
    return true;
}

bool CDiskObject::ListFiles(const std::string& folder, std::vector<std::string>& list, int mode) {
    return ListFilesMatching("*.*", folder, list, mode);
}

// Appends a subfolder and then descends into it at once, which yields the parents-first order that
// RemoveDirectories reads backwards. On failure the list keeps the entries found so far.
bool CDiskObject::CollectSubdirectories(const std::string& folder, std::vector<std::string>& list, int depth) {
    ClearErrorText();
    std::string full = folder;
    if (!MakeFullDirectoryPath(full)) return false;
    // A level adds at least two bytes to the path, as in "/x", hence the limit of half PATH_MAX.
    // The top folder has depth 0.
    if (depth > kMaxDepth) {
        SetSystemErrorText(ELOOP, full);
        return false;
    }
    std::vector<std::string> names;
    if (!ReadFolder(WithoutTrailingSlash(full), names)) {
        SetSystemErrorText(errno, full + "*");
        return false;
    }
    for (const std::string& name : names) {
        std::string path = full + name;
        if (!IsDirNoFollow(path)) continue;  // files, and links to folders, which are never walked into
        list.push_back(path + "/");
        Show(name);
        if (!CollectSubdirectories(path, list, depth + 1)) return false;
    }
    return true;
}

bool CDiskObject::ListAllSubdirectories(const std::string& folder, std::vector<std::string>& list, int full) {
    std::string top = folder;
    if (!MakeFullDirectoryPath(top)) return false;
    // Entries that were in the list before the call belong to the caller; the shortening below
    // starts behind them.
    std::size_t first = list.size();
    if (!CollectSubdirectories(top, list, 0)) return false;
    // With the top folder "/a/", the entry "/a/b/c/" loses its first 3 characters and its closing
    // "/", leaving "b/c".
    if (full == 0)
        for (std::size_t i = first; i < list.size(); ++i)
            list[i] = WithoutTrailingSlash(list[i].substr(top.size()));
    return true;
}

bool CDiskObject::ListSubdirectories(const std::string& folder, std::vector<std::string>& list, int full) {
    ClearErrorText();
    std::string top = folder;
    if (!MakeFullDirectoryPath(top)) return false;
    std::vector<std::string> names;
    if (!ReadFolder(WithoutTrailingSlash(top), names)) {
        SetSystemErrorText(errno, top + "*");
        return false;
    }
    for (const std::string& name : names) {
        if (!IsDirNoFollow(top + name)) continue;
        list.push_back(full ? top + name : name);
        Show(name);
    }
    return true;
}

bool CDiskObject::CollectAllFiles(const std::string& filter, const std::string& folder,
                                  std::vector<std::string>& list) {
    std::string top = folder;
    if (!MakeFullDirectoryPath(top)) return false;
    // ListFilesMatching sorts into the list it is given. A separate list per folder keeps the
    // files grouped by folder instead of mixing them into one sorted sequence.
    std::vector<std::string> work;
    // A failure here is not returned, because the walk below reads the same folder and reports it.
    // A missing top folder, which lists as empty here, fails there too.
    if (ListFilesMatching(filter, top, work, 1))
        for (const std::string& f : work) {
            list.push_back(f);
            Show(f);
        }
    std::vector<std::string> subfolders;
    if (!ListAllSubdirectories(top, subfolders, 1)) return false;
    for (const std::string& sub : subfolders) {
        work.clear();
        if (!ListFilesMatching(filter, sub, work, 1)) continue;  // a folder that cannot be listed is skipped
        for (const std::string& f : work) {
            list.push_back(f);
            Show(f);
        }
    }
    return true;
}

bool CDiskObject::ListAllFilesMatching(const std::string& filter, const std::string& folder,
                                       std::vector<std::string>& list, int full) {
    std::string top = folder;
    if (!MakeFullDirectoryPath(top)) return false;
    std::size_t first = list.size();
    if (!CollectAllFiles(filter, top, list)) return false;
    // Only the entries added by this call are cut: with the top folder "/a/", "/a/b/x.log" becomes
    // "b/x.log".
    if (full == 0)
        for (std::size_t i = first; i < list.size(); ++i) list[i] = list[i].substr(top.size());
    return true;
}

bool CDiskObject::ListAllFiles(const std::string& folder, std::vector<std::string>& list, int full) {
    return ListAllFilesMatching("*.*", folder, list, full);
}

// ---- copies ----

// Copies one file. With linkAsLink a symbolic link is copied as a link (its target is not read); otherwise the
// content it points at is copied. The target is never followed: a target that is a link is refused.
bool CDiskObject::CopyOneFile(const std::string& from, const std::string& to, bool linkAsLink) {
    if (linkAsLink && IsLink(from)) {
        std::vector<char> buf(PATH_MAX);
        // readlink does not end the text with a null byte, so the string below is built from the
        // returned length.
        ssize_t n = ::readlink(from.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) {
            SetSystemErrorText(errno, from + " -> " + to);
            return false;
        }
        // symlink fails when the name exists, so a link already at the target is removed first. A
        // file or folder there is left alone and makes the copy fail with EEXIST.
        if (IsLink(to) && ::unlink(to.c_str()) != 0) {
            SetSystemErrorText(errno, from + " -> " + to);
            return false;
        }
        if (::symlink(std::string(buf.data(), static_cast<std::size_t>(n)).c_str(), to.c_str()) != 0) {
            SetSystemErrorText(errno, from + " -> " + to);
            return false;
        }
        return true;
    }
    // Opened without blocking, so that a pipe is turned away by the type test below instead of
    // being waited for.
    int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) {
        SetSystemErrorText(errno, from);
        return false;
    }
    struct stat st {};
    // Type and mode are taken from the open descriptor, so they belong to the very file that is
    // read.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
        ::close(in);
        SetSystemErrorText(e, from);
        return false;
    }
    // The mode applies only when the target is created, and the umask narrows it further; an
    // existing target keeps its own. The mask 0777 drops bits such as set-user-ID.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        int e = errno;
        ::close(in);
        SetSystemErrorText(e, from + " -> " + to);
        return false;
    }
    std::vector<char> buf(1 << 16);
    bool ok = true;
    int err = 0;
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            err = errno;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            // A write may take less than it was offered. If 40000 of 65536 bytes go out, the next
            // round starts at 40000 with the remaining 25536.
            ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                ok = false;
                err = errno;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // Some file systems report a failed write only at close, so its result counts. An earlier
    // error is kept, as it came first.
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) SetSystemErrorText(err, from + " -> " + to);
    return ok;
}

// Copies the content under a new name, following a link at the source. The name must be a single
// part, since a "/" in it could lead out of the folder. The source is tested before the folder is
// created, so a missing source leaves no new folders behind.
bool CDiskObject::CopyFileAs(const std::string& file, const std::string& folder, const std::string& name) {
    ClearErrorText();
    if (file.empty() || folder.empty() || name.empty() || name.find('/') != std::string::npos) {
        SetInternalErrorText();
        return false;
    }
    std::string src = file, dir = folder;
    if (!MakeFullFilePath(src) || !MakeFullDirectoryPath(dir)) return false;
    std::string target = dir + name;
    if (!FileExists(src)) return false;
    if (!CreateDirectoryPath(dir)) return false;
    Show(target);
    return CopyOneFile(src, target, false);
}

bool CDiskObject::CopyFileToDirectory(const std::string& file, const std::string& folder) {
    ClearErrorText();
    if (file.empty() || folder.empty()) {
        SetInternalErrorText();
        return false;
    }
    std::string name = ExtractFileName(file);
    if (name.empty()) {
        SetInternalErrorText();
        return false;
    }
    return CopyFileAs(file, folder, name);
}

bool CDiskObject::CopyFileList(const std::vector<std::string>& files, const std::string& folder) {
    ClearErrorText();
    if (files.empty() || folder.empty()) {
        SetInternalErrorText();
        return false;
    }
    std::string dir = folder;
    if (!MakeFullDirectoryPath(dir)) return false;
    if (!CreateDirectoryPath(dir)) return false;
    for (const std::string& entry : files) {
        if (entry.empty()) continue;
        Show(entry);
        std::string src = entry;
        if (!MakeFullFilePath(src)) return false;
        // "/a/x.log" has its last slash at 2, which gives "x.log". Two entries with the same file
        // name share one target, and the later one overwrites the earlier.
        std::string target = dir + src.substr(src.rfind('/') + 1);
        if (!CopyOneFile(src, target, false)) return false;
    }
    return true;
}

// Lists the source before creating the target. Since a missing source lists as empty, the target
// is then still created and the result is true. Links are copied as links, unlike in CopyFileAs.
bool CDiskObject::CopyDirectoryFiles(const std::string& source, const std::string& target) {
    ClearErrorText();
    if (source.empty() || target.empty()) {
        SetInternalErrorText();
        return false;
    }
    std::string src = source, dst = target;
    if (!MakeFullDirectoryPath(src) || !MakeFullDirectoryPath(dst)) return false;
    std::vector<std::string> names;
    if (!ListFiles(src, names, 0)) return false;
    if (!CreateDirectoryPath(dst)) return false;
    for (const std::string& name : names) {
        Show(name);
        if (!CopyOneFile(src + name, dst + name, true)) return false;
    }
    return true;
}

bool CDiskObject::CopySingleDirectory(const std::string& source, const std::string& target) {
    ClearErrorText();
    if (source.empty() || target.empty()) {
        SetInternalErrorText();
        return false;
    }
    std::string src = source, dst = target;
    if (!MakeFullDirectoryPath(src) || !MakeFullDirectoryPath(dst)) return false;
    Show(dst);
    // The result is not needed, because CopyDirectoryFiles creates the folder again and reports a
    // failure.
    CreateDirectoryPath(dst);
    return CopyDirectoryFiles(src, dst);
}

bool CDiskObject::CopyDirectoryTree(const std::string& source, const std::string& target) {
    ClearErrorText();
    if (source.empty() || target.empty()) {
        SetInternalErrorText();
        return false;
    }
    std::string src = source, dst = target;
    // The closing "/" on both paths makes the prefix test below exact: "/a/b/" matches "/a/b/c/"
    // and itself, but not "/a/bc/".
    if (!MakeFullDirectoryPath(src) || !MakeFullDirectoryPath(dst)) return false;
    // Copying a tree into itself would never end.
    if (dst.compare(0, src.size(), src) == 0) {
        SetSystemErrorText(EINVAL, src + " -> " + dst);
        return false;
    }
    // The source itself comes first; its part below src is empty, so it maps to dst. The list is
    // complete before the first copy is made.
    std::vector<std::string> folders{src};
    if (!ListAllSubdirectories(src, folders, 1)) return false;
    // With src "/a/" and dst "/x/", the folder "/a/b/c/" leaves "b/c/" and is copied to "/x/b/c/".
    for (const std::string& f : folders)
        if (!CopyDirectoryFiles(f, dst + f.substr(src.size()))) return false;
    return true;
}

// ---- moves and renames ----

bool CDiskObject::MoveFileTo(const std::string& file, const std::string& target) {
    ClearErrorText();
    if (file.empty() || target.empty()) return false;
    std::string src = file;
    if (!MakeFullFilePath(src)) return false;
    // The source is deleted only once the copy has reported success. A target ending in "/" gives
    // an empty name, which CopyFileAs refuses.
    if (!CopyFileAs(src, ExtractDirectoryPath(target), ExtractFileName(target))) return false;
    return DeleteSingleFile(src);
}

// Done as a copy and a deletion. When the file is a link, the new name receives the content it
// points at, and the link is what gets deleted.
bool CDiskObject::RenameFileInPlace(const std::string& file, const std::string& name) {
    ClearErrorText();
    if (file.empty() || name.empty()) return false;
    std::string src = file;
    if (!MakeFullFilePath(src)) return false;
    if (!CopyFileAs(src, ExtractDirectoryPath(src), name)) return false;
    return DeleteSingleFile(src);
}

bool CDiskObject::RenameDirectoryTo(const std::string& folder, const std::string& name) {
    if (name.find('/') != std::string::npos) return false;  // the previous error text stays
    if (folder.empty() || name.empty() || name == "." || name == "..") {
        SetInternalErrorText();
        return false;
    }
    std::string full = folder;
    if (!MakeFullDirectoryPath(full)) return false;
    std::string old = WithoutTrailingSlash(full);
    // For "/a/b" the last slash is at 2, so "/a/" is kept and the folder stays under its parent.
    std::string parent = old.substr(0, old.rfind('/') + 1);
    std::string renamed = parent + name;
    // The tree moves in one step without copying. An empty folder that already has the new name is
    // replaced; a non-empty one makes the call fail.
    if (::rename(old.c_str(), renamed.c_str()) != 0) {
        SetSystemErrorText(errno, old + " -> " + renamed);
        return false;
    }
    return true;
}

bool CDiskObject::MoveDirectoryTree(const std::string& source, const std::string& target) {
    ClearErrorText();
    if (source.empty() || target.empty()) return false;
    std::string src = source, dst = target;
    if (!MakeFullDirectoryPath(src) || !MakeFullDirectoryPath(dst)) return false;
    // One inside the other (or the same): refused without a text.
    std::size_t n = std::min(src.size(), dst.size());
    // Comparing over the shorter length catches nesting in both directions: "/a/" and "/a/b/"
    // agree in their first 3 characters, whichever is the source.
    if (src.compare(0, n, dst, 0, n) == 0) {
        ClearErrorText();
        return false;
    }
    // Copying instead of renaming also works between file systems. If the copy fails, nothing of
    // the source has been removed.
    if (!CopyDirectoryTree(src, dst)) return false;
    return RemoveDirectories(src);
}

}  // namespace velquor
