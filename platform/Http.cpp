/*
 * Fetches web addresses through libcurl into a string or a file, or asks only for the announced
 * length. The three public fetches share one path: the address is checked, a Handle opens a
 * session, Prepare sets the common options, and Finish turns libcurl's code and the HTTP status
 * into an HttpResult. Body bytes reach a sink struct through a write callback. A callback can only
 * tell libcurl to stop, so it leaves the reason as a flag in the sink, which the caller reads
 * after the transfer and hands to Finish.
 */
#include "platform/Http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace velquor {

namespace {

// libcurl's global setup must come before the first session; call_once lets several threads make
// their first Handle at the same time.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Lower(std::string s) {
    // The cast matters: std::tolower is undefined for a negative char other than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The host of "scheme://host[:port]/..." (brackets kept for IPv6); empty when there is none.
std::string HostOf(const std::string& url, std::size_t afterScheme) {
    std::size_t end = url.find_first_of("/?#", afterScheme);
    std::string authority = url.substr(afterScheme, end == std::string::npos ? std::string::npos : end - afterScheme);
    if (authority.find('@') != std::string::npos) return {};  // no user names in our addresses
    // An IPv6 host has colons of its own, so it is cut at the bracket: "[::1]:8080" gives "[::1]",
    // where a cut at the first colon would leave "[".
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        return close == std::string::npos ? std::string() : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool IsLoopbackAddress(const std::string& url) {
    std::string lower = Lower(url);
    if (lower.rfind("http://", 0) != 0) return false;
    std::string host = HostOf(lower, 7);
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

struct Handle {
    CURL* curl = nullptr;
    // libcurl keeps a pointer to this buffer, so it has to live as long as the session.
    char error[CURL_ERROR_SIZE] = {};
    Handle() {
        GlobalInit();
        curl = curl_easy_init();
    }
    ~Handle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

void Prepare(Handle& h, const std::string& url) {
    CURL* c = h.curl;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h.error);
    // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "AutoUpdateAgent");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // One scheme is allowed per request, chosen from the address. The redirect setting below is
    // separate, so a loopback server can redirect to https but not to another http address.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, IsLoopbackAddress(url) ? "http" : "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    // A stalled server ends the transfer rather than hanging the wizard: less than 1 byte/s for 60 s.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
}

// Must run while the session is open, as the status is read from it. whenAborted is the failure to
// report when one of our callbacks ended the transfer.
HttpResult Finish(Handle& h, CURLcode code, HttpFailure whenAborted) {
    HttpResult r;
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &r.status);
    if (code == CURLE_OK) {
        // libcurl counts an answer such as 404 as a successful transfer, so the status is judged
        // here.
        if (r.status < 200 || r.status > 299) {
            r.failure = HttpFailure::Status;
            r.error = "HTTP status " + std::to_string(r.status);
        }
        return r;
    }
    r.error = h.error[0] ? h.error : curl_easy_strerror(code);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        r.failure = HttpFailure::NoConnection;
        break;
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
        r.failure = whenAborted;
        break;
    case CURLE_FILESIZE_EXCEEDED:
        r.failure = HttpFailure::TooLarge;
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        r.failure = HttpFailure::BadAddress;
        break;
    default:
        r.failure = HttpFailure::Transfer;
    }
    return r;
}

struct MemorySink {
    std::string* body;
    std::size_t limit;
    bool truncate;
    bool cut = false;
    bool tooLarge = false;
};

std::size_t WriteMemory(char* data, std::size_t size, std::size_t n, void* user) {
    auto* sink = static_cast<MemorySink*>(user);
    std::size_t len = size * n;
    // The inner min keeps the unsigned subtraction from wrapping. With limit 10, 8 bytes held and
    // 5 arriving, room is 2: two bytes are added and the transfer ends.
    std::size_t room = sink->limit - std::min(sink->limit, sink->body->size());
    if (len > room) {
        sink->body->append(data, room);
        if (sink->truncate) sink->cut = true;
        else sink->tooLarge = true;
        return 0;  // ends the transfer
    }
    sink->body->append(data, len);
    return len;
}

// HttpDownload fills the first five fields by position, so their order matters.
struct FileSink {
    int fd;
    std::uint64_t limit;
    std::uint64_t written = 0;
    std::uint64_t reported = 0;
    const std::function<bool(std::uint64_t)>* progress;
    bool cancelled = false;
    bool tooLarge = false;
    bool fileError = false;
    const std::atomic<int>* cancel = nullptr;
};

// libcurl calls this also while no data arrives, when WriteFile would not run; a nonzero return
// aborts the transfer.
int CheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* sink = static_cast<FileSink*>(user);
    if (sink->cancel && *sink->cancel) {
        sink->cancelled = true;
        return 1;
    }
    return 0;
}

