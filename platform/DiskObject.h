// Folder and file utilities: tests, creation of a folder with its parents, listings, copies, moves and removal
// of folder trees. Every operation makes its paths full (against the current folder, which is never changed),
// returns true or false and keeps the system's text of the last failure. Nothing throws.
//
// Paths are UTF-8 texts. A full folder path ends with "/", a full file path does not. Lists are appended to
// (or sorted into), never emptied first. Symbolic links are never followed when a tree is walked, removed or
// copied: a link is removed or copied as the link itself, so nothing outside the tree is touched.
//
// Not thread-safe per object; separate objects may be used on separate threads.
#pragma once
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace velquor {

class CDiskObject {
public:
    // Receives the progress and error texts of the operations (the "feedback window"); may be empty.
    using Feedback = std::function<void(const std::string&)>;

    CDiskObject() = default;
    explicit CDiskObject(Feedback feedback) : m_pFeedbackWnd(std::move(feedback)) {}

    // Tests.
    bool FileExists(const std::string& file);          // the file opens for reading (a folder does not count)
    bool DirectoryExists(const std::string& folder);   // the folder could be made the current folder
    bool QueryFileInformation(const std::string& file, struct stat* info);

    // Creation and removal.
    bool CreateDirectoryPath(const std::string& folder);  // with every missing parent
    bool CreateEmptyFile(const std::string& file);        // cut to length 0 when it exists
    bool DeleteSingleFile(const std::string& file);
    bool DeleteDirectoryFiles(const std::string& folder);     // the folder's own files; subfolders untouched
    bool RemoveSingleDirectory(const std::string& folder);    // its files, then the (then empty) folder
    bool RemoveDirectories(const std::string& folder);        // the whole tree, deepest folders first
    bool DeleteDirectoryTreeFiles(const std::string& folder); // every file of the tree; the folders stay

    // Copies (an existing target file is overwritten; a target that is a symbolic link is refused).
    bool CopyFileAs(const std::string& file, const std::string& folder, const std::string& name);
    bool CopyFileToDirectory(const std::string& file, const std::string& folder);
    bool CopyFileList(const std::vector<std::string>& files, const std::string& folder);
    bool CopyDirectoryFiles(const std::string& source, const std::string& target);
    bool CopySingleDirectory(const std::string& source, const std::string& target);
    bool CopyDirectoryTree(const std::string& source, const std::string& target);

    // Moves and renames.
    bool MoveFileTo(const std::string& file, const std::string& target);
    bool RenameFileInPlace(const std::string& file, const std::string& name);
    bool RenameDirectoryTo(const std::string& folder, const std::string& name);
    bool MoveDirectoryTree(const std::string& source, const std::string& target);

    // Listings. mode / full 1: full paths; 0: names (one level) or paths below the folder (whole trees).
    // File listings are sorted by byte order; subfolder listings are in pre-order, brothers sorted by name.
    bool ListFilesMatching(const std::string& filter, const std::string& folder, std::vector<std::string>& list,
                           int mode);
    bool ListFiles(const std::string& folder, std::vector<std::string>& list, int mode);
    bool ListAllSubdirectories(const std::string& folder, std::vector<std::string>& list, int full);
    bool ListSubdirectories(const std::string& folder, std::vector<std::string>& list, int full);
    bool ListAllFilesMatching(const std::string& filter, const std::string& folder, std::vector<std::string>& list,
                              int full);
    bool ListAllFiles(const std::string& folder, std::vector<std::string>& list, int full);

    std::string GetErrorText() const { return m_strError; }
    void ClearErrorText() { m_strError.clear(); }

    static constexpr const char* kInternalError = "CDiskObject internal error - check call parameters";

private:
    bool MakeFullDirectoryPath(std::string& path);
    bool MakeFullFilePath(std::string& path);
    static bool IsPathPartValid(const std::string& part);
    std::string ExtractFileName(const std::string& path);
    std::string ExtractDirectoryPath(const std::string& path);
    void SetInternalErrorText();
    void SetSystemErrorText(int error, const std::string& detail);
    void Show(const std::string& text);
    bool CollectSubdirectories(const std::string& folder, std::vector<std::string>& list, int depth);
    bool CollectAllFiles(const std::string& filter, const std::string& folder, std::vector<std::string>& list);
    bool CopyOneFile(const std::string& from, const std::string& to, bool linkAsLink);

    std::string m_strError;
    Feedback m_pFeedbackWnd;
};

}  // namespace velquor
