#pragma once

// A JSON object read into a flat list of (key, value) without building a document: the shape
// of every event line, where all keys lie side by side and only one record nests an object.
// The reader is reused from line to line so that its buffers are allocated once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::kit {

struct FlatValue {
    enum class Kind : std::uint8_t {
        null,
        boolean,
        integer,
        unsignedInteger,
        real,
        string,
        object,
        other
    };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0;
    std::string string;
    // For objects: the range of their members in FlatObject::nested.
    std::uint32_t nestedBegin = 0, nestedEnd = 0;
};

struct FlatMember {
    // Into the text read, or into keyText when the key had escapes; valid until the next parse.
    std::string_view key;
    std::string keyText;
    bool keyInText = false;
    FlatValue value;
};

class FlatObject {
  public:
    // Reads `text` (valid UTF-8). False when it is not one JSON object.
    bool parse(std::string_view text);

    // Members may be changed (their text taken) until the next parse.
    FlatMember* begin() { return top_.data(); }
    FlatMember* end() { return top_.data() + topCount_; }
    FlatMember* nestedBegin(const FlatValue& v) { return nested_.data() + v.nestedBegin; }
    FlatMember* nestedEnd(const FlatValue& v) { return nested_.data() + v.nestedEnd; }
    // The last member named `key` at the top level, or null.
    const FlatValue* find(std::string_view key) const;

  private:
    friend class FlatReader;
    FlatMember& add(std::vector<FlatMember>& list, std::size_t& count);

    std::vector<FlatMember> top_, nested_;
    std::size_t topCount_ = 0, nestedCount_ = 0;
};

// Strict whole numbers: integers that fit 64 bits signed, or reals with no fraction in range.
bool asInt64(const FlatValue& v, std::int64_t& out);

}  // namespace tovra::kit
