/*
 * Looks up and searches apps in the store's catalog, and holds helpers for regions, query strings,
 * opening addresses and file paths. lookup and search build an address with withQueryItems;
 * catalogAppJSONObjects adds the storefront, fetches through the current Environment and parses
 * the answer. Entries found without the desktop filter pass through macDesktopApp, which reads the
 * app's store page for the macOS version it needs. An Environment built by make fetches under a
 * policy checked at each hop. The current Environment comes from task locals, so search hands them
 * to the thread it starts.
 */
#include "engine/store/core/Catalog.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/Process.h"
#include "engine/store/core/Sequence.h"
#include "engine/store/core/StoreError.h"
#include "engine/store/core/Strings.h"
#include "engine/store/core/Subprocess.h"
#include "engine/store/core/TaskLocal.h"

namespace tovra::store {
namespace {

constexpr const char* kDefaultCatalogURL = "https://itunes.apple.com";
constexpr const char* kStorePageHost = "apps.apple.com";
constexpr std::size_t kMaxConcurrent = 16;

// Requests start on several threads, and curl's global set-up must have finished before other curl
// work; call_once makes late callers wait for the first one.
void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
    std::string scheme, host;
};

// Empty when curl can't read the address. Scheme and host come back in lower case, so callers can
// compare them with plain string equality.
std::optional<UrlParts> parseUrl(const std::string& url) {
    initCurl();
    CURLU* u = curl_url();
    std::optional<UrlParts> out;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr;
        // A file address has no host: it still reads, to be refused by its scheme.
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
            curl_url_get(u, CURLUPART_HOST, &host, 0);
            out = UrlParts{scheme, host ? host : ""};
            for (char& c : out->scheme)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (char& c : out->host)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // Both strings were allocated by curl and must go back through curl_free, which accepts
        // the null left when a part was not read.
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return out;
}

bool isLoopback(std::string host) {
    if (host == "localhost")
        return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Refuses any address the client must not fetch, with the reason.
void checkAddress(const std::string& url, const FetchPolicy& policy) {
    const auto parts = parseUrl(url);
    if (!parts)
        throw StoreError::invalidURL(url);
    const bool https = parts->scheme == "https";
    // Plain http passes only for this machine, which lets a local catalog server be used. Its host
    // must still be in policy.hosts, as the next check applies to both schemes.
    const bool loopbackHttp = parts->scheme == "http" && isLoopback(parts->host);
    if (!https && !loopbackHttp)
        throw TransportError("Refused to fetch " + url + ": only https addresses are fetched (" +
                             parts->scheme + " is not)");
    // The host is in lower case here, so an entry of policy.hosts with capitals would never match.
    // The port plays no part in the comparison.
    if (!policy.hosts.count(parts->host))
        throw TransportError("Refused to fetch " + url + ": the host " + parts->host +
                             " is not one of the store's");
}

struct Body {
    std::string bytes;
    std::size_t limit = 0;
    bool overflowed = false;
};

// Taking less than was handed ends the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    Body& body = *static_cast<Body*>(out);
    const std::size_t n = size * count;
    // The min keeps the unsigned subtraction from wrapping once the limit is reached. With a limit
    // of 10 and 8 bytes held, 2 are left: a block of 2 is taken and one of 3 is refused whole.
    if (n > body.limit - std::min(body.limit, body.bytes.size())) {
        body.overflowed = true;
        return 0;
    }
    body.bytes.append(data, n);
    return n;
}

std::string urlWithoutEndSlash(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

// A variable that is set but empty counts as unset and gives the default address.
std::shared_ptr<const Environment> makeDefault() {
    const char* base = std::getenv(kCatalogURLVariable);
    return std::make_shared<const Environment>(
        Environment::make(base && *base ? base : kDefaultCatalogURL));
}

// A null value, a value that is no object, a missing key and a wrong type all give null. Together
// with objectField this lets a path be followed in one chain with a single check at its end.
const JsonArray* arrayAt(const JsonValue* v, std::string_view key) {
    if (!v || !v->object())
        return nullptr;
    const JsonValue* a = nodeKey(*v->object(), key);
    return a ? a->array() : nullptr;
}

const JsonValue* objectField(const JsonValue* v, std::string_view key) {
    return v && v->object() ? nodeKey(*v->object(), key) : nullptr;
}

bool fieldEquals(const JsonValue& v, std::string_view key, std::string_view text) {
    const JsonValue* f = objectField(&v, key);
    return f && f->string() && *f->string() == text;
}

// $.data[0].data.shelfMapping.information.items[?(@.title == 'Compatibility')]
//   .items[?(@.heading == 'Mac')].text: the first string selected.
std::optional<std::string> compatibilityText(const JsonValue& root) {
    const JsonArray* data = arrayAt(&root, "data");
    if (!data || data->empty())
        return std::nullopt;
    const JsonValue* information =
        objectField(objectField(objectField(&(*data)[0], "data"), "shelfMapping"), "information");
    const JsonArray* sections = arrayAt(information, "items");
    if (!sections)
        return std::nullopt;
    // The search doesn't stop at the first matching title or heading: a section without a Mac
    // entry, or an entry whose text is not a string, is passed over for the next one.
    for (const JsonValue& section : *sections) {
        if (!fieldEquals(section, "title", "Compatibility"))
            continue;
        if (const JsonArray* items = arrayAt(&section, "items"))
            for (const JsonValue& item : *items)
                if (fieldEquals(item, "heading", "Mac"))
                    if (const JsonValue* text = objectField(&item, "text"); text && text->string())
                        return *text->string();
    }
    return std::nullopt;
}

// Walks siblings in the loop and children by recursion, testing an element before what is inside
// it, so the first match in document order wins. The recursion goes as deep as the page is nested.
xmlNode* elementById(xmlNode* node, const char* id) {
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            xmlChar* value = xmlGetProp(node, BAD_CAST "id");
            const bool match = value && xmlStrEqual(value, BAD_CAST id);
            // xmlGetProp hands out a copy that the caller must free, so it is compared first and
            // freed before either way out.
            xmlFree(value);
            if (match)
                return node;
        }
        if (xmlNode* found = elementById(node->children, id))
            return found;
    }
    return nullptr;
}

}  // namespace

