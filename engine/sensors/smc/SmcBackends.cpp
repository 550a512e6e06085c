/*
 * Answers key calls from three sources: a store held in memory, the applesmc sysfs folder, and the
 * hwmon channel files. Each backend collects its keys once, in its constructor, and keyAtIndex
 * then walks that fixed list; a channel that appears later is not picked up. Values differ: the
 * simulated store answers from memory, while the two sysfs backends open a file on each read. The
 * first two keep a failure to open as text for openError(), and hwmon simply ends up with fewer
 * keys or none. Multi-byte counts are packed high byte first and floats low byte first, to match
 * decodeSmcValue.
 */
#include "engine/sensors/smc/SmcBackends.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <vector>

namespace tovra::sensors {
namespace fs = std::filesystem;

std::string sysfsRoot() {
    const char* root = std::getenv("TOVRA_SYSFS_ROOT");
    // A variable set to the empty string counts as unset, so the root is never an empty path.
    return root && *root ? root : "/sys";
}

namespace {

// Gives nothing only when the file cannot be opened; an empty file gives an empty string. Trailing
// newlines and spaces go, because sysfs attributes end in a newline that would fail the whole-text
// check in readNumber.
std::optional<std::string> readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string s((std::istreambuf_iterator<char>(in)), {});
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::optional<double> readNumber(const fs::path& p) {
    auto text = readText(p);
    if (!text || text->empty())
        return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(text->c_str(), &end);
    // The number must fill the whole text: "45000" passes, while "45x" stops at the x and gives
    // nothing.
    if (end == text->c_str() || *end != '\0')
        return std::nullopt;
    return v;
}

bool writeText(const fs::path& p, const std::string& text) {
    std::ofstream out(p);
    out << text;
    // Text waits in the stream's buffer until the flush, so the state is tested after it. Tested
    // earlier, a value the driver refuses would pass for a successful write.
    out.flush();
    return static_cast<bool>(out);
}

// Lays out a 32-bit float low byte first, whatever the host's byte order, as the "flt " type
// expects: 300 is 0x43960000 and becomes 00 00 96 43. The other 28 bytes stay zero.
SmcBytes floatBytes(double value) {
    SmcBytes b{};
    float f = static_cast<float>(value);
    std::uint32_t raw;
    std::memcpy(&raw, &f, sizeof raw);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<std::uint8_t>(raw >> (8 * i));
    return b;
}

// A fan description holds twelve bytes padded with spaces; readers trim the padding.
SmcBytes descriptionBytes(const std::string& text) {
    SmcBytes b{};
    // The text starts at byte 4, after four zero bytes, and is cut at twelve characters: a label
    // of fourteen loses its last two.
    for (std::size_t i = 0; i < 12; ++i)
        b[4 + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
    return b;
}

// The transport worked and the controller said no, so `kernel` is success while ok() is still
// false. A transport failure is the reverse: kSmcError with result 0.
constexpr SmcCall kNotFound{kSmcSuccess, kSmcResultKeyNotFound};

// ---- simulated ---------------------------------------------------------------------------

class SimulatedSmc : public SmcBackend {
  public:
    // `size` is what keyInfo reports and may differ from the number of bytes the file gave;
    // `bytes` is 32 long in any case, zero-filled.
    struct Key {
        std::uint32_t code = 0;
        std::uint32_t size = 0;
        std::uint32_t type = 0;
        SmcBytes bytes{};
        bool readOnly = false;
        bool failKernel = false;
    };

    explicit SimulatedSmc(const fs::path& file) {
        auto text = readText(file);
        if (!text) {
            error_ = "Error opening simulated SMC " + file.string() + ": cannot read the file";
            return;
        }
        try {
            auto doc = nlohmann::json::parse(*text);
            if (doc.contains("brand"))
                brand_ = doc.at("brand").get<std::string>();
            for (const auto& k : doc.at("keys")) {
                Key key;
                const std::string name = k.at("key").get<std::string>();
                const std::string type = k.value("type", std::string("ui8 "));
                // fourCC keeps only the last four characters of a longer text, so "XTC0P" would
                // land on the same code as "TC0P".
                if (name.size() != 4 || type.size() != 4)
                    throw std::runtime_error("key and type must be four characters: " + name);
                key.code = fourCC(name);
                key.type = fourCC(type);
                const std::string hex = k.value("bytes", std::string());
                // Two digits make a byte, and 64 digits fill the 32 bytes of SmcBytes; more would
                // write past the array in the loop below.
                if (hex.size() % 2 != 0 || hex.size() > 64)
                    throw std::runtime_error("bad bytes for key " + name);
                // "2880" becomes 0x28 and 0x80; the bytes after them keep their zeros.
                for (std::size_t i = 0; i < hex.size() / 2; ++i)
                    key.bytes[i] =
                        static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
                // An explicit size lets a key be declared without bytes: "size" 4 alone gives a
                // key of four zeros.
                key.size = k.value("size", static_cast<std::uint32_t>(hex.size() / 2));
                key.readOnly = k.value("readOnly", false);
                key.failKernel = k.value("failKernel", false);
                // The map sorts by code, so the file's order is kept apart. A key listed twice
                // appears twice here and counts twice in "#KEY", while the map holds its last
                // entry.
                order_.push_back(key.code);
                keys_[key.code] = key;
            }
        } catch (const std::exception& e) {
            // One bad entry rejects the whole store. The keys gathered before it are dropped, and
            // no "#KEY" is made, so a caller cannot work with half a file.
            keys_.clear();
            order_.clear();
            error_ = "Error opening simulated SMC " + file.string() + ": " + e.what();
            return;
        }
        // The count comes from order_, and the made-up "#KEY" is not added there: it can be read,
        // but listing by index does not return it. Three keys give 00 00 00 03, high byte first as
        // "ui32" is decoded.
        if (!keys_.count(fourCC("#KEY"))) {
            Key count{fourCC("#KEY"), 4, fourCC("ui32"), {}};
            auto n = static_cast<std::uint32_t>(order_.size());
            count.bytes = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
            keys_[count.code] = count;
        }
    }

    std::string openError() const override { return error_; }
    std::optional<std::string> brand() const override { return brand_; }

    SmcCall keyInfo(std::uint32_t code, SmcKeyInfo& info) override {
        auto it = keys_.find(code);
        if (it == keys_.end())
            return kNotFound;
        if (it->second.failKernel)
            return {kSmcError, 0};
        info = {it->second.size, it->second.type, 0};
        return {};
    }
    // The requested size is ignored; the caller gets all 32 bytes and takes as many as keyInfo
    // reported.
    SmcCall read(std::uint32_t code, std::uint32_t, SmcBytes& out) override {
        auto it = keys_.find(code);
        if (it == keys_.end())
            return kNotFound;
        if (it->second.failKernel)
            return {kSmcError, 0};
        out = it->second.bytes;
        return {};
    }
    // A missing key, a failing transport and a read-only key are tested in that order, and each
    // returns before the store is touched.
    SmcCall write(std::uint32_t code, std::uint32_t size, const SmcBytes& bytes) override {
        auto it = keys_.find(code);
        if (it == keys_.end())
            return kNotFound;
        if (it->second.failKernel)
            return {kSmcError, 0};
        if (it->second.readOnly)
            return {kSmcSuccess, 0x86};  // the controller's "not writable"
        it->second.bytes = bytes;
        // The written length becomes the key's size, so the next keyInfo reports it. Callers that
        // must keep the size have to check it before writing.
        it->second.size = size;
        ++writes_[code];
        return {};
    }
    SmcCall keyAtIndex(std::uint32_t index, std::uint32_t& code) override {
        // Past the end the result byte is nonzero, so ok() is false and `code` is left as it was.
        if (index >= order_.size())
            return {kSmcSuccess, 0x85};
        code = order_[index];
        return {};
    }

  private:
    std::string error_;
    std::optional<std::string> brand_;
    std::map<std::uint32_t, Key> keys_;
    std::vector<std::uint32_t> order_;
    std::map<std::uint32_t, int> writes_;
};

// ---- applesmc ----------------------------------------------------------------------------

class AppleSmcSysfs : public SmcBackend {
  public:
    // Finds the keys by selecting each driver index in turn and reading back the name. An index
    // that cannot be selected or named is skipped without an error, so a process that may not
    // write the selector ends up with an empty list and an empty openError(). openSmcBackend
    // relies on that to tell the case apart.
    explicit AppleSmcSysfs(fs::path folder) : dir_(std::move(folder)) {
        auto count = readNumber(dir_ / "key_count");
        if (!count) {
            error_ = "Error opening applesmc: cannot read " + (dir_ / "key_count").string();
            return;
        }
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(*count); ++i) {
            // The key_at_index_* files describe whichever index was written last, so the selection
            // has to come before the name is read.
            if (!select(i))
                continue;
            auto name = readText(dir_ / "key_at_index_name");
            if (name && name->size() == 4) {
                index_[fourCC(*name)] = i;
                order_.push_back(fourCC(*name));
            }
        }
    }

    std::string openError() const override { return error_; }

    SmcCall keyInfo(std::uint32_t code, SmcKeyInfo& info) override {
        auto it = index_.find(code);
        // The selection is one piece of driver state shared by every call, so it is made again
        // here instead of trusting the previous one. A refused selection is answered as a missing
        // key.
        if (it == index_.end() || !select(it->second))
            return kNotFound;
        auto type = readText(dir_ / "key_at_index_type");
        auto size = readNumber(dir_ / "key_at_index_data_length");
        if (!type || !size)
            return {kSmcError, 0};
        std::string t = *type;
        // readText took off trailing spaces, so "ui8" is padded back to "ui8 "; packed from three
        // characters it would match no type code.
        t.resize(4, ' ');
        info = {static_cast<std::uint32_t>(*size), fourCC(t), 0};
        return {};
    }
    SmcCall read(std::uint32_t code, std::uint32_t size, SmcBytes& out) override {
        auto it = index_.find(code);
        if (it == index_.end() || !select(it->second))
            return kNotFound;
        std::ifstream in(dir_ / "key_at_index_data", std::ios::binary);
        if (!in)
            return {kSmcError, 0};
        // Never more than the 32 bytes `out` can hold. A shorter file leaves the rest of `out` as
        // the caller passed it.
        in.read(reinterpret_cast<char*>(out.data()), std::min<std::uint32_t>(size, 32));
        return {};
    }
    // The driver writes only fan controls; "F<n>Tg" and "F<n>Md" map to its fan files
    // (numbered from 1), and "FS! " to the manual switch of every fan whose bit changed.
    SmcCall write(std::uint32_t code, std::uint32_t, const SmcBytes& bytes) override {
        const std::string key = fourCCText(code);
        if (key.size() == 4 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1]))) {
            // Keys count fans from 0 and the driver's files from 1: "F0Tg" goes to fan1_output.
            const std::string fan = std::to_string(key[1] - '0' + 1);
            if (key.substr(2) == "Tg") {
                float f;
                std::uint32_t raw = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                    (static_cast<std::uint32_t>(bytes[3]) << 24);
                std::memcpy(&f, &raw, sizeof f);
                return writeText(dir_ / ("fan" + fan + "_output"), std::to_string(std::lround(f)))
                           ? SmcCall{}
                           : SmcCall{kSmcError, 0};
            }
            // Only mode 1 switches the fan to manual; any other value, 3 included, writes "0" and
            // hands it back to the driver.
            if (key.substr(2) == "Md")
                return writeText(dir_ / ("fan" + fan + "_manual"), bytes[0] == 1 ? "1" : "0")
                           ? SmcCall{}
                           : SmcCall{kSmcError, 0};
        }
        if (key == "FS! ") {
            // The mask is high byte first with bit n for fan n: 00 03 puts "1" in fan1_manual and
            // fan2_manual and "0" in the others. Each manual file that exists is written. The
            // first failure ends the loop, and the fans before it keep their new setting.
            const unsigned mask = (bytes[0] << 8) | bytes[1];
            for (int fan = 0; fan < 10; ++fan) {
                fs::path manual = dir_ / ("fan" + std::to_string(fan + 1) + "_manual");
                if (fs::exists(manual) && !writeText(manual, (mask >> fan) & 1 ? "1" : "0"))
                    return {kSmcError, 0};
            }
            return {};
        }
        return {kSmcNotPermitted, 0};
    }
    SmcCall keyAtIndex(std::uint32_t index, std::uint32_t& code) override {
        if (index >= order_.size())
            return {kSmcSuccess, 0x85};
        // `index` is a position in order_, which is lower than the driver's own index once a key
        // has been skipped; index_ holds the driver's.
        code = order_[index];
        return {};
    }

  private:
    // Moves the driver's selector, though it is const for this object. False means the write was
    // refused, and the key_at_index_* files must not be read then.
    bool select(std::uint32_t index) const {
        return writeText(dir_ / "key_at_index", std::to_string(index));
    }

    fs::path dir_;
    std::string error_;
    std::map<std::uint32_t, std::uint32_t> index_;
    std::vector<std::uint32_t> order_;
};

