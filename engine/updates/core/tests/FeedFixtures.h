/*
 * Builds update feeds and archives in memory and serves them over HTTPS on loopback. A test makes
 * an archive, signs it, serves it under a path and then serves an appcast naming that path, its
 * signature and its length. The test's thread fills the server's maps while the server's own
 * threads read them, all under one mutex, so answers can change between requests. Since the
 * certificate is signed by itself, a client has to be given caFile() to connect.
 */
#pragma once

// A loopback HTTPS feed for the updates tests: a certificate made for the test, routes the test
// fills, and the archives and signatures of feed items.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/Process.h"
#include "base/tests/TempDir.h"

namespace tovra::updates {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
// The bound on waits, far above what they normally need; a test whose wait gets this far has
// failed.
inline constexpr auto kFeedLimit = 60s;

// The length macro counts the terminating zero, so a 32-byte key gets a buffer of 45 for its 44
// characters. Cutting at the first zero leaves the text alone.
inline std::string base64(const unsigned char* data, std::size_t size) {
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.find('\0'));
    return out;
}

// A tar.gz holding `<bundle>/version.txt`.
inline std::string makeArchive(const std::string& bundle, const std::string& content) {
    std::string bytes;
    // libarchive passes its output to the callback, which appends it to `bytes`; no file is
    // involved. The string is complete only after archive_write_close has flushed the last blocks.
    struct archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open(
        a, &bytes, nullptr,
        [](struct archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    struct archive_entry* dir = archive_entry_new();
    archive_entry_set_pathname(dir, bundle.c_str());
    archive_entry_set_filetype(dir, AE_IFDIR);
    archive_entry_set_perm(dir, 0755);
    archive_write_header(a, dir);
    archive_entry_free(dir);
    struct archive_entry* file = archive_entry_new();
    archive_entry_set_pathname(file, (bundle + "/version.txt").c_str());
    archive_entry_set_filetype(file, AE_IFREG);
    archive_entry_set_perm(file, 0644);
    // The size is part of the tar header, so it has to be set before the header is written, and
    // the data must then match it.
    archive_entry_set_size(file, static_cast<la_int64_t>(content.size()));
    archive_write_header(a, file);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(file);
    archive_write_close(a);
    archive_write_free(a);
    return bytes;
}

// A loopback HTTPS server with a certificate made for this test, serving what the test puts
// in `routes`, plus a plain-http server for the redirect and http cases.
class FeedServer {
  public:
    // The order matters: the certificate must exist before the TLS server loads it, the handlers
    // are set before either server listens, and the ports are known before the constructor
    // returns.
    FeedServer() {
        base::RunOptions run;
        // Clients check the host against the subjectAltName, so the loopback address has to be
        // there as an IP. The key is left without a passphrase so that the server can load it
        // unattended.
        run.spawn.argv = {"openssl",  "req",
                          "-x509",    "-newkey",
                          "rsa:2048", "-nodes",
                          "-keyout",  (dir_.path() / "key.pem").string(),
                          "-out",     (dir_.path() / "cert.pem").string(),
                          "-days",    "2",
                          "-subj",    "/CN=127.0.0.1",
                          "-addext",  "subjectAltName=IP:127.0.0.1"};
        run.timeLimit = kFeedLimit;
        auto made = base::runProcess(run);
        // An ASSERT returns from the function and cannot be used in a constructor, so a failure is
        // only recorded here.
        EXPECT_TRUE(made && made->status.success()) << (made ? made->err : "no openssl");
        https_ = std::make_unique<httplib::SSLServer>((dir_.path() / "cert.pem").c_str(),
                                                      (dir_.path() / "key.pem").c_str());
        // Both servers share this handler and the maps behind it. A path served once is thus
        // reachable over https and http, and hits() counts both.
        for (httplib::Server* s : {static_cast<httplib::Server*>(https_.get()), &http_})
            s->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
                std::function<void()> hook;
                {
                    // The hook is copied under the lock and run after it is freed, so it may call
                    // serve(), redirect() and the like, which take the same mutex.
                    std::lock_guard lock(mutex_);
                    if (auto h = hooks_.find(req.path); h != hooks_.end())
                        hook = h->second;
                }
                // The moment a request arrives is the one a test acts at.
                if (hook)
                    hook();
                // Held again up to the end of the handler, except while wait_for sleeps. The path
                // is looked up in a fixed order: held, then trickled, then redirected, then
                // served.
                std::unique_lock lock(mutex_);
                // A held path is answered once the test lets it go (bounded, as every wait).
                released_.wait_for(lock, kFeedLimit,
                                   [&] { return stopping_ || !held_.contains(req.path); });
                // Counted once a hold is over, so hits() does not yet show a request that is still
                // waiting.
                ++hits_[req.path];
                if (auto t = trickles_.find(req.path); t != trickles_.end()) {
                    // One byte at a time, as a host that keeps a transfer alive (for 300 bytes,
                    // so that a client without a limit fails rather than waits for ever).
                    res.set_chunked_content_provider(
                        "application/octet-stream",
                        [this, delay = t->second, left = 300](std::size_t,
                                                              httplib::DataSink& sink) mutable {
                            // This runs after the handler has returned and without the mutex,
                            // which is why `stopping_` is atomic. Returning false ends the
                            // transfer; at 100 ms a byte it would end by itself after about 30
                            // seconds.
                            std::this_thread::sleep_for(delay);
                            return !stopping_ && --left > 0 && sink.write("x", 1);
                        });
                    return;
                }
                // Looked at before the routes, so a path that is both served and redirected gives
                // the redirect.
                if (auto r = redirects_.find(req.path); r != redirects_.end()) {
                    res.set_redirect(r->second);
                    return;
                }
                auto it = routes_.find(req.path);
                if (it == routes_.end()) {
                    res.status = 404;
                    return;
                }
                res.set_content(it->second, "application/octet-stream");
            });
        // The system picks free ports, so tests running side by side do not collide. Binding comes
        // before the threads start, so the ports are settled when URLs are made.
        httpsPort_ = https_->bind_to_any_port("127.0.0.1");
        httpPort_ = http_.bind_to_any_port("127.0.0.1");
        threads_.emplace_back([this] { https_->listen_after_bind(); });
        threads_.emplace_back([this] { http_.listen_after_bind(); });
        // stop() only reaches a server that is already running: wait for both, bounded.
        for (auto deadline = std::chrono::steady_clock::now() + kFeedLimit;
             !(https_->is_running() && http_.is_running()) &&
             std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(1ms);
    }
    // The flag is set under the mutex so that a handler between its test and its wait cannot miss
    // the wake-up. Held requests are let go first, as a server thread stuck in one could not be
    // joined, and the joins come before the members the handlers use are destroyed.
    ~FeedServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        released_.notify_all();
        https_->stop();
        http_.stop();
        for (auto& t : threads_)
            t.join();
    }

    // A later call for the same path replaces the body, and the next request gets the new one.
    void serve(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(body);
    }
    // Runs `hook` when a request for `path` arrives, before it is answered.
    void onRequest(const std::string& path, std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        hooks_[path] = std::move(hook);
    }
    // Answers `path` only once release() lets it go.
    void hold(const std::string& path) {
        std::lock_guard lock(mutex_);
        held_.insert(path);
    }
    // All waiters are woken since they may wait for different paths; each tests its own and goes
    // back to sleep if it is still held.
    void release(const std::string& path) {
        {
            std::lock_guard lock(mutex_);
            held_.erase(path);
        }
        released_.notify_all();
    }
    // Answers `path` with one byte every `delay`, for as long as the client listens.
    void trickle(const std::string& path, std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        trickles_[path] = delay;
    }
    void redirect(const std::string& path, std::string to) {
        std::lock_guard lock(mutex_);
        redirects_[path] = std::move(to);
    }
    // A path nobody asked for is added with a count of 0, so the result is 0 rather than an error.
    int hits(const std::string& path) {
        std::lock_guard lock(mutex_);
        return hits_[path];
    }
    std::string https(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
    }
    std::string http(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
    }
    fs::path caFile() const { return dir_.path() / "cert.pem"; }

  private:
    base::TempDir dir_;
    std::unique_ptr<httplib::SSLServer> https_;
    httplib::Server http_;
    int httpsPort_ = 0, httpPort_ = 0;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::map<std::string, std::string> routes_;
    std::map<std::string, std::string> redirects_;
    std::map<std::string, int> hits_;
    std::map<std::string, std::function<void()>> hooks_;
    std::map<std::string, std::chrono::milliseconds> trickles_;
    std::set<std::string> held_;
    std::condition_variable released_;
    std::atomic<bool> stopping_{false};
};

