#include "engine/duplicates/core/tools/duplicate/DuplicateEntry.h"

#include <nlohmann/json.hpp>

#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/common/cache/CacheCodec.h"

namespace tovra::finder {
namespace {

const std::string& utf8_path(const DuplicateEntry& entry) {
    const std::string& text = entry.path;
    if (!is_valid_utf8(text)) {
        throw CacheCodecError("path contains invalid UTF-8 characters");
    }
    return text;
}

template <typename T>
T number_at(const nlohmann::ordered_json& value, const char* field) {
    if (!value.is_number_unsigned()) {
        throw CacheCodecError(std::string("struct DuplicateEntry: invalid type of field `") +
                              field + "`, expected an unsigned integer");
    }
    return value.get<T>();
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
    return DuplicateEntry{std::move(entry.path), entry.modified_date, entry.size, {}};
}

void cache_encode(CacheWriter& writer, const DuplicateEntry& entry) {
    writer.text(utf8_path(entry));
    writer.varint(entry.modified_date);
    writer.varint(entry.size);
    writer.text(entry.hash);
}

void cache_decode(CacheReader& reader, DuplicateEntry& entry) {
    entry.path = reader.text();
    entry.modified_date = reader.varint();
    entry.size = reader.varint();
    entry.hash = reader.text();
}

void to_json(nlohmann::ordered_json& json, const DuplicateEntry& entry) {
    json = nlohmann::ordered_json::object();
    json["path"] = utf8_path(entry);
    json["modified_date"] = entry.modified_date;
    json["size"] = entry.size;
    json["hash"] = entry.hash;
}

void from_json(const nlohmann::ordered_json& json, DuplicateEntry& entry) {
    if (json.is_array()) {
        if (json.size() != 4) {
            throw CacheCodecError("invalid length " + std::to_string(json.size()) +
                                  ", expected struct DuplicateEntry with 4 elements");
        }
        entry.path = text_at(json[0], "path");
        entry.modified_date = number_at<std::uint64_t>(json[1], "modified_date");
        entry.size = number_at<std::uint64_t>(json[2], "size");
        entry.hash = text_at(json[3], "hash");
        return;
    }
    if (!json.is_object()) {
        throw CacheCodecError("invalid type, expected struct DuplicateEntry");
    }
    for (const char* key : {"path", "modified_date", "size", "hash"}) {
        if (!json.contains(key)) {
            throw CacheCodecError(std::string("missing field `") + key + "`");
        }
    }
    entry.path = text_at(json.at("path"), "path");
    entry.modified_date = number_at<std::uint64_t>(json.at("modified_date"), "modified_date");
    entry.size = number_at<std::uint64_t>(json.at("size"), "size");
    entry.hash = text_at(json.at("hash"), "hash");
}

}  // namespace tovra::finder