// ---- hwmon -------------------------------------------------------------------------------

struct HwmonChannel {
    fs::path file;     // the *_input file
    double scale = 1;  // file units per model unit
    SmcKeyDescription description;
};

// The paths are stored without checking that min and max exist; read() finds out. An empty label
// means the driver gives none.
struct HwmonFan {
    fs::path input, min, max;
    std::string label;
};

// Two digits, high one first: 0 is "00", 35 is "0Z", 36 is "10". Results are distinct for n below
// 1296.
std::string base36(unsigned n) {
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return {digits[(n / 36) % 36], digits[n % 36]};
}

// The chip's words lead the name, so the name-based grouping of temperatures (cpu, gpu, ssd,
// disk, battery) files each chip where a user would look for it.
std::pair<std::string, std::string> chipNameAndGroup(const std::string& chip) {
    // The patterns must match the whole chip name, and the first match wins: "xe" fits that name
    // alone, "gpu.*" anything starting with gpu. A chip outside the table keeps its own name under
    // "Sensors". The table is static so the expressions are compiled once.
    static const std::vector<std::tuple<std::regex, std::string, std::string>> table = {
        {std::regex("coretemp|k10temp|k8temp|zenpower|cpu_thermal|cpu-thermal"), "CPU", "CPU"},
        {std::regex("amdgpu|radeon|nouveau|i915|xe|gpu.*"), "GPU", "GPU"},
        {std::regex("nvme"), "NVMe SSD", "Systems"},
        {std::regex("drivetemp"), "Disk", "Systems"},
        {std::regex("BAT.*|battery"), "Battery", "Systems"},
        {std::regex("acpitz"), "ACPI thermal zone", "Sensors"},
    };
    for (const auto& [pattern, name, group] : table)
        if (std::regex_match(chip, pattern))
            return {name, group};
    return {chip, "Sensors"};
}