// What the feed claims about one version, which need not be true: tests set a length or a
// signature that does not fit the archive to see it refused.
struct Item {
    std::string shortVersion, build, url, signature;
    std::size_t length = 0;
    std::string extra;  // more elements of the item
};

// Values are put into the XML as they are, so they must hold no characters that need escaping;
// `extra` relies on this to add whole elements. With an empty signature the attribute is left out
// altogether, which is how an unsigned item looks.
inline std::string appcast(const std::vector<Item>& items) {
    std::string xml =
        "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
        "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>";
    for (const Item& i : items) {
        xml += "<item><title>Version " + i.shortVersion + "</title>" + i.extra +
               "<pubDate>Tue, 10 Jun 2025 14:30:00 +0000</pubDate>"
               "<enclosure url=\"" +
               i.url + "\" sparkle:version=\"" + i.build + "\" sparkle:shortVersionString=\"" +
               i.shortVersion + "\" length=\"" + std::to_string(i.length) + "\"" +
               (i.signature.empty() ? "" : " sparkle:edSignature=\"" + i.signature + "\"") +
               " type=\"application/octet-stream\"/></item>";
    }
    return xml + "</channel></rss>";
}

// A tar.gz holding the given files below `<bundle>/`.
inline std::string makeBundleArchive(const std::string& bundle,
                                     const std::map<std::string, std::string>& files) {
    std::string bytes;
    struct archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open(
        a, &bytes, nullptr,
        [](struct archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    // Files are written in the order of their names and without entries for folders, so whoever
    // unpacks this must create the parents, for instance Contents for Contents/part0. makeArchive
    // above does write an entry for its folder.
    for (const auto& [name, content] : files) {
        struct archive_entry* file = archive_entry_new();
        archive_entry_set_pathname(file, (bundle + "/" + name).c_str());
        archive_entry_set_filetype(file, AE_IFREG);
        archive_entry_set_perm(file, 0644);
        archive_entry_set_size(file, static_cast<la_int64_t>(content.size()));
        archive_write_header(a, file);
        archive_write_data(a, content.data(), content.size());
        archive_entry_free(file);
    }
    archive_write_close(a);
    archive_write_free(a);
    return bytes;
}

}  // namespace tovra::updates
