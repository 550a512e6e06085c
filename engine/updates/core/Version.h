#pragma once

// An app's two version texts (marketing version and build) and the lenient, segment-wise
// comparison that decides whether an offered version is newer. The comparison is not a total
// order (it may call a newer and b newer at once), so sorting uses `versionOrder` instead.

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovra::updates {

struct Version {
    std::optional<std::string> versionNumber;
    std::optional<std::string> buildNumber;

    struct Segment {
        struct Atom {
            std::variant<std::int64_t, std::string> value;  // number, or a run of letters
            friend bool operator==(const Atom&, const Atom&) = default;
        };
        struct Separator {
            std::string text;
            friend bool operator==(const Separator&, const Separator&) = default;
        };
        struct Component {
            std::vector<Atom> atoms;
            friend bool operator==(const Component&, const Component&) = default;
        };
        std::variant<Separator, Component> value;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    enum class CheckingResult { older, newer, equal, undetermined };

    static CheckingResult compare(const Version& a, const Version& b);
    bool isEmpty() const;
    std::string debugDescription() const;
};

// Reads a text into alternating components and separators.
std::vector<Version::Segment> components(std::string_view text);

bool operator==(const Version& a, const Version& b);
bool operator<(const Version& a, const Version& b);
bool operator>(const Version& a, const Version& b);
bool operator<=(const Version& a, const Version& b);
bool operator>=(const Version& a, const Version& b);

// A total order for sorting: versions first by their version texts, then by their builds,
// each read into components and compared atom by atom (absent before present, numbers before
// strings, a shorter list before a longer one when the longer goes on with anything but zeros).
std::weak_ordering versionOrder(const Version& a, const Version& b);

struct OperatingSystemVersion {
    std::int64_t majorVersion = 0, minorVersion = 0, patchVersion = 0;
    friend bool operator==(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
    friend auto operator<=>(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;

    std::string text() const;
};

// The text held no number.
class OperatingSystemVersionError : public std::runtime_error {
  public:
    explicit OperatingSystemVersionError(std::string text)
        : std::runtime_error("no version number in \"" + text + "\""), text_(std::move(text)) {}
    const std::string& parsingError() const { return text_; }

  private:
    std::string text_;
};

// Throws OperatingSystemVersionError when the text holds no number.
OperatingSystemVersion operatingSystemVersion(std::string_view text);

}  // namespace tovra::updates