// Follows redirects itself, so that each new address passes checkAddress before a request goes
// out. Returns the last body with its address and status. An HTTP error such as 404 is returned
// too, not thrown; only refused addresses, failed transfers, oversized bodies and too many
// redirects throw.
std::pair<std::string, FetchResponse> fetch(const std::string& url, const FetchPolicy& policy) {
    initCurl();
    std::string current = url;
    for (int hop = 0;; ++hop) {
        checkAddress(current, policy);
        // One handle per thread, reset between requests: its open connections serve the next
        // request to the same host. Nothing else (no cookies, no cache) outlives a request.
        thread_local std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(),
                                                                   &curl_easy_cleanup);
        CURL* curl = handle.get();
        if (!curl)
            throw TransportError("Failed to start a request for " + current);
        // Also drops the options of the previous request, whose body and error buffer were locals
        // that no longer exist.
        curl_easy_reset(curl);
        Body body;
        body.limit = policy.maxBodyBytes;
        char error[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // each hop is checked here
        // The limit holds for one hop, not the whole chain: with 1000 ms and two redirects
        // allowed, three requests may take up to about 3000 ms.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(policy.timeLimit.count()));
        // Keeps curl from using signals for its timeouts, which can't be relied on when several
        // threads make requests.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        const CURLcode rc = curl_easy_perform(curl);
        FetchResponse response;
        response.url = current;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        // The string belongs to the handle and is lost when the handle is used again, so it is
        // copied now. Curl gives it as a full address even when the server sent a relative one.
        const std::string next = location ? location : "";
        // Must come before the test of rc: a refused block also ends the transfer with a curl
        // write error, which would hide the real reason behind a general message.
        if (body.overflowed)
            throw TransportError("The answer from " + current + " is larger than the limit of " +
                                 std::to_string(policy.maxBodyBytes) + " bytes");
        if (rc == CURLE_OPERATION_TIMEDOUT)
            throw TransportError("The request for " + current + " timed out after " +
                                 std::to_string(policy.timeLimit.count()) + " ms");
        if (rc != CURLE_OK)
            throw TransportError("The request for " + current + " failed: " +
                                 (*error ? std::string(error) : curl_easy_strerror(rc)));
        if (next.empty() || response.status < 300 || response.status > 399)
            return {std::move(body.bytes), std::move(response)};
        // hop counts the redirects already followed. With maxRedirects at 2, hops 0 and 1 may lead
        // on, and a redirect answered at hop 2 throws.
        if (hop >= policy.maxRedirects)
            throw TransportError("Too many redirects from " + url);
        current = next;
    }
}

