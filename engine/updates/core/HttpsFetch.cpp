/*
 * Runs one blocking libcurl transfer per call, into a string or an open descriptor, and turns its
 * outcome into an OperationError. Both public functions fill a Transfer and hand it to run(),
 * which sets up the handle. While curl performs, onData stores the bytes and enforces the size
 * limit, and onProgress asks whether to stop. A callback can tell curl no more than "abort", so
 * the reason is left as a flag in the Transfer and read once curl has returned.
 */
#include "engine/updates/core/HttpsFetch.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace tovra::updates {
namespace {

// State shared between run() and the curl callbacks for one transfer. Exactly one sink is set:
// `text` by fetchHttps, `fd` by fetchHttpsToFd. `options` is borrowed and must outlive the call.
struct Transfer {
    const FetchOptions* options;
    std::string* text = nullptr;
    int fd = -1;
    std::uint64_t received = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    bool expectedTold = false;
    CURL* curl = nullptr;
};

// Returning anything but the number of bytes offered makes curl end the transfer with a write
// error; each such return here sets a flag first, to say why.
std::size_t onData(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * n;
    if (!t->expectedTold) {
        t->expectedTold = true;
        curl_off_t length = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // A declared length over the limit ends the transfer before anything is stored. An unknown
        // length is -1, passes here and is told as 0; the running count below then does the
        // limiting.
        if (length > 0 && static_cast<std::uint64_t>(length) > t->options->maxBytes) {
            t->tooLarge = true;
            return 0;
        }
        if (t->options->onExpected)
            t->options->onExpected(length > 0 ? static_cast<std::uint64_t>(length) : 0);
    }
    // Checked before storing, so the sink never holds more than maxBytes. Reaching the limit
    // exactly is allowed: with 100 received and a limit of 150, 50 more pass and 51 do not.
    if (t->received + bytes > t->options->maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    if (t->text) {
        t->text->append(data, bytes);
    } else {
        // write() may take fewer bytes than offered, so the rest is offered again until the block
        // is out.
        for (std::size_t done = 0; done < bytes;) {
            const ssize_t w = ::write(t->fd, data + done, bytes - done);
            if (w < 0) {
                t->writeFailed = true;
                return 0;
            }
            done += static_cast<std::size_t>(w);
        }
    }
    t->received += bytes;
    if (t->options->onBytes)
        t->options->onBytes(bytes);
    return bytes;
}

// A non-zero return makes curl abort with CURLE_ABORTED_BY_CALLBACK, which run() reports as
// fetchCancelled. An unset `cancelled` means the transfer cannot be cancelled.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->options->cancelled && t->options->cancelled() ? 1 : 0;
}

base::Expected<void, OperationError> run(const std::string& url, Transfer& t) {
    // curl's global setup has to happen once, before the first handle, even when several threads
    // start their first download together.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (!isHttpsUrl(url))
        return base::unexpected(OperationError{kFetchDomain, notHttps, "not over HTTPS: " + url});
    CURL* curl = curl_easy_init();
    if (!curl)
        return base::unexpected(OperationError{kFetchDomain, fetchFailed, "no HTTP client"});
    t.curl = curl;
    const FetchOptions& o = *t.options;
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Turns HTTP statuses of 400 and above into failures; otherwise an error page would be
    // returned as if it were the feed or the archive.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Keeps curl from using signals for its timeouts, which do not work in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(o.connectLimit.count()));
    // Together with the next option: a speed below 1 byte a second for stallLimit seconds counts
    // as a stall.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.stallLimit.count()));
    // A host that keeps a transfer alive with a trickle of bytes still ends it in time.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(o.totalLimit.count()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "tovra-updates");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default; without this, onProgress would not run and cancelling
    // would have no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (!o.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, o.caFile.c_str());
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc == CURLE_OK)
        return {};
    // Tested before the curl codes, because the abort from onData arrives as a plain write error
    // and would otherwise be reported as fetchFailed.
    if (t.tooLarge)
        return base::unexpected(OperationError{kFetchDomain, tooLarge, "download too large"});
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        return base::unexpected(OperationError{kFetchDomain, fetchCancelled, "cancelled"});
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return base::unexpected(
            OperationError{kFetchDomain, fetchTimedOut, message[0] ? message : "timed out"});
    if (rc == CURLE_UNSUPPORTED_PROTOCOL)
        return base::unexpected(
            OperationError{kFetchDomain, notHttps, "redirected to an address not over HTTPS"});
    return base::unexpected(
        OperationError{kFetchDomain, fetchFailed, message[0] ? message : curl_easy_strerror(rc)});
}

}  // namespace

bool isHttpsUrl(const std::string& url) {
    std::string scheme = url.substr(0, std::min<std::size_t>(url.size(), 8));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return scheme == "https://";
}

base::Expected<std::string, OperationError> fetchHttps(const std::string& url,
                                                       const FetchOptions& options) {
    std::string text;
    Transfer t{&options};
    t.text = &text;
    if (auto r = run(url, t); !r)
        return base::unexpected(r.error());
    return text;
}

base::Expected<std::uint64_t, OperationError> fetchHttpsToFd(const std::string& url, int fd,
                                                             const FetchOptions& options) {
    Transfer t{&options};
    t.fd = fd;
    auto r = run(url, t);
    // Looked at before the result of run(), which knows a failed write just as a general curl
    // error.
    if (t.writeFailed)
        return base::unexpected(
            OperationError{kFetchDomain, fetchFailed, "cannot write the download"});
    if (!r)
        return base::unexpected(r.error());
    return t.received;
}

}  // namespace tovra::updates
