/*
 * Turns a duplicate entry into its two stored forms, binary and JSON, and back. Both forms hold
 * the same eight values in the same order, and the link count is left out of both. Paths are
 * checked for valid UTF-8 before they are written. On reading JSON, the small typed getters turn a
 * wrong value type into a CacheCodecError that names the field, so a damaged record surfaces as
 * one kind of error.
 */
#include "engine/duplicates/core/tools/duplicate/DuplicateEntry.h"

#include <nlohmann/json.hpp>

#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/common/cache/CacheCodec.h"

namespace tovra::finder {
namespace {

// Both writers fetch the path through this check, so an entry with an invalid path throws before
// its path is stored.
const std::string& utf8_path(const DuplicateEntry& entry) {
    const std::string& text = entry.path;
    if (!is_valid_utf8(text)) {
        throw CacheCodecError("path contains invalid UTF-8 characters");
    }
    return text;
}

template <typename T>
T number_at(const nlohmann::ordered_json& value, const char* field) {
    // The parser marks whole numbers without a minus sign as unsigned, so -1 and 1.5 both end here
    // as errors instead of being converted.
    if (!value.is_number_unsigned()) {
        throw CacheCodecError(std::string("struct DuplicateEntry: invalid type of field `") +
                              field + "`, expected an unsigned integer");
    }
    return value.get<T>();
}

std::int64_t signed_at(const nlohmann::ordered_json& value, const char* field) {
    // True for signed and unsigned whole numbers alike, so times before 1970, which are negative,
    // are accepted. Fractions are refused.
    if (!value.is_number_integer()) {
        throw CacheCodecError(std::string("struct DuplicateEntry: invalid type of field `") +
                              field + "`, expected an integer");
    }
    return value.get<std::int64_t>();
}

std::string text_at(const nlohmann::ordered_json& value, const char* field) {
    if (!value.is_string()) {
        throw CacheCodecError(std::string("struct DuplicateEntry: invalid type of field `") +
                              field + "`, expected a string");
    }
    return value.get<std::string>();
}

}  // namespace

DuplicateEntry into_duplicate_entry(FileEntry entry) {
    // The hash starts empty, to be filled in by a later stage. The path is moved out of the
    // by-value parameter, so a caller that moves its entry in avoids a copy.
    return DuplicateEntry{std::move(entry.path), entry.modified_date, entry.size, {},
                          entry.stamp,           entry.links};
}

void cache_encode(CacheWriter& writer, const DuplicateEntry& entry) {
    // The order of these calls is the format: nothing in the record names a field, so cache_decode
    // must read in exactly this order. A change here makes existing cache files unreadable or,
    // worse, misread.
    writer.text(utf8_path(entry));
    writer.varint(entry.modified_date);
    writer.varint(entry.size);
    writer.text(entry.hash);
    writer.varint(entry.stamp.device);
    writer.varint(entry.stamp.inode);
    // Negative times survive the unsigned form: -1 is written as 2^64 - 1, and the cast in
    // cache_decode turns it back into -1.
    writer.varint(static_cast<std::uint64_t>(entry.stamp.modified_ns));
    writer.varint(static_cast<std::uint64_t>(entry.stamp.changed_ns));
}

void cache_decode(CacheReader& reader, DuplicateEntry& entry) {
    // Fields are overwritten one after another, and links keeps the value it had before the call.
    entry.path = reader.text();
    entry.modified_date = reader.varint();
    entry.size = reader.varint();
    entry.hash = reader.text();
    entry.stamp.device = reader.varint();
    entry.stamp.inode = reader.varint();
    entry.stamp.modified_ns = static_cast<std::int64_t>(reader.varint());
    entry.stamp.changed_ns = static_cast<std::int64_t>(reader.varint());
}

void to_json(nlohmann::ordered_json& json, const DuplicateEntry& entry) {
    // Starts from an empty object, so nothing the value held before remains. The ordered type then
    // keeps the keys in the order they are added here.
    json = nlohmann::ordered_json::object();
    json["path"] = utf8_path(entry);
    json["modified_date"] = entry.modified_date;
    json["size"] = entry.size;
    json["hash"] = entry.hash;
    json["device"] = entry.stamp.device;
    json["inode"] = entry.stamp.inode;
    json["modified_ns"] = entry.stamp.modified_ns;
    json["changed_ns"] = entry.stamp.changed_ns;
}

void from_json(const nlohmann::ordered_json& json, DuplicateEntry& entry) {
    // A record may be an array, read by position, or an object, read by key. The array needs
    // exactly eight elements; an object may carry further keys, which are ignored.
    if (json.is_array()) {
        if (json.size() != 8) {
            throw CacheCodecError("invalid length " + std::to_string(json.size()) +
                                  ", expected struct DuplicateEntry with 8 elements");
        }
        // Values are assigned as they are checked, so a wrong type further on throws with the
        // earlier fields already replaced. The caller should drop the entry after an error.
        entry.path = text_at(json[0], "path");
        entry.modified_date = number_at<std::uint64_t>(json[1], "modified_date");
        entry.size = number_at<std::uint64_t>(json[2], "size");
        entry.hash = text_at(json[3], "hash");
        entry.stamp = FileStamp{
            number_at<std::uint64_t>(json[4], "device"), number_at<std::uint64_t>(json[5], "inode"),
            signed_at(json[6], "modified_ns"), signed_at(json[7], "changed_ns")};
        return;
    }
    if (!json.is_object()) {
        throw CacheCodecError("invalid type, expected struct DuplicateEntry");
    }
    // Looking for every key first makes a missing one a CacheCodecError with its name, instead of
    // the JSON library's own exception from at().
    for (const char* key : {"path", "modified_date", "size", "hash", "device", "inode",
                            "modified_ns", "changed_ns"}) {
        if (!json.contains(key)) {
            throw CacheCodecError(std::string("missing field `") + key + "`");
        }
    }
    entry.path = text_at(json.at("path"), "path");
    entry.modified_date = number_at<std::uint64_t>(json.at("modified_date"), "modified_date");
    entry.size = number_at<std::uint64_t>(json.at("size"), "size");
    entry.hash = text_at(json.at("hash"), "hash");
    entry.stamp = FileStamp{number_at<std::uint64_t>(json.at("device"), "device"),
                            number_at<std::uint64_t>(json.at("inode"), "inode"),
                            signed_at(json.at("modified_ns"), "modified_ns"),
                            signed_at(json.at("changed_ns"), "changed_ns")};
}

}  // namespace tovra::finder
