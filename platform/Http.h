// HTTP GET for the updater, over libcurl. Only HTTPS with the peer's certificate and host name checked; plain
// HTTP is taken only for the loopback host (a server the machine runs for itself, as the tests do). Redirects
// are followed only to HTTPS. Every body has a size limit.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velquor {

enum class HttpFailure {
    None,
    BadAddress,   // not an address we may fetch (scheme, form)
    NoConnection, // the host could not be resolved or reached
    Status,       // the server answered with a status other than 2xx
    TooLarge,     // the body is longer than the limit
    Transfer,     // the transfer broke off, or the TLS check failed
    Cancelled,    // the caller's progress function asked to stop
    File,         // the target file could not be written
};

struct HttpResult {
    HttpFailure failure = HttpFailure::None;
    long status = 0;       // the HTTP status, 0 when no answer came
    std::string error;     // libcurl's text of the failure (no secret is ever part of an address here)
    bool Ok() const { return failure == HttpFailure::None; }
};

// True when `url` may be fetched: "https://host/..." or "http://" to 127.0.0.1, [::1] or localhost.
bool HttpAddressAllowed(const std::string& url);

// The body of `url` in memory, at most `limit` bytes. With `truncate` a longer body is cut at the limit and
// counts as read; without it, a longer body is a TooLarge failure.
HttpResult HttpGet(const std::string& url, std::string& body, std::size_t limit, bool truncate = false);

// The length the server announces for `url` (a HEAD request); nullopt when it announces none.
std::optional<std::uint64_t> HttpContentLength(const std::string& url);

// Streams `url` into `target` (created or emptied, mode 0600), at most `limit` bytes. `progress` is called for
// every 4096 bytes written (and the last part) with the bytes so far; returning false stops the transfer
// (Cancelled, with what was written kept). A set `cancel` flag also stops it while it waits for the server.
HttpResult HttpDownload(const std::string& url, const std::filesystem::path& target, std::uint64_t limit,
                        const std::function<bool(std::uint64_t)>& progress,
                        const std::atomic<int>* cancel = nullptr);

}  // namespace velquor
