// The program's private working folder: made with mkdtemp under $TMPDIR, never inside the analysed folder,
// removed when the process ends. Only what the program made there is removed.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace velquor {

class WorkFolder {
public:
    // Makes a new folder "velquor-XXXXXX" under $TMPDIR (or /tmp). When that folder would lie inside
    // `mustStayOutside` (the analysed data folder), /tmp is used instead; when that fails too, Path() is empty.
    explicit WorkFolder(const std::filesystem::path& mustStayOutside = {});
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    bool Valid() const { return !m_path.empty(); }
    // A path inside the folder for a file name that the program made; nullopt when the name would leave it.
    std::optional<std::filesystem::path> Child(const std::string& fileName) const;
    // Removes the folder's tree now (never following symbolic links out of it).
    void Remove();

private:
    std::filesystem::path m_path;
};

// The folder of the whole process, made on first use, removed at exit.
WorkFolder& ProcessWorkFolder();

// True when `inner` (made absolute and normal, links resolved where they exist) lies inside or at `outer`.
bool PathIsInside(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace velquor
