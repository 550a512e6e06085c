/*
 * Turns an image record into its stored and printed forms and back: a binary cache record, a JSON
 * value and a one-line debug text. The binary form carries no field names, so its writer and
 * reader must handle the fields in the same order. JSON reading first collects one pointer per
 * field, by name from an object or by position from an array, and one shared routine then checks
 * types and ranges. JSON of the wrong shape, and on writing a path that is not valid UTF-8, end in
 * CacheCodecError.
 */
#include "engine/duplicates/core/tools/similar_images/ImagesEntry.h"

#include <nlohmann/json.hpp>

#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/common/cache/CacheCodec.h"

namespace tovra::finder {
namespace {

// The order is a contract: from_json fills its pointer array by these indexes, fill reads it by
// number, and a record in array form must use the same positions.
constexpr const char* kFields[] = {"path",          "size",   "width",     "height",
                                   "modified_date", "hashes", "difference"};

// Both encoders fetch the path through here, so broken UTF-8 fails the write instead of reaching
// the cache.
const std::string& utf8_path(const ImagesEntry& entry) {
    if (!is_valid_utf8(entry.path)) {
        throw CacheCodecError("path contains invalid UTF-8 characters");
    }
    return entry.path;
}

std::uint64_t unsigned_at(const nlohmann::ordered_json& value, const char* field,
                          std::uint64_t max) {
    // The type test comes first and refuses negative numbers and floats such as 3.0, so nothing is
    // converted silently before the range is compared.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max) {
        throw CacheCodecError(std::string("invalid value of field `") + field + "`");
    }
    return value.get<std::uint64_t>();
}

std::vector<ImageHash> hashes_at(const nlohmann::ordered_json& value) {
    if (!value.is_array()) {
        throw CacheCodecError("invalid value of field `hashes`");
    }
    std::vector<ImageHash> hashes;
    for (const auto& hash : value) {
        if (!hash.is_array()) {
            throw CacheCodecError("invalid value of field `hashes`");
        }
        ImageHash bytes;
        for (const auto& byte : hash) {
            bytes.push_back(static_cast<std::uint8_t>(unsigned_at(byte, "hashes", 255)));
        }
        hashes.push_back(std::move(bytes));
    }
    return hashes;
}

// Needs seven valid pointers in kFields order. Fields are assigned one by one, so an exception on
// a later field leaves the earlier ones already overwritten.
void fill(ImagesEntry& entry, const nlohmann::ordered_json* values[7]) {
    if (!values[0]->is_string()) {
        throw CacheCodecError("invalid value of field `path`");
    }
    entry.path = values[0]->get<std::string>();
    entry.size = unsigned_at(*values[1], "size", UINT64_MAX);
    // The limit makes the narrowing cast lossless: 4294967296 throws instead of becoming 0.
    entry.width = static_cast<std::uint32_t>(unsigned_at(*values[2], "width", UINT32_MAX));
    entry.height = static_cast<std::uint32_t>(unsigned_at(*values[3], "height", UINT32_MAX));
    entry.modified_date = unsigned_at(*values[4], "modified_date", UINT64_MAX);
    entry.hashes = hashes_at(*values[5]);
    entry.difference =
        static_cast<std::uint32_t>(unsigned_at(*values[6], "difference", UINT32_MAX));
}

}  // namespace

ImagesEntry into_images_entry(const FileEntry& entry) {
    // The values are matched to the members by declaration order, so reordering ImagesEntry
    // changes what lands where.
    return ImagesEntry{entry.path, entry.size, 0, 0, entry.modified_date, {}, 0};
}

std::string debug_text(const ImagesEntry& entry) {
    std::string hashes;
    for (const auto& hash : entry.hashes) {
        // Tests the text built so far, not the hash, so the separator is right even after an empty
        // hash: {1, 2} and {3} give "[1, 2], [3]".
        hashes += hashes.empty() ? "[" : ", [";
        for (std::size_t i = 0; i < hash.size(); ++i) {
            hashes += (i ? ", " : "") + std::to_string(hash[i]);
        }
        hashes += "]";
    }
    // Uses lossy_text because utf8_path would throw on the very paths a diagnostic may need to
    // show.
    return "ImagesEntry { path: \"" + lossy_text(entry.path) +
           "\", size: " + std::to_string(entry.size) + ", width: " + std::to_string(entry.width) +
           ", height: " + std::to_string(entry.height) +
           ", modified_date: " + std::to_string(entry.modified_date) + ", hashes: [" + hashes +
           "], difference: " + std::to_string(entry.difference) + " }";
}

void cache_encode(CacheWriter& writer, const ImagesEntry& entry) {
    writer.text(utf8_path(entry));
    writer.varint(entry.size);
    writer.varint(entry.width);
    writer.varint(entry.height);
    writer.varint(entry.modified_date);
    // The count goes first because cache_decode needs it to know how many byte strings to read
    // before the difference.
    writer.varint(entry.hashes.size());
    for (const auto& hash : entry.hashes) {
        writer.bytes(std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()));
    }
    writer.varint(entry.difference);
}

void cache_decode(CacheReader& reader, ImagesEntry& entry) {
    entry.path = reader.text();
    entry.size = reader.varint();
    entry.width = reader.varint_u32();
    entry.height = reader.varint_u32();
    entry.modified_date = reader.varint();
    std::uint64_t count = reader.varint();
    // The caller may pass an entry that was used before; without this its old hashes would stay in
    // front of the new ones.
    entry.hashes.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string bytes = reader.bytes();
        entry.hashes.emplace_back(bytes.begin(), bytes.end());
    }
    entry.difference = reader.varint_u32();
}

void to_json(nlohmann::ordered_json& json, const ImagesEntry& entry) {
    json = nlohmann::ordered_json::object();
    json["path"] = utf8_path(entry);
    json["size"] = entry.size;
    json["width"] = entry.width;
    json["height"] = entry.height;
    json["modified_date"] = entry.modified_date;
    // Starting from an explicit array makes an entry without hashes write [] and not null, which
    // hashes_at would reject.
    auto hashes = nlohmann::ordered_json::array();
    for (const auto& hash : entry.hashes) {
        hashes.push_back(hash);
    }
    json["hashes"] = std::move(hashes);
    json["difference"] = entry.difference;
}

// Accepts an array of exactly seven values or an object holding all seven names; further names in
// an object are ignored. The collected pointers refer into json and are used only before it
// returns.
void from_json(const nlohmann::ordered_json& json, ImagesEntry& entry) {
    const nlohmann::ordered_json* values[7];
    if (json.is_array()) {
        if (json.size() != 7) {
            throw CacheCodecError("invalid length " + std::to_string(json.size()) +
                                  ", expected struct ImagesEntry with 7 elements");
        }
        for (std::size_t i = 0; i < 7; ++i) {
            values[i] = &json[i];
        }
    } else if (json.is_object()) {
        for (std::size_t i = 0; i < 7; ++i) {
            auto it = json.find(kFields[i]);
            if (it == json.end()) {
                throw CacheCodecError(std::string("missing field `") + kFields[i] + "`");
            }
            values[i] = &*it;
        }
    } else {
        throw CacheCodecError("invalid type, expected struct ImagesEntry");
    }
    fill(entry, values);
}

}  // namespace tovra::finder