// Adds the catalog's own host and the store page host to the policy, since lookups go to the first
// and macDesktopApp reads pages from the second. An address that can't be read throws.
Environment Environment::make(const std::string& baseURL, FetchPolicy policy) {
    const auto parts = parseUrl(baseURL);
    if (!parts)
        throw StoreError::invalidURL(baseURL);
    policy.hosts.insert(parts->host);
    policy.hosts.insert(kStorePageHost);
    const std::string base = urlWithoutEndSlash(baseURL);
    // The fetch function keeps its own copy of the policy, so both hosts must be inserted before
    // this point. The lookup and search functions hold no link to this Environment: they use
    // whichever one is current when they are called.
    Environment e{Required<std::string>(base + "/lookup"), Required<std::string>(base + "/search"),
                  [policy](const std::string& url) { return fetch(url, policy); },
                  [](const AppID& id) { return lookup(id); },
                  [](const std::string& term) { return search(term); }};
    return e;
}

// An Environment bound in the task locals wins. Otherwise one default serves the whole process; it
// is made on first need, so a later change of the environment variable has no effect.
std::shared_ptr<const Environment> Environment::current() {
    if (const auto& bound = TaskLocals::current().environment)
        return bound;
    static const std::shared_ptr<const Environment> fallback = makeDefault();
    return fallback;
}

// Maps a region to the one whose storefront serves it, so "GG" gives "GB". A region outside the
// table, such as "DE", is returned unchanged. Codes are matched in capitals.
std::string appStoreRegion(const std::string& region) {
    static const std::map<std::string, std::string> table = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"AU", "CC CX HM KI NF TV WS"},
            {"CH", "LI"},
            {"CN", "KP"},
            {"DK", "FO GL"},
            {"EG", "SD"},
            {"ES", "AD IC"},
            {"FI", "AX"},
            {"FR", "BL CF DJ GF GN GP GQ KM MC MF MQ NC PF PM RE TF TG WF YT"},
            {"GB", "FK GG GI GS IM IO JE SH"},
            {"ID", "TL"},
            {"IL", "PS"},
            {"IN", "BD"},
            {"IT", "SM VA"},
            {"KE", "BI ER ET SO SS"},
            {"MA", "EH"},
            {"NL", "AW BQ CW SX"},
            {"NO", "AQ BV SJ"},
            {"NZ", "CK NU PN TK"},
            {"TR", "IR SY"},
            {"US", "AS CU GU HT MH MP PR UM VI"},
            {"ZA", "LS"},
        };
        std::map<std::string, std::string> m;
        for (const auto& [storefront, regions] : rows) {
            const std::string list = regions;
            // Each code is two letters and one space, hence the step of 3: "CC CX" gives "CC" at 0
            // and "CX" at 3. A double space or a longer code in a row would shift all that follow
            // it.
            for (std::size_t i = 0; i < list.size(); i += 3)
                m.emplace(list.substr(i, 2), storefront);
        }
        return m;
    }();
    const auto it = table.find(region);
    return it == table.end() ? region : it->second;
}

std::string currentRegion() {
    const std::string region = icu::Locale::getDefault().getCountry();
    // A locale without a country, such as plain "en", falls back to the US.
    return region.empty() ? "US" : region;
}

std::string currentStorefront() {
    return appStoreRegion(currentRegion());
}

