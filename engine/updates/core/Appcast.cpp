/*
 * Turns the XML text of a Sparkle appcast into a list of items and picks the one to offer.
 * parseAppcast goes through the channel in feed order and reads an item's values from its
 * enclosure or its child elements; an item without an enclosure URL or a version is dropped
 * without failing the feed. bestItem then runs over such a list by version. Nothing is kept
 * between calls.
 */
#include "engine/updates/core/Appcast.h"

#include <pugixml.hpp>

#include <cstring>
#include <ctime>

namespace tovra::updates {
namespace {

// An absent element gives none while an empty one gives an empty string, so callers can tell the
// two apart.
std::optional<std::string> textOf(const pugi::xml_node& parent, const char* name) {
    const pugi::xml_node n = parent.child(name);
    if (!n)
        return std::nullopt;
    return std::string(n.text().get());
}

// RFC 822 dates as feeds write them: "Tue, 10 Jun 2025 14:30:00 +0000" (day name optional).
std::optional<std::chrono::system_clock::time_point> rfc822(const std::string& text) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* s = text.c_str();
    if (const char* comma = std::strchr(s, ','))
        s = comma + 1;
    int day = 0, year = 0, h = 0, m = 0, sec = 0;
    char mon[4] = {}, zone[8] = {};
    // Six fields are enough, as the zone may be missing; a time without seconds is refused. The
    // widths 3 and 7 leave room in mon and zone for the terminating zero.
    if (std::sscanf(s, " %d %3s %d %d:%d:%d %7s", &day, mon, &year, &h, &m, &sec, zone) < 6)
        return std::nullopt;
    if (year < 1 || year > 9999)
        return std::nullopt;
    int month = -1;
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(mon, months[i]) == 0)
            month = i;
    if (month < 0)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = sec;
    long offset = 0;
    // "+0530" is read as 530 and gives 5 * 3600 + 30 * 60 = 19800 seconds, subtracted below to
    // reach UTC. Without a sign and four more characters, as with "GMT", the offset stays zero.
    if ((zone[0] == '+' || zone[0] == '-') && std::strlen(zone) == 5) {
        const long hhmm = std::strtol(zone + 1, nullptr, 10);
        offset = (hhmm / 100 * 3600 + hhmm % 100 * 60) * (zone[0] == '-' ? -1 : 1);
    }
    // A moment the clock cannot hold (outside 1678 to 2262, or fields that overflow) is no date.
    const long long seconds = static_cast<long long>(::timegm(&tm)) - offset;
    using Clock = std::chrono::system_clock;
    // The check is made in whole seconds because converting to the clock's finer ticks first could
    // overflow; the one second taken off leaves room at both ends.
    const auto limit =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
    if (seconds > limit || seconds < -limit)
        return std::nullopt;
    return Clock::time_point(std::chrono::seconds(seconds));
}

// Feeds put a value either on the enclosure (as an attribute) or in the item (as an element).
std::optional<std::string> sparkleValue(const pugi::xml_node& item, const pugi::xml_node& enclosure,
                                        const char* name) {
    if (const pugi::xml_attribute a = enclosure.attribute(name))
        return std::string(a.value());
    return textOf(item, name);
}

}  // namespace

base::Expected<std::vector<AppcastItem>, std::string> parseAppcast(std::string_view xml) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
    if (!parsed)
        return base::unexpected(std::string("the feed is not XML: ") + parsed.description());
    const pugi::xml_node channel = doc.child("rss").child("channel");
    if (!channel)
        return base::unexpected(std::string("the feed is not an appcast"));
    std::vector<AppcastItem> items;
    for (const pugi::xml_node item : channel.children("item")) {
        const pugi::xml_node enclosure = item.child("enclosure");
        if (!enclosure || !enclosure.attribute("url"))
            continue;
        AppcastItem out;
        out.fileURL = enclosure.attribute("url").value();
        // An empty version counts as a missing one, since bestItem would have no build to compare.
        out.versionString = sparkleValue(item, enclosure, "sparkle:version").value_or("");
        if (out.versionString.empty())
            continue;
        out.displayVersionString =
            sparkleValue(item, enclosure, "sparkle:shortVersionString").value_or(out.versionString);
        out.title = item.child("title").text().get();
        out.minimumSystemVersion = textOf(item, "sparkle:minimumSystemVersion");
        if (auto d = textOf(item, "pubDate"))
            out.date = rfc822(*d);
        out.itemDescription = textOf(item, "description");
        out.releaseNotesURL = textOf(item, "sparkle:releaseNotesLink");
        out.fullReleaseNotesURL = textOf(item, "sparkle:fullReleaseNotesLink");
        if (const pugi::xml_attribute length = enclosure.attribute("length"))
            out.contentLength = length.as_ullong();
        if (const pugi::xml_attribute sig = enclosure.attribute("sparkle:edSignature"))
            out.edSignature = sig.value();
        items.push_back(std::move(out));
    }
    return items;
}

const AppcastItem* bestItem(const std::vector<AppcastItem>& items) {
    const AppcastItem* best = nullptr;
    Version bestVersion;
    for (const AppcastItem& item : items) {
        // Builds decide, as the installed build does on the other side; the shown version
        // only breaks ties.
        Version v{item.versionString, item.displayVersionString};
        // Strictly greater keeps the earlier item when two compare equal. The result points into
        // items, so it is valid while that vector lives unchanged.
        if (!best || versionOrder(v, bestVersion) > 0) {
            best = &item;
            bestVersion = std::move(v);
        }
    }
    return best;
}

}  // namespace tovra::updates