class HwmonSmc : public SmcBackend {
  public:
    explicit HwmonSmc(const fs::path& sysfs) {
        std::vector<fs::path> chips;
        std::error_code ec;
        // With the error code, a missing hwmon folder gives an empty loop instead of an exception.
        for (const auto& entry : fs::directory_iterator(sysfs / "class/hwmon", ec))
            chips.push_back(entry.path());
        // Directory order is unspecified and key numbers follow chip order, so chips are sorted by
        // number: hwmon2 comes before hwmon10, which plain text order would reverse.
        std::sort(chips.begin(), chips.end(), [](const fs::path& a, const fs::path& b) {
            return numberAfter(a.filename().string()) < numberAfter(b.filename().string());
        });
        // hwmon reports thousandths for temperature, voltage and current, and millionths for
        // power: 45000 reads as 45 °C, 12500000 as 12.5 W.
        const std::vector<std::tuple<std::string, char, double>> kinds = {
            {"temp", 'T', 1000.0}, {"in", 'V', 1000.0}, {"curr", 'I', 1000.0}, {"power", 'P', 1e6}};
        std::map<char, unsigned> counters;
        for (const auto& [prefix, letter, scale] : kinds) {
            for (const auto& chip : chips) {
                const std::string chipName =
                    readText(chip / "name").value_or(chip.filename().string());
                auto [pretty, group] = chipNameAndGroup(chipName);
                for (int n : channels(chip, prefix)) {
                    const std::string stem = prefix + std::to_string(n);
                    fs::path input = chip / (stem + "_input");
                    // Some power sensors offer only an averaged reading, which then stands in for
                    // the input.
                    if (prefix == "power" && !fs::exists(input))
                        input = chip / (stem + "_average");
                    // channels() also returns numbers that have just an _average file; for the
                    // kinds other than power those are dropped here, before a key number is spent
                    // on them.
                    if (!fs::exists(input))
                        continue;
                    std::string label = readText(chip / (stem + "_label")).value_or(stem);
                    // One counter per letter runs on across all chips: if the first chip has T_00
                    // and T_01, the next starts at T_02. Adding or removing a chip can therefore
                    // shift the keys of those after it.
                    const std::string key =
                        std::string(1, letter) + "_" + base36(counters[letter]++);
                    keys_.push_back(fourCC(key));
                    channels_[fourCC(key)] = {input, scale, {pretty + " " + label, group}};
                }
            }
        }
        for (const auto& chip : chips)
            for (int n : channels(chip, "fan")) {
                const std::string stem = "fan" + std::to_string(n);
                if (!fs::exists(chip / (stem + "_input")))
                    continue;
                fans_.push_back({chip / (stem + "_input"), chip / (stem + "_min"),
                                 chip / (stem + "_max"),
                                 readText(chip / (stem + "_label")).value_or("")});
            }
        // A fan key has one digit for the fan, so ten fans at most get keys. fans_ must be
        // complete before this loop, because fanField looks the fan up there and leaves out "ID"
        // for one without a label.
        for (std::size_t i = 0; i < fans_.size() && i < 10; ++i)
            for (const char* suffix : {"ID", "Mn", "Mx", "Ac"})
                if (const std::string key = "F" + std::to_string(i) + suffix; fanField(key))
                    keys_.push_back(fourCC(key));
        if (!fans_.empty())
            keys_.push_back(fourCC("FNum"));
    }