// Can be applied in turn to its own result: the first item after a bare address gets "?", later
// ones "&". So "/lookup" with id 1 becomes "/lookup?id=1", then
// "/lookup?id=1&media=software&country=US". Names and values are percent-encoded, so an "&" in a
// search term becomes "%26" and can't start a new item.
std::string withQueryItems(const std::string& url,
                           const std::vector<std::pair<std::string, std::string>>& items) {
    initCurl();
    std::string out = url;
    bool hasQuery = url.find('?') != std::string::npos;
    for (const auto& [name, value] : items) {
        char* n = curl_easy_escape(nullptr, name.data(), static_cast<int>(name.size()));
        char* v = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
        out += hasQuery ? '&' : '?';
        out += n;
        out += '=';
        out += v;
        curl_free(n);
        curl_free(v);
        hasQuery = true;
    }
    return out;
}

std::vector<JsonObject> catalogAppJSONObjects(const std::string& url,
                                              const std::string& storefront) {
    const std::string full = withQueryItems(url, {{"media", "software"}, {"country", storefront}});
    const auto [body, response] = Environment::current()->dataFrom(full);
    return CatalogAppResults::fromJson(parseJson(body)).results;
}

// Reads the JSON that the page embeds in one element and takes the version from its compatibility
// text. Broken JSON, a missing element or a missing text all give an empty result rather than an
// error.
std::optional<std::string> storePageMacRequirement(const std::string& html,
                                                   const std::string& pageURL) {
    htmlDocPtr doc = htmlReadMemory(
        html.data(), static_cast<int>(html.size()), pageURL.c_str(), nullptr,
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc)
        return std::nullopt;
    std::optional<std::string> data;
    if (xmlNode* element = elementById(xmlDocGetRootElement(doc), "serialized-server-data")) {
        xmlChar* content = xmlNodeGetContent(element);
        if (content)
            data = reinterpret_cast<const char*>(content);
        xmlFree(content);
    }
    // The content was copied into data above, so the tree can be freed before the JSON is parsed,
    // and the returns below need no clean-up.
    xmlFreeDoc(doc);
    if (!data)
        return std::nullopt;
    std::optional<std::string> text;
    try {
        text = compatibilityText(parseJson(*data));
    } catch (const JsonError&) {
        return std::nullopt;
    }
    if (!text)
        return std::nullopt;
    return macOSVersionIn(*text);
}

namespace {

// The character at `i`: its length in bytes (1 for a byte that starts none) and whether it is
// white space as Unicode counts it (a no-break space included).
std::pair<std::size_t, bool> characterAt(std::string_view text, std::size_t i) {
    int32_t next = 0;
    UChar32 c = 0;
    const auto rest = static_cast<int32_t>(std::min<std::size_t>(text.size() - i, 8));
    // Eight bytes are more than the longest UTF-8 character, and the cap keeps the length within
    // int32_t however long the text is. A broken sequence gives a negative c, which counts as no
    // white space.
    U8_NEXT(text.data() + i, next, rest, c);
    return {std::max<int32_t>(next, 1), c >= 0 && u_isUWhiteSpace(c)};
}

}  // namespace

std::optional<std::string> macOSVersionIn(std::string_view text) {
    // "macOS", any white space, then the run of what is not: macOS\s*(\S+), read in one pass
    // (a backtracking matcher recursed once a character and overflowed on a long page).
    for (std::size_t at = text.find("macOS"); at != std::string_view::npos;
         at = text.find("macOS", at + 1)) {
        // For "Requires macOS 13.0 or later", "macOS" is at 9, so start is 14, moves past the
        // space to 15, and end stops at 19, giving "13.0".
        std::size_t start = at + 5;
        for (std::pair<std::size_t, bool> c;
             start < text.size() && (c = characterAt(text, start)).second;)
            start += c.first;
        std::size_t end = start;
        for (std::pair<std::size_t, bool> c;
             end < text.size() && !(c = characterAt(text, end)).second;)
            end += c.first;
        end = std::min(end, text.size());
        if (end > start)
            return std::string(text.substr(start, end - start));
    }
    return std::nullopt;
}

