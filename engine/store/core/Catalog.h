#pragma once

// The client of the store catalog service: the endpoints and fetch function in force for a piece
// of work, one-app lookups, searches, batch lookups, and the store pages that admit apps the
// Mac-only query misses.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/store/core/AppID.h"
#include "engine/store/core/CatalogApp.h"
#include "engine/store/core/Lazy.h"
#include "engine/store/core/Printer.h"

namespace tovra::store {

// Where the catalog lives: the base address (default the public service) and the hosts the
// client may fetch from.
inline constexpr const char* kCatalogURLVariable = "TOVRA_STORE_CATALOG_URL";

// A fetch that failed before an answer came: no network, a refused address, the time limit.
class TransportError : public std::exception {
  public:
    explicit TransportError(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string text_;
};

struct FetchResponse {
    long status = 0;
    std::string url;  // the address answered, after redirects
};

struct FetchPolicy {
    std::set<std::string> hosts;  // hosts that may be fetched from
    std::chrono::milliseconds timeLimit{60000};
    int maxRedirects = 5;
    // The largest body read. The catalogue's answers and its store pages stay well below it; a
    // host that sends more is cut off while it sends, not held in memory.
    std::size_t maxBodyBytes = 4 * 1024 * 1024;
};

// One plain GET: https only (http only to a loopback address), from an allowed host, redirects
// held to the same rules, within the time limit and the body limit. The status is not looked at.
std::pair<std::string, FetchResponse> fetch(const std::string& url, const FetchPolicy& policy);

struct Environment {
    Required<std::string> lookupURL;
    Required<std::string> searchURL;
    std::function<std::pair<std::string, FetchResponse>(const std::string&)> dataFrom;
    std::function<CatalogApp(const AppID&)> lookupAppFromAppID;
    std::function<std::vector<CatalogApp>(const std::string&)> searchForAppsMatchingSearchTerm;

    // Endpoints below `baseURL`; fetches through `policy`, whose hosts gain the base URL's own
    // and the store pages' host. Throws StoreError::invalidURL for a base that is no URL.
    static Environment make(const std::string& baseURL, FetchPolicy policy = {});
    // The one bound for the calling work, else the process's default (base URL from
    // TOVRA_STORE_CATALOG_URL when set).
    static std::shared_ptr<const Environment> current();
};

// The storefront that serves a region; a region without an entry is its own.
std::string appStoreRegion(const std::string& region);
// The current locale's region ("US" without one), and the storefront that serves it.
std::string currentRegion();
std::string currentStorefront();

// `url` with the query items appended after those it has, each percent-encoded.
std::string withQueryItems(const std::string& url,
                           const std::vector<std::pair<std::string, std::string>>& items);

std::vector<JsonObject> catalogAppJSONObjects(const std::string& url,
                                              const std::string& storefront);
CatalogApp lookup(const AppID& appID, const std::string& storefront);
CatalogApp lookup(const AppID& appID);
std::vector<CatalogApp> search(const std::string& term, const std::string& storefront);
std::vector<CatalogApp> search(const std::string& term);
// Every identifier looked up, at most 16 at once, in their order; failures printed and counted.
std::vector<CatalogApp> catalogApps(const std::vector<AppID>& ids,
                                    const Printer& printer = storePrinter());

// The record of a catalog object from the open query when its store page shows a macOS
// requirement; none when it is no usable Mac app. Throws only for a malformed object.
std::optional<CatalogApp> macDesktopApp(const JsonObject& object);

// The first compatibility text for the Mac in a store page, read with an HTML parser.
std::optional<std::string> storePageMacRequirement(const std::string& html,
                                                   const std::string& pageURL);
// The version after the first "macOS" that has one: macOS\s*(\S+), one pass over the text.
std::optional<std::string> macOSVersionIn(std::string_view text);

// Opens `url` in the app that handles it, through the desktop's opener (xdg-open), and returns
// once the opener has started: one that stays (with the browser it runs) is left running. Throws
// StoreError naming the URL when it cannot start or fails at once.
void openURL(const std::string& url, const std::string& opener = "/usr/bin/xdg-open");

// The file-system path of a file URL (or of a plain path): percent escapes decoded, trailing
// slashes removed, "/" when nothing is left.
std::string filePath(const std::string& url);

}  // namespace tovra::store
