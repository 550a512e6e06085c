/*
 * Turns the command line into an Args value, or into the message of the first thing that cannot be
 * read. parse_args looks each argument up in the options table, whose Takes value decides how many
 * arguments are consumed, and treats whatever is neither an option nor led by a dash as a folder.
 * parse_size reads the --min-size value with the help of trim and unitFactor. Nothing here touches
 * the file system, so paths are passed on as typed.
 */
#include "engine/duplicates/cli/Args.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace tovra::duplicates {

const std::string_view help_text =
    "Usage: tovra duplicates [FOLDER...] [OPTIONS]\n"
    "\n"
    "Find files that are the same, and photos that look the same. One copy of each\n"
    "file always stays. Read only unless --yes is given.\n"
    "\n"
    "Options:\n"
    "  FOLDER, --folder PATH   Where to look (default: your home folder)\n"
    "  --kind files|images     files: byte-for-byte copies (default); images: similar photos\n"
    "  --similarity LEVEL      images only: low (near-identical), medium (default), high (looser)\n"
    "  --original PATH         Copies in this folder are always the ones kept\n"
    "  --exclude PATH          Leave this folder out\n"
    "  --min-size SIZE         Smallest file to compare, e.g. 500KB, 10MB (default 1MB, images "
    "50KB)\n"
    "  --json                  One JSON document with every group, for scripts\n"
    "  --yes                   Move the preselected copies to the Trash after the scan\n"
    "  --clone                 With --yes on Btrfs or XFS: keep every copy and store the data "
    "once\n"
    "  --plan-out FILE         Write the plan of what would be removed\n"
    "  --apply-plan FILE       Re-check a plan and move its copies to the Trash\n"
    "  --events                Machine mode for the Tovra app (NDJSON)\n"
    "  --debug                 Timing and skip reasons on stderr\n"
    "  -h, --help              Show this help\n"
    "\n"
    "Left out always: system folders (/usr, /etc, /opt, ...), photo and music libraries\n"
    "(their copies stay), build folders (node_modules, .git, target, ...), hidden files,\n"
    "other drives unless you add them.\n"
    "\n"
    "Examples:\n"
    "  tovra duplicates\n"
    "  tovra duplicates ~/Pictures ~/Downloads --min-size 10MB\n"
    "  tovra duplicates --kind images --similarity low\n"
    "  tovra duplicates --original ~/Pictures/Originals --yes\n";

const std::string_view usage_hint = "\nRun tovra duplicates --help for the options.\n";

namespace {

// The cast matters because std::isspace is undefined for a negative char, such as a UTF-8 byte
// where char is signed.
bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Expects the unit already trimmed and in capitals. K and KB count in thousands, KIB in 1024s, and
// an empty unit means plain bytes; a unit not in the table gives nullopt.
std::optional<double> unitFactor(std::string_view unit) {
    struct Unit {
        std::string_view name;
        double factor;
    };
    static constexpr Unit units[] = {
        {"", 1},         {"B", 1},           {"K", 1e3},           {"KB", 1e3},
        {"M", 1e6},      {"MB", 1e6},        {"G", 1e9},           {"GB", 1e9},
        {"KIB", 1024.0}, {"MIB", 1048576.0}, {"GIB", 1073741824.0}};
    for (const auto& u : units) {
        if (u.name == unit)
            return u.factor;
    }
    return std::nullopt;
}

// How many following arguments an option consumes. An ignored option is accepted but sets nothing
// and consumes no value.
enum class Takes { nothing, one, three, ignored };

struct Option {
    std::string_view name;
    Takes takes;
};

// A new flag or one-value option needs its row here and a branch in parse_args; with the row alone
// it would be accepted and have no effect.
constexpr Option options[] = {
    {"--folder", Takes::one},       {"--exclude", Takes::one},     {"--original", Takes::one},
    {"--kind", Takes::one},         {"--similarity", Takes::one},  {"--min-size", Takes::one},
    {"--plan-out", Takes::one},     {"--verify-plan", Takes::one}, {"--clone-swap", Takes::three},
    {"--clone-undo", Takes::three}, {"--json", Takes::nothing},    {"--events", Takes::nothing},
    {"--debug", Takes::nothing},    {"--clone", Takes::nothing},   {"-h", Takes::nothing},
    {"--help", Takes::nothing},     {"-n", Takes::ignored},        {"--dry-run", Takes::ignored},
};

}  // namespace

