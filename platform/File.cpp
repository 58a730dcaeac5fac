/*
 * Gives buffered access to files through POSIX descriptors, with three classes that each own one
 * descriptor and close it on destruction. ReadOnlyFile serves reads from a window of the file that
 * FillFor moves along, and bypasses it for large reads. OutputFile gathers small writes into
 * blocks and remembers a failed write until the next open. ScratchFile buffers its appends but
 * reads and writes at any offset, so it tracks the length on disk apart from the logical length.
 * Interrupted reads and writes are retried and short ones continued.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velquor {

std::string SystemErrorText(int err) {
    char buf[256];
    // GNU strerror_r returns the text (not always in buf).
    return ::strerror_r(err, buf, sizeof buf);
}

ReadOnlyFile::~ReadOnlyFile() { Close(); }

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& o) noexcept { *this = std::move(o); }

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& o) noexcept {
    if (this != &o) {
        Close();
        m_fd = o.m_fd;
        m_path = std::move(o.m_path);
        m_size = o.m_size;
        m_pos = o.m_pos;
        m_bufferSize = o.m_bufferSize;
        m_buf = std::move(o.m_buf);
        m_bufStart = o.m_bufStart;
        m_bufLen = o.m_bufLen;
        m_error = std::move(o.m_error);
        // Without this the source's destructor would close the descriptor that now belongs to this
        // object.
        o.m_fd = -1;
        o.m_size = o.m_pos = 0;
        o.m_bufLen = 0;
    }
    return *this;
}

// The earlier file is closed first, so a failed open leaves the object closed, with the reason in
// m_error.
bool ReadOnlyFile::Open(const std::filesystem::path& path) {
    Close();
    // O_NONBLOCK so that a named pipe named like a log never blocks the open; only regular files are kept.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        m_error = SystemErrorText(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_error = S_ISDIR(st.st_mode) ? "Is a directory" : SystemErrorText(errno ? errno : EINVAL);
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_path = path;
    m_size = static_cast<std::uint64_t>(st.st_size);
    m_pos = 0;
    m_bufStart = 0;
    m_bufLen = 0;
    m_error.clear();
    return true;
}

void ReadOnlyFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_size = m_pos = 0;
    // An empty window, so that the next file opened is not served bytes of this one.
    m_bufLen = 0;
}

// A position past the end is accepted; Read then returns 0, because its loop runs only below
// m_size.
bool ReadOnlyFile::Seek(std::uint64_t pos) {
    if (m_fd < 0) return false;
    m_pos = pos;
    return true;
}

bool ReadOnlyFile::Fill(std::uint64_t pos) { return FillFor(pos, 0); }

// Moves the window to start at pos and reads until the buffer is full or the file ends. True means
// that at least count bytes, and at least one, are there. It may move or reallocate the buffer, so
// pointers from an earlier View no longer hold.
bool ReadOnlyFile::FillFor(std::uint64_t pos, std::size_t count) {
    const std::size_t room = std::max(m_bufferSize, count);
    // Never shrunk: a buffer grown for a view keeps its room, and resizing within it costs nothing
    if (m_buf.size() < room) m_buf.resize(room);
    // The bytes from pos on that the buffer holds already stay, moved to its front
    std::size_t kept = 0;
    // With a window of 100 bytes from 0 and pos 60, the last 40 bytes move to the front and
    // reading goes on at 100. The ranges may overlap, hence memmove.
    if (pos >= m_bufStart && pos < m_bufStart + m_bufLen) {
        kept = static_cast<std::size_t>(m_bufStart + m_bufLen - pos);
        std::memmove(m_buf.data(), m_buf.data() + (pos - m_bufStart), kept);
    }
    m_bufStart = pos;
    m_bufLen = kept;
    while (m_bufLen < m_buf.size()) {
        ssize_t n = ::pread(m_fd, m_buf.data() + m_bufLen, m_buf.size() - m_bufLen,
                            static_cast<off_t>(pos + m_bufLen));
        if (n < 0) {
            if (errno == EINTR) continue;
            m_error = SystemErrorText(errno);
            break;
        }
        if (n == 0) break;
        m_bufLen += static_cast<std::size_t>(n);
        if (pos + m_bufLen >= m_size) break;  // at the file's end: no further read that would return nothing
    }
    // A read error does not matter if enough bytes were there before it.
    return m_bufLen > 0 && m_bufLen >= count;
}

std::size_t ReadOnlyFile::Read(void* out, std::size_t count) {
    if (m_fd < 0 || count == 0) return 0;
    auto* dst = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < count && m_pos < m_size) {
        if (m_pos >= m_bufStart && m_pos < m_bufStart + m_bufLen) {
            std::size_t offset = static_cast<std::size_t>(m_pos - m_bufStart);
            std::size_t take = std::min(count - done, m_bufLen - offset);
            std::memcpy(dst + done, m_buf.data() + offset, take);
            done += take;
            m_pos += take;
            continue;
        }
        // Cut to what is left of the file, so even a huge count goes through the buffer near the
        // end.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, m_size - m_pos));
        if (want >= m_bufferSize) {
            // As large as the buffer: read where it is wanted, with no copy through the buffer
            ssize_t n = ::pread(m_fd, dst + done, want, static_cast<off_t>(m_pos));
            if (n < 0) {
                if (errno == EINTR) continue;
                m_error = SystemErrorText(errno);
                break;
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
            m_pos += static_cast<std::uint64_t>(n);
            continue;
        }
        if (!Fill(m_pos)) break;
    }
    return done;
}

// Returns a pointer into the buffer instead of copying, growing the buffer when count exceeds it.
// The pointer holds only until the next refill, close or move. On failure the position stays where
// it was.
const unsigned char* ReadOnlyFile::View(std::size_t count) {
    if (m_fd < 0 || count > Remaining()) return nullptr;
    if (m_pos < m_bufStart || m_pos + count > m_bufStart + m_bufLen) {
        if (!FillFor(m_pos, count)) return nullptr;
    }
    const unsigned char* p = m_buf.data() + (m_pos - m_bufStart);
    m_pos += count;
    return p;
}

bool ReadOnlyFile::ReadExact(void* out, std::size_t count) {
    if (Remaining() < count) return false;
    // Put back when the read falls short, so the caller can try again from the same place; out may
    // already be partly overwritten.
    std::uint64_t start = m_pos;
    if (Read(out, count) != count) {
        m_pos = start;
        return false;
    }
    return true;
}

std::string ReadOnlyFile::ReadString(std::size_t count) {
    // Limited to the rest of the file before allocating, so an oversized count does not reserve
    // memory for bytes that cannot come. The resize then drops what was not read.
    std::string s(static_cast<std::size_t>(std::min<std::uint64_t>(count, Remaining())), '\0');
    s.resize(Read(s.data(), s.size()));
    return s;
}

int ReadOnlyFile::ReadByte() {
    unsigned char c;
    // The byte is unsigned, so values run from 0 to 255 and -1 is free to mean the end or an
    // error.
    return Read(&c, 1) == 1 ? c : -1;
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::OpenWith(const std::filesystem::path& path, int flags) {
    Close();
    m_failed = false;
    // Counts from this open, so after OpenAppend it leaves out what the file already held.
    m_written = 0;
    int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        m_error = SystemErrorText(errno);
        return false;
    }
    m_fd = fd;
    m_error.clear();
    return true;
}

bool OutputFile::Create(const std::filesystem::path& path) { return OpenWith(path, O_CREAT | O_TRUNC); }
bool OutputFile::OpenAppend(const std::filesystem::path& path) { return OpenWith(path, O_CREAT | O_APPEND); }

namespace {

// Writes all of [p, p + n) to the descriptor; false with the system's text in `error` when a write fails.
bool WriteAll(int fd, const char* p, std::size_t n, std::string& error) {
    std::size_t off = 0;
    while (off < n) {
        ssize_t w = ::write(fd, p + off, n - off);
        if (w < 0) {
            if (errno == EINTR) continue;
            error = SystemErrorText(errno);
            return false;
        }
        off += static_cast<std::size_t>(w);
    }
    return true;
}

constexpr std::size_t kOutputBlock = 64 * 1024;

}  // namespace

// Empties the buffer even when the write fails. m_failed then makes later writes fail, so nothing
// is added after the gap.
bool OutputFile::FlushBuffer() {
    const bool ok = WriteAll(m_fd, m_buf.data(), m_buf.size(), m_error);
    if (!ok) m_failed = true;
    m_buf.clear();
    return ok;
}

bool OutputFile::Write(const void* data, std::size_t count) {
    if (m_fd < 0 || m_failed) return false;
    const char* p = static_cast<const char*>(data);
    m_written += count;
    // A block as large as the buffer goes out as it is, without a copy into the buffer first
    if (m_buf.empty() && count >= kOutputBlock) {
        if (WriteAll(m_fd, p, count, m_error)) return true;
        m_failed = true;
        return false;
    }
    // A large block also comes here while bytes are waiting, which keeps the order: 10 waiting
    // bytes and a block of 65536 go out together as 65546.
    m_buf.insert(m_buf.end(), p, p + count);
    if (m_buf.size() >= kOutputBlock) return FlushBuffer();
    return true;
}

bool OverwriteBytes(const std::filesystem::path& path,
                    const std::vector<std::pair<std::uint64_t, std::uint8_t>>& bytes, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = SystemErrorText(errno);
        return false;
    }
    bool ok = true;
    // Bytes are written in list order, so the last of several for one offset stays. After a
    // failure the earlier ones remain written. There is no O_CREAT above, so a missing file is an
    // error.
    for (const auto& [offset, byte] : bytes) {
        ssize_t w;
        do w = ::pwrite(fd, &byte, 1, static_cast<off_t>(offset));
        while (w < 0 && errno == EINTR);
        if (w != 1) {
            error = w < 0 ? SystemErrorText(errno) : std::string("nothing was written");
            ok = false;
            break;
        }
    }
    if (::close(fd) != 0 && ok) {
        error = SystemErrorText(errno);
        ok = false;
    }
    return ok;
}

ScratchFile::~ScratchFile() { Close(); }

bool ScratchFile::Create(const std::filesystem::path& folder) {
    Close();
    m_error.clear();
#ifdef O_TMPFILE
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
    int fd = -1;
    // Leads into the fallback below, as on a file system that refuses unnamed files.
    errno = EOPNOTSUPP;
#endif
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, its name removed at once
        std::string name = (folder / "scratch-XXXXXX").string();
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        // The open descriptor keeps the file alive without a name, and the system frees it when
        // the descriptor is closed.
        if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) {
        m_error = SystemErrorText(errno);
        return false;
    }
    m_fd = fd;
    m_size = m_written = 0;
    m_buf.clear();
    return true;
}

void ScratchFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_size = m_written = 0;
    m_buf = {};
}

// Keeps m_size equal to m_written plus the buffered bytes, where m_written is also the offset of
// the next write to disk.
bool ScratchFile::Append(const void* data, std::size_t count) {
    if (m_fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    if (count >= kOutputBlock) {
        // A large piece is written from where it lies, after what waits in the buffer
        if (!Flush()) return false;
        std::size_t off = 0;
        while (off < count) {
            ssize_t w = ::pwrite(m_fd, p + off, count - off, static_cast<off_t>(m_written));
            if (w < 0) {
                if (errno == EINTR) continue;
                m_error = SystemErrorText(errno);
                // The part that did get written counts as content, so the next append continues
                // right behind it.
                m_size = m_written;
                return false;
            }
            off += static_cast<std::size_t>(w);
            m_written += static_cast<std::uint64_t>(w);
        }
        m_size = m_written;
        return true;
    }
    m_buf.insert(m_buf.end(), p, p + count);
    m_size += count;
    return m_buf.size() < kOutputBlock || Flush();
}

bool ScratchFile::Flush() {
    if (m_fd < 0) return false;
    std::size_t off = 0;
    while (off < m_buf.size()) {
        ssize_t w = ::pwrite(m_fd, m_buf.data() + off, m_buf.size() - off, static_cast<off_t>(m_written));
        if (w < 0) {
            if (errno == EINTR) continue;
            m_error = SystemErrorText(errno);
            // What could not be written is no longer the file's: the appends after the last flush are lost
            m_buf.clear();
            m_size = m_written;
            return false;
        }
        off += static_cast<std::size_t>(w);
        m_written += static_cast<std::uint64_t>(w);
    }
    m_buf.clear();
    return true;
}

bool ScratchFile::ReadAt(std::uint64_t offset, void* out, std::size_t count) {
    // Written as a subtraction because offset + count could overflow and pass the test.
    if (m_fd < 0 || offset > m_size || count > m_size - offset) return false;
    // Flushed only when the range reaches into the buffer: with 100 bytes on disk, reading 90 to
    // 100 needs no flush, but 95 to 105 does.
    if (offset + count > m_written && !Flush()) return false;
    auto* dst = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(m_fd, dst + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            m_error = SystemErrorText(errno);
            return false;
        }
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Flushes first, since the range may cover bytes that still wait in the buffer and would later
// overwrite the new ones.
bool ScratchFile::WriteAt(std::uint64_t offset, const void* data, std::size_t count) {
    if (m_fd < 0 || !Flush()) return false;
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < count) {
        ssize_t w = ::pwrite(m_fd, p + done, count - done, static_cast<off_t>(offset + done));
        if (w < 0) {
            if (errno == EINTR) continue;
            m_error = SystemErrorText(errno);
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    // With a size of 100, 20 bytes at 90 make it 110, while 5 bytes at 10 leave it at 100.
    m_written = m_size = std::max(m_size, offset + count);
    return true;
}

bool ScratchFile::Clear() {
    if (m_fd < 0) return false;
    m_buf.clear();
    m_size = m_written = 0;
    if (::ftruncate(m_fd, 0) != 0) {
        m_error = SystemErrorText(errno);
        return false;
    }
    return true;
}

// After a failed write the buffer is empty and flushing it succeeds, so m_failed must be tested as
// well. The bytes are handed to the system, not forced to disk.
bool OutputFile::Flush() { return m_fd >= 0 && FlushBuffer() && !m_failed; }

bool OutputFile::Close() {
    // A repeated call still reports an earlier failed write.
    if (m_fd < 0) return !m_failed;
    bool ok = FlushBuffer() && !m_failed;
    if (::close(m_fd) != 0) {
        m_error = SystemErrorText(errno);
        ok = false;
    }
    m_fd = -1;
    return ok;
}

}  // namespace velquor
