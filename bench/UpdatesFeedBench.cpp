// An app feed of about 10 MB with 5,000 items: read into items and the newest one chosen.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/updates/core/Appcast.h"

namespace {

// Builds a large feed in memory, then times reading it together with choosing one item from the
// result. The feed is made once, before the timed loop, so building the text does not count. Its
// items share the same notes and date and differ in their version numbers and download name.
std::string bigFeed(int items) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
        "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
        "<channel><title>Viewer</title>";
    // Release notes as feeds carry them: escaped HTML, about 1.9 kB an item.
    std::string notes;
    // Whole lines of 80 characters are added until the limit is reached, so the notes end at 24
    // lines, 1,920 characters.
    while (notes.size() < 1900)
        notes += "&lt;li&gt;Fixed a crash when opening large files from a network share&lt;/li&gt;";
    for (int i = 0; i < items; ++i) {
        // Item 4999 becomes version 49.99 with build number 5999; both numbers rise with i, so the
        // last item is the newest.
        const std::string v = std::to_string(i / 100) + "." + std::to_string(i % 100);
        xml += "<item><title>Version " + v +
               "</title><pubDate>Tue, 10 Jun 2025 14:30:00 +0000"
               "</pubDate><sparkle:minimumSystemVersion>10.15</sparkle:minimumSystemVersion>"
               "<description>" +
               notes +
               "</description><enclosure url=\"https://example.com/"
               "Viewer-" +
               v + ".zip\" sparkle:version=\"" + std::to_string(1000 + i) +
               "\" sparkle:shortVersionString=\"" + v +
               "\" length=\"12345678\" "
               "sparkle:edSignature=\"" +
               std::string(88, 'A') +
               "\" "
               "type=\"application/octet-stream\"/></item>\n";
    }
    return xml + "</channel></rss>\n";
}

void BM_ParseFeed(benchmark::State& state) {
    const std::string feed = bigFeed(5000);
    for (auto _ : state) {
        auto items = tovra::updates::parseAppcast(feed);
        if (!items || items->size() != 5000)
            state.SkipWithError("the feed did not read");
        benchmark::DoNotOptimize(tovra::updates::bestItem(*items));
    }
    state.counters["MB"] = static_cast<double>(feed.size()) / 1e6;
    // Passes times feed size lets the library report a throughput beside the time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed.size()));
}
BENCHMARK(BM_ParseFeed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