    std::optional<SmcKeyDescription> describe(std::uint32_t code) const override {
        auto it = channels_.find(code);
        if (it != channels_.end())
            return it->second.description;
        // A fan's whole label, which its twelve-byte description key would cut.
        const auto fan = fanField(fourCCText(code));
        if (fan && fan->second == "ID")
            return SmcKeyDescription{fans_[fan->first].label, "Sensors"};
        return std::nullopt;
    }

    SmcCall keyInfo(std::uint32_t code, SmcKeyInfo& info) override {
        const std::string key = fourCCText(code);
        if (key == "#KEY") {
            info = {4, fourCC("ui32"), 0};
            return {};
        }
        if (channels_.count(code) || (key[0] == 'F' && fanField(key))) {
            // Sixteen bytes for a description: the four leading ones plus the twelve of text that
            // descriptionBytes fills.
            info = {key.substr(2) == "ID" ? 16u : 4u,
                    fourCC(key.substr(2) == "ID" ? "{fds" : "flt "), 0};
            return {};
        }
        if (key == "FNum" && !fans_.empty()) {
            info = {1, fourCC("ui8 "), 0};
            return {};
        }
        return kNotFound;
    }

    SmcCall read(std::uint32_t code, std::uint32_t, SmcBytes& out) override {
        const std::string key = fourCCText(code);
        if (key == "#KEY") {
            const auto n = static_cast<std::uint32_t>(keys_.size());
            out = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                   static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
            return {};
        }
        if (key == "FNum") {
            // Capped at ten to agree with the fan keys the constructor lists.
            out = {static_cast<std::uint8_t>(std::min<std::size_t>(fans_.size(), 10))};
            return {};
        }
        if (auto it = channels_.find(code); it != channels_.end()) {
            // The file is there when the key is listed but may fail later, so an unreadable
            // channel is a transport error and not a missing key.
            auto v = readNumber(it->second.file);
            if (!v)
                return {kSmcError, 0};
            out = floatBytes(*v / it->second.scale);
            return {};
        }
        if (auto fan = fanField(key)) {
            const HwmonFan& f = fans_[fan->first];
            if (fan->second == "ID") {
                out = descriptionBytes(f.label);
                return {};
            }
            const fs::path& file = fan->second == "Ac"   ? f.input
                                   : fan->second == "Mn" ? f.min
                                                         : f.max;
            auto v = readNumber(file);
            // The constructor lists "Mn" and "Mx" without looking for their files, so a fan whose
            // driver has no limit files is answered here as having no such key.
            if (!v)
                return kNotFound;
            out = floatBytes(*v);
            return {};
        }
        return kNotFound;
    }