// Turns an entry of the unfiltered catalog into a Mac app, or gives nothing. The device list and
// page address are checked first because they cost no request; only entries that pass have their
// page fetched.
std::optional<CatalogApp> macDesktopApp(const JsonObject& object) {
    const auto devices = readStrings(object, "supportedDevices");
    if (!devices)
        return std::nullopt;
    if (std::find(devices->begin(), devices->end(), "MacDesktop-MacDesktop") == devices->end())
        return std::nullopt;
    const auto page = readString(object, "trackViewUrl");
    if (!page || !parseUrl(*page))
        return std::nullopt;
    std::string body;
    try {
        body = Environment::current()->dataFrom(*page).first;
    } catch (...) {
        return std::nullopt;  // an unreachable page only makes it no Mac app
    }
    const auto minimum = storePageMacRequirement(body, *page);
    if (!minimum)
        return std::nullopt;
    JsonObject changed = object;
    const auto existing = readString(object, "minimumOsVersion");
    // The entry's own minimum may differ from the one on the page, so the page's value replaces it
    // before the app is built. The field is searched for first because a JsonObject is a list of
    // pairs: appending blindly could leave the key in it twice.
    if (!existing || *existing != *minimum) {
        auto it = std::find_if(changed.begin(), changed.end(),
                               [](const auto& f) { return f.first == "minimumOsVersion"; });
        if (it != changed.end())
            it->second = *minimum;
        else
            changed.emplace_back("minimumOsVersion", *minimum);
    }
    CatalogApp app = CatalogApp::fromObject(changed);
    app.appStorePageURLString = *page;
    app.minimumOSVersion = *minimum;
    return app;
}

// Asks for desktop software first. If that finds nothing, it asks again without the filter and
// accepts the first result only if macDesktopApp confirms it. With no app from either step, it
// throws the unknown-app error.
CatalogApp lookup(const AppID& appID, const std::string& storefront) {
    const std::shared_ptr<const Environment> env = Environment::current();
    const std::pair<std::string, std::string> identity =
        appID.isAdamID() ? std::pair<std::string, std::string>{"id", std::to_string(appID.adam())}
                         : std::pair<std::string, std::string>{"bundleId", appID.bundle()};
    auto results = catalogAppJSONObjects(
        withQueryItems(env->lookupURL.wrappedValue, {identity, {"entity", "desktopSoftware"}}),
        storefront);
    if (!results.empty())
        return CatalogApp::fromObject(results.front());
    results =
        catalogAppJSONObjects(withQueryItems(env->lookupURL.wrappedValue, {identity}), storefront);
    if (results.empty())
        throw StoreError::unknownAppID(appID);
    if (auto app = macDesktopApp(results.front()))
        return std::move(*app);
    throw StoreError::unknownAppID(appID);
}

CatalogApp lookup(const AppID& appID) {
    return lookup(appID, currentStorefront());
}