std::size_t WriteFile(char* data, std::size_t size, std::size_t n, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    std::size_t len = size * n;
    // Checked before any of the chunk is written, so the file never grows past the limit.
    if (sink->written + len > sink->limit) {
        sink->tooLarge = true;
        return 0;
    }
    std::size_t done = 0;
    while (done < len) {
        // Written and reported in parts of 4096 bytes, as the progress shown counts them.
        std::size_t part = std::min<std::size_t>(4096 - (sink->written % 4096), len - done);
        const char* p = data + done;
        std::size_t left = part;
        while (left > 0) {
            ssize_t w = ::write(sink->fd, p, left);
            if (w <= 0) {
                sink->fileError = true;
                return 0;
            }
            p += w;
            left -= static_cast<std::size_t>(w);
        }
        done += part;
        sink->written += part;
        if (sink->written % 4096 == 0 && *sink->progress) {
            sink->reported = sink->written;
            if (!(*sink->progress)(sink->written)) {
                sink->cancelled = true;
                return 0;
            }
        }
    }
    return len;
}

}  // namespace

bool HttpAddressAllowed(const std::string& url) {
    if (url.size() > 2048) return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    std::string lower = Lower(url);
    if (lower.rfind("https://", 0) == 0) return !HostOf(lower, 8).empty();
    return IsLoopbackAddress(url);
}

HttpResult HttpGet(const std::string& url, std::string& body, std::size_t limit, bool truncate) {
    body.clear();
    if (!HttpAddressAllowed(url)) return {HttpFailure::BadAddress, 0, "address refused"};
    Handle h;
    if (!h.curl) return {HttpFailure::Transfer, 0, "no HTTP session"};
    Prepare(h, url);
    MemorySink sink{&body, limit, truncate};
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, &WriteMemory);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &sink);
    CURLcode code = curl_easy_perform(h.curl);
    // A cut we asked for shows up as a write error; it becomes success here, though Finish still
    // requires a 2xx status.
    if (code == CURLE_WRITE_ERROR && sink.cut) code = CURLE_OK;
    HttpResult r = Finish(h, code, sink.tooLarge ? HttpFailure::TooLarge : HttpFailure::Transfer);
    if (!r.Ok()) body.clear();
    return r;
}

std::optional<std::uint64_t> HttpContentLength(const std::string& url) {
    if (!HttpAddressAllowed(url)) return std::nullopt;
    Handle h;
    if (!h.curl) return std::nullopt;
    Prepare(h, url);
    curl_easy_setopt(h.curl, CURLOPT_NOBODY, 1L);
    if (Finish(h, curl_easy_perform(h.curl), HttpFailure::Transfer).failure != HttpFailure::None) return std::nullopt;
    curl_off_t length = -1;
    // libcurl gives -1 for an unknown length, while an announced 0 is returned as 0.
    if (curl_easy_getinfo(h.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

HttpResult HttpDownload(const std::string& url, const std::filesystem::path& target, std::uint64_t limit,
                        const std::function<bool(std::uint64_t)>& progress, const std::atomic<int>* cancel) {
    if (!HttpAddressAllowed(url)) return {HttpFailure::BadAddress, 0, "address refused"};
    // Opened only after the address check, so a refused address leaves an existing file untouched.
    // O_NOFOLLOW makes the open fail when the target is a symbolic link. The file is not removed
    // on failure, so callers must go by the result.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {HttpFailure::File, 0, "the file cannot be created"};
    Handle h;
    HttpResult r;
    if (!h.curl) {
        r = {HttpFailure::Transfer, 0, "no HTTP session"};
    } else {
        Prepare(h, url);
        FileSink sink{fd, limit, 0, 0, &progress};
        sink.cancel = cancel;
        curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, &WriteFile);
        curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &sink);
        if (cancel) {
            curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, &CheckCancel);
            curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, &sink);
            // libcurl does not call the progress function unless this is set to 0.
            curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
        }
        // Stops early when the announced length is over the limit; WriteFile catches a body whose
        // length was not announced.
        curl_easy_setopt(h.curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
        CURLcode code = curl_easy_perform(h.curl);
        HttpFailure aborted = sink.cancelled ? HttpFailure::Cancelled
                              : sink.tooLarge ? HttpFailure::TooLarge
                              : sink.fileError ? HttpFailure::File
                                               : HttpFailure::Transfer;
        r = Finish(h, code, aborted);
        // The last part, shorter than 4096 bytes.
        if (r.Ok() && sink.written != sink.reported && progress) progress(sink.written);
    }
    // Closing can bring up a delayed write error, but it does not replace an earlier failure.
    if (::close(fd) != 0 && r.Ok()) r = {HttpFailure::File, r.status, "the file cannot be written"};
    return r;
}

}  // namespace velquor