    // Refuses every key before any file is touched: this backend only reads.
    SmcCall write(std::uint32_t, std::uint32_t, const SmcBytes&) override {
        return {kSmcNotPermitted, 0};
    }

    SmcCall keyAtIndex(std::uint32_t index, std::uint32_t& code) override {
        if (index >= keys_.size())
            return {kSmcSuccess, 0x85};
        code = keys_[index];
        return {};
    }

  private:
    // Takes the first run of digits, so "hwmon12" gives 12; a name without digits gives -1 and
    // sorts first.
    static long numberAfter(const std::string& s) {
        std::size_t i = s.find_first_of("0123456789");
        return i == std::string::npos ? -1 : std::strtol(s.c_str() + i, nullptr, 10);
    }

    static std::vector<int> channels(const fs::path& chip, const std::string& prefix) {
        std::vector<int> found;
        std::error_code ec;
        // The digits must follow the prefix directly and the whole name must match: "temp1_input"
        // gives 1, "temp1_max" nothing.
        const std::regex pattern(prefix + "([0-9]+)_(input|average)");
        for (const auto& entry : fs::directory_iterator(chip, ec)) {
            std::smatch m;
            const std::string name = entry.path().filename().string();
            if (std::regex_match(name, m, pattern))
                found.push_back(std::stoi(m[1]));
        }
        // A channel with both _input and _average is found twice. unique drops only neighbours, so
        // the sort has to come first.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

    // Splits "F0Mn" into 0 and "Mn", or gives nothing when that key does not exist; "FNum" falls
    // out at its second character. The constructor, describe, keyInfo and read all ask here, so
    // they agree on which fan keys exist, and a returned index is valid in fans_.
    std::optional<std::pair<std::size_t, std::string>> fanField(const std::string& key) const {
        if (key.size() != 4 || key[0] != 'F' || !std::isdigit(static_cast<unsigned char>(key[1])))
            return std::nullopt;
        const std::size_t index = static_cast<std::size_t>(key[1] - '0');
        const std::string field = key.substr(2);
        if (index >= fans_.size() ||
            (field != "ID" && field != "Mn" && field != "Mx" && field != "Ac"))
            return std::nullopt;
        // A fan the driver gives no label has no description key at all, so the reader names
        // it as it names an unlabelled controller fan ("Left fan", "Fan #2").
        if (field == "ID" && fans_[index].label.empty())
            return std::nullopt;
        return std::pair{index, field};
    }

    // In listing order: temperatures, voltages, currents, powers, then fan keys and FNum.
    std::vector<std::uint32_t> keys_;
    std::map<std::uint32_t, HwmonChannel> channels_;
    std::vector<HwmonFan> fans_;
};

}  // namespace