// Splits the text into a leading number and a unit: "10 MB" gives 10 and MB, so 10000000, and
// "2gib" gives 2147483648. A sign leaves the number empty and is refused, and "1e3" is refused
// because E3 is no unit.
std::optional<std::uint64_t> parse_size(std::string_view value) {
    std::string s(trim(value));
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::size_t n = 0;
    while (n < s.size() && (std::isdigit(static_cast<unsigned char>(s[n])) || s[n] == '.'))
        ++n;
    std::string_view number(s.data(), n);
    if (number.empty())
        return std::nullopt;
    double v = 0;
    auto [end, ec] =
        std::from_chars(number.data(), number.data() + number.size(), v, std::chars_format::fixed);
    // The whole number must be consumed: for "1.2.3" from_chars stops after 1.2, so the text is
    // refused.
    if (ec != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    auto factor = unitFactor(trim(std::string_view(s).substr(n)));
    if (!factor || !std::isfinite(v))
        return std::nullopt;
    double bytes = std::round(v * *factor);  // halves away from zero
    // Converting a double of 2^64 or more to a 64-bit integer is undefined, so such sizes become
    // the largest value instead.
    if (bytes >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

// Goes through the arguments once, with i also stepping over the values an option takes. List
// options add up, while a repeated single-value option keeps its last value.
base::Expected<Args, std::string> parse_args(const std::vector<std::string>& argv) {
    Args args;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        std::string_view name = arg;
        std::optional<std::string> inlineValue;
        // A long option may carry its value after the first =: --folder=/a=b gives the name
        // --folder and the value /a=b.
        if (arg.starts_with("--")) {
            if (auto eq = arg.find('='); eq != std::string::npos && eq >= 2) {
                name = std::string_view(arg).substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        }
        const Option* option = nullptr;
        for (const auto& o : options) {
            if (o.name == name)
                option = &o;
        }
        if (!option) {
            // A lone dash or an empty argument is too short to be an option and counts as a
            // folder.
            if (name.size() >= 2 && name.front() == '-') {
                return base::unexpected("Unknown option: " + std::string(name));
            }
            args.folders.push_back(arg);
            continue;
        }
        const std::string optionName(name);
        auto needsValue = [&] { return base::unexpected(optionName + " needs a value"); };

        if (option->takes == Takes::three) {
            // i is below argv.size() here, so the subtraction cannot wrap. The three values are
            // taken as they come, even when one starts with a dash.
            if (argv.size() - i - 1 < 3)
                return needsValue();
            std::array<std::string, 3> values{argv[i + 1], argv[i + 2], argv[i + 3]};
            i += 3;
            (name == "--clone-swap" ? args.clone_swap : args.clone_undo) = std::move(values);
            continue;
        }
        if (option->takes == Takes::ignored)
            continue;
        if (option->takes == Takes::nothing) {
            if (name == "--json")
                args.json = true;
            if (name == "--events")
                args.events = true;
            if (name == "--debug")
                args.debug = true;
            if (name == "--clone")
                args.clone = true;
            if (name == "-h" || name == "--help")
                args.help = true;
            continue;
        }

        std::string value;
        if (inlineValue) {
            value = std::move(*inlineValue);
        } else {
            // The next argument is the value whatever it looks like, so --folder --json names a
            // folder called --json.
            if (i + 1 >= argv.size())
                return needsValue();
            value = argv[++i];
        }
        if (name == "--folder") {
            args.folders.push_back(std::move(value));
        } else if (name == "--exclude") {
            args.excludes.push_back(std::move(value));
        } else if (name == "--original") {
            args.originals.push_back(std::move(value));
        } else if (name == "--kind") {
            if (value == "files")
                args.kind = Kind::Files;
            else if (value == "images" || value == "photos")
                args.kind = Kind::Images;
            else
                return base::unexpected("--kind takes files or images, not " + value);
        } else if (name == "--similarity") {
            if (value == "low")
                args.similarity = Similarity::low;
            else if (value == "medium")
                args.similarity = Similarity::medium;
            else if (value == "high")
                args.similarity = Similarity::high;
            else
                return base::unexpected("--similarity takes low, medium or high, not " + value);
        } else if (name == "--min-size") {
            auto bytes = parse_size(value);
            if (!bytes) {
                return base::unexpected("--min-size: cannot read " + value + " (use KB, MB or GB)");
            }
            // An explicit 0 is stored as a value, which keeps it apart from an absent option.
            args.min_size = bytes;
        } else if (name == "--plan-out") {
            args.plan_out = std::move(value);
        } else if (name == "--verify-plan") {
            args.verify_plan = std::move(value);
        }
    }
    return args;
}

}  // namespace tovra::duplicates
