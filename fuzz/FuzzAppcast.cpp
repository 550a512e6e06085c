// An app's update feed: whoever serves it (or sits on its path) chooses every byte. The items it
// offers must name an archive and a build, the one chosen must be the newest by the order that
// sorts them, that order must be one (no version both before and after another), and no
// signature the feed carries may pass the check under a key that never signed anything.

#include <fcntl.h>

#include <compare>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzFiles.h"
#include "base/Fd.h"
#include "engine/updates/core/Appcast.h"
#include "engine/updates/core/FeedEnvironment.h"

namespace {

using tovra::updates::Version;

// A public key nobody holds the secret of: 32 bytes of a fixed pattern.
constexpr const char* kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

Version versionOf(const tovra::updates::AppcastItem& item) {
    return {item.versionString, item.displayVersionString};
}

std::weak_ordering reversed(std::weak_ordering o) {
    return o < 0   ? std::weak_ordering::greater
           : o > 0 ? std::weak_ordering::less
                   : std::weak_ordering::equivalent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovra::updates;
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    auto items = parseAppcast(xml);
    if (!items)
        return 0;
    static const auto archive = tovra::fuzz::scratch() / "archive";
    tovra::fuzz::writeFile(archive, xml);
    const tovra::base::UniqueFd bytes(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!bytes.valid())
        std::abort();
    for (const AppcastItem& item : *items) {
        if (item.versionString.empty())
            std::abort();
        (void)unverifiableReason(item.fileURL, item.edSignature, kKey);
        if (item.edSignature && verifyArchiveSignature(bytes.get(), *item.edSignature, kKey))
            std::abort();
        (void)Version::compare(item.version(), Version{});
    }
    const AppcastItem* best = bestItem(*items);
    if ((best == nullptr) != items->empty())
        std::abort();
    for (const AppcastItem& a : *items) {
        const Version va = versionOf(a);
        if (best && versionOrder(va, versionOf(*best)) > 0)
            std::abort();
        for (const AppcastItem& b : *items) {
            const Version vb = versionOf(b);
            if (versionOrder(va, vb) != reversed(versionOrder(vb, va)))
                std::abort();
            (void)Version::compare(a.version(), b.version());
        }
    }
    return 0;
}