std::unique_ptr<SmcBackend> openSimulatedSmc(const fs::path& file) {
    return std::make_unique<SimulatedSmc>(file);
}
std::unique_ptr<SmcBackend> openAppleSmcSysfs(const fs::path& folder) {
    return std::make_unique<AppleSmcSysfs>(folder);
}
std::unique_ptr<SmcBackend> openHwmonSmc(const fs::path& sysfs) {
    return std::make_unique<HwmonSmc>(sysfs);
}

std::unique_ptr<SmcBackend> openSmcBackend() {
    // A named simulation wins even when its file cannot be read: the caller then gets that backend
    // with its openError(), not the machine's real sensors.
    if (const char* sim = std::getenv("TOVRA_SIM_SMC"); sim && *sim)
        return openSimulatedSmc(sim);
    const fs::path sys = sysfsRoot();
    if (fs::exists(sys / "devices/platform/applesmc.768/key_count")) {
        // Its keys are chosen by writing `key_at_index`, which only root may do: a controller
        // that lists no key this way is left for the hwmon channels, which anyone can read.
        auto apple = openAppleSmcSysfs(sys / "devices/platform/applesmc.768");
        std::uint32_t first = 0;
        if (apple->openError().empty() && apple->keyAtIndex(0, first).ok())
            return apple;
    }
    return openHwmonSmc(sys);
}

}  // namespace tovra::sensors