std::vector<CatalogApp> search(const std::string& term, const std::string& storefront) {
    const std::shared_ptr<const Environment> env = Environment::current();
    // Both requests start from this address; only the Mac one adds the desktop filter.
    const std::string base = withQueryItems(env->searchURL.wrappedValue, {{"term", term}});
    // The Mac list and the open list side by side; the Mac list's failure comes first.
    const TaskLocals locals = TaskLocals::current();
    std::exception_ptr openError;
    std::vector<JsonObject> open;
    // Declared after open, openError and locals, which it uses by reference: on an early exit it
    // is joined before they are destroyed. An exception leaving the thread would end the process,
    // so it is stored and thrown again by the caller's thread.
    std::jthread openTask([&] {
        const TaskLocalScope scope(locals);
        try {
            open = catalogAppJSONObjects(base, storefront);
        } catch (...) {
            openError = std::current_exception();
        }
    });
    std::vector<CatalogApp> mac;
    std::exception_ptr macError;
    try {
        for (const JsonObject& o : catalogAppJSONObjects(
                 withQueryItems(base, {{"entity", "desktopSoftware"}}), storefront))
            mac.push_back(CatalogApp::fromObject(o));
    } catch (...) {
        macError = std::current_exception();
    }
    // open and openError belong to the other thread until this join, and must not be read sooner.
    openTask.join();
    if (macError)
        std::rethrow_exception(macError);
    if (openError)
        std::rethrow_exception(openError);
    std::set<std::uint64_t> macIDs;
    for (const CatalogApp& a : mac)
        macIDs.insert(a.adamID);
    const std::vector<CatalogApp> others = concurrentCompactTransform(
        open, kMaxConcurrent, [&](const JsonObject& o) -> std::optional<CatalogApp> {
            const auto id = readUnsigned64(o, "trackId");
            // Apps already in the Mac list are dropped before macDesktopApp, which saves a page
            // request for each and keeps them from appearing twice. An entry without a readable
            // trackId is dropped as well. The set is only read from here on, so the concurrent
            // calls need no lock.
            if (!id || macIDs.count(*id))
                return std::nullopt;
            return macDesktopApp(o);
        });
    return priorityMerge(mac, others,
                         [&](const CatalogApp& a) { return similarity(a.name, term); });
}

std::vector<CatalogApp> search(const std::string& term) {
    return search(term, currentStorefront());
}

std::vector<CatalogApp> catalogApps(const std::vector<AppID>& ids, const Printer& printer) {
    // Taken once on the calling thread, so each lookup goes through the same Environment's
    // function whichever thread runs it.
    const std::shared_ptr<const Environment> env = Environment::current();
    return concurrentCompactMap(
        ids, "lookup app for", kMaxConcurrent,
        [&](const AppID& id) -> std::optional<CatalogApp> { return env->lookupAppFromAppID(id); },
        printer);
}

namespace {

// How long an opener is given to fail before it counts as started.
constexpr std::chrono::seconds kOpenerFailsWithin{2};

}  // namespace

void openURL(const std::string& url, const std::string& opener) {
    if (!parseUrl(url))
        throw StoreError::invalidURL(url);
    // The opener must be a path: a bare name such as "xdg-open" is refused, as PATH is not
    // searched here.
    if (opener.find('/') == std::string::npos || ::access(opener.c_str(), X_OK) != 0)
        throw StoreError::error("Failed to open " + url, "Executable \"" + opener +
                                                             "\" is not found or cannot be "
                                                             "executed.");
    // The opener may end once the browser has the page, or run the browser itself and stay with
    // it until the user closes it: one that fails does so at once, and one still running by
    // then has started and is left to the user, never ended.
    const auto ended = base::runDetached({opener, url}, kOpenerFailsWithin);
    // There are three outcomes: an error means the opener never started, an empty value means it
    // was still running after the wait and counts as success, and a status means it ended in time
    // and is judged below.
    if (!ended)
        throw StoreError::error(
            "Failed to open " + url,
            "Failed to spawn the new process. Underlying error: " + ended.error().message());
    if (*ended && !(*ended)->success())
        throw StoreError::error("Failed to open " + url + "\nExit status: " +
                                ((*ended)->exited()
                                     ? "exited(" + std::to_string((*ended)->code) + ")"
                                     : "signaled(" + std::to_string((*ended)->signal) + ")"));
}

std::string filePath(const std::string& url) {
    std::string path = url;
    if (path.rfind("file://", 0) == 0) {
        path = path.substr(7);
        if (const std::size_t slash = path.find('/'); slash != std::string::npos)
            path = path.substr(slash);  // drop a host part
        else
            path.clear();
    }
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The bound comes first so that a "%" with fewer than two characters after it is kept as
        // it is, as is one without two hex digits. Decoding is done once: "%2541" becomes "%41",
        // not "A".
        if (path[i] == '%' && i + 2 < path.size() + 0 &&
            std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            decoded += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    while (decoded.size() > 1 && decoded.back() == '/')
        decoded.pop_back();
    return decoded.empty() ? "/" : decoded;
}

}  // namespace tovra::store
