// Files. Every file of the analysed data folder is opened through ReadOnlyFile, which cannot write; the
// program's own outputs (exports, working stores) go through OutputFile.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquor {

class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    explicit ReadOnlyFile(std::size_t bufferSize) : m_bufferSize(bufferSize ? bufferSize : 1) {}
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;

    bool Open(const std::filesystem::path& path);  // O_RDONLY; false with LastError() set
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const std::filesystem::path& Path() const { return m_path; }

    std::uint64_t Size() const { return m_size; }
    std::uint64_t Tell() const { return m_pos; }
    std::uint64_t Remaining() const { return m_pos < m_size ? m_size - m_pos : 0; }
    bool Eof() const { return m_pos >= m_size; }
    bool Seek(std::uint64_t pos);  // may go past the end; reads there return 0 bytes
    bool Skip(std::uint64_t count) { return Seek(m_pos + count); }

    // Reads up to count bytes at the position and moves past them; returns how many were read (short at the end).
    // A read of at least the buffer's size that the buffer does not hold goes straight into `out`.
    std::size_t Read(void* out, std::size_t count);
    // The next count bytes at the position, viewed in the file's own buffer (read there when it does not hold
    // them yet), and the position moved past them: no copy. Null, the position unchanged, when fewer remain or
    // the file cannot give them. The view lasts until the next Read, View, ReadExact, ReadString or ReadByte;
    // the buffer grows to the largest view asked for, so callers keep views small.
    const unsigned char* View(std::size_t count);
    // Reads exactly count bytes or nothing: false (position unchanged) when fewer remain.
    bool ReadExact(void* out, std::size_t count);
    std::string ReadString(std::size_t count);  // up to count bytes as a byte string
    int ReadByte();                              // -1 at the end

    const std::string& LastError() const { return m_error; }

private:
    bool Fill(std::uint64_t pos);
    bool FillFor(std::uint64_t pos, std::size_t count);

    int m_fd = -1;
    std::filesystem::path m_path;
    std::uint64_t m_size = 0;
    std::uint64_t m_pos = 0;
    std::size_t m_bufferSize = 64 * 1024;
    std::vector<unsigned char> m_buf;
    std::uint64_t m_bufStart = 0;
    std::size_t m_bufLen = 0;
    std::string m_error;
};

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or truncates the file. Refuses a path that is a symbolic link.
    bool Create(const std::filesystem::path& path);
    // Opens for appending (creating it when missing).
    bool OpenAppend(const std::filesystem::path& path);
    bool Write(const void* data, std::size_t count);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    bool Flush();
    bool Close();  // false when a write or the close failed
    bool IsOpen() const { return m_fd >= 0; }
    std::uint64_t Tell() const { return m_written; }
    const std::string& LastError() const { return m_error; }

private:
    bool OpenWith(const std::filesystem::path& path, int flags);
    bool FlushBuffer();

    int m_fd = -1;
    std::vector<char> m_buf;
    std::uint64_t m_written = 0;
    bool m_failed = false;
    std::string m_error;
};

// Writes single bytes over what an existing file of the program's own holds at the given offsets: the file is
// neither made nor truncated, and a symbolic link is refused. False with the system's text in `error`.
bool OverwriteBytes(const std::filesystem::path& path,
                    const std::vector<std::pair<std::uint64_t, std::uint8_t>>& bytes, std::string& error);

// A file of the program's own that no other process can open by a name: made unnamed in a folder (O_TMPFILE,
// or made and unlinked at once), it is gone when it is closed. What is appended is read back by offset; appends
// gather in a buffer that every read of the bytes it holds writes out first.
class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    bool Create(const std::filesystem::path& folder);  // false with LastError() set
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    std::uint64_t Size() const { return m_size; }  // the bytes appended
    bool Append(const void* data, std::size_t count);
    bool Append(std::string_view text) { return Append(text.data(), text.size()); }
    bool Flush();
    // Exactly count bytes at offset, which must lie within what was appended; false when they cannot be read.
    bool ReadAt(std::uint64_t offset, void* out, std::size_t count);
    // Writes count bytes at offset over what is there (past the end: the file grows, a gap reads as zeros).
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t count);
    // Empties the file, keeping it open.
    bool Clear();
    const std::string& LastError() const { return m_error; }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;     // appended, written or not
    std::uint64_t m_written = 0;  // in the file
    std::vector<char> m_buf;
    std::string m_error;
};

// The system's text of the last failure of the calling thread (errno).
std::string SystemErrorText(int err);

}  // namespace velquor
