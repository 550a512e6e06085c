#pragma once

// One field table per record drives reading and checking: a record lists (key, member) once,
// and the member's type decides the JSON type it accepts. An optional member may be missing or
// null; any other member must be present. The first broken rule ends the whole read, because a
// partial sample shown as live would be wrong.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "app/kit/sources/SnapshotReadError.h"
#include "base/WholeNumber.h"

namespace tovra::kit::json_fields {

using Json = nlohmann::json;

template <typename R, typename T>
struct Field {
    std::string_view key;
    T R::*member;
};
template <typename R, typename T>
Field(std::string_view, T R::*) -> Field<R, T>;

template <typename R>
struct Fields;  // specialised per record: static constexpr std::tuple list

template <typename R>
concept Record = requires {
    Fields<R>::list;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

struct Refused {
    SnapshotReadError error;
};

// Where a value sits in the document, spelled out only when a read is refused: a status sample
// of some hundred fields arrives every second, and spelling each field's path cost more than
// reading it.
class KeyPath {
  public:
    KeyPath() = default;
    KeyPath(const KeyPath& parent, std::string_view key) : parent_(&parent), key_(key) {}
    KeyPath(const KeyPath& parent, std::size_t index)
        : parent_(&parent), index_(index), element_(true) {}

    std::string text() const {
        if (!parent_)
            return {};
        std::string out = parent_->text();
        if (element_) {
            out += '[';
            out += std::to_string(index_);
            out += ']';
        } else {
            if (!out.empty())
                out += '.';
            out += key_;
        }
        return out;
    }

  private:
    const KeyPath* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    bool element_ = false;
};

[[noreturn]] inline void refuse(SnapshotReadError::Kind kind, const KeyPath& path) {
    throw Refused{{kind, path.text()}};
}

inline void readValue(const Json& v, std::string& out, const KeyPath& path) {
    if (!v.is_string())
        refuse(SnapshotReadError::Kind::WrongType, path);
    out = v.get_ref<const std::string&>();
}

inline void readValue(const Json& v, double& out, const KeyPath& path) {
    if (!v.is_number())
        refuse(SnapshotReadError::Kind::WrongType, path);
    out = v.get<double>();
}

inline void readValue(const Json& v, bool& out, const KeyPath& path) {
    if (!v.is_boolean())
        refuse(SnapshotReadError::Kind::WrongType, path);
    out = v.get<bool>();
}

// Whole numbers only, in range; 85.0 is whole, 85.5 and "85" are not.
inline void readValue(const Json& v, std::int64_t& out, const KeyPath& path) {
    const auto whole = base::wholeNumber<std::int64_t>(v);
    if (!whole)
        refuse(SnapshotReadError::Kind::WrongType, path);
    out = *whole;
}

inline void readValue(const Json& v, std::uint64_t& out, const KeyPath& path) {
    const auto whole = base::wholeNumber<std::uint64_t>(v);
    if (!whole)
        refuse(SnapshotReadError::Kind::WrongType, path);  // negative, fraction, text
    out = *whole;
}

template <Record R>
void readValue(const Json& v, R& out, const KeyPath& path);

template <typename T>
void readValue(const Json& v, std::vector<T>& out, const KeyPath& path) {
    if (!v.is_array())
        refuse(SnapshotReadError::Kind::WrongType, path);
    out.clear();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const KeyPath at(path, i);
        if (v[i].is_null())
            refuse(SnapshotReadError::Kind::WrongType, at);
        readValue(v[i], out.emplace_back(), at);
    }
}

template <typename R, typename T>
void readField(const Json& object, R& out, const Field<R, T>& field, const KeyPath& path) {
    const KeyPath at(path, field.key);
    const auto it = object.find(field.key);
    const bool absent = it == object.end() || it->is_null();
    if constexpr (IsOptional<T>::value) {
        if (absent)
            return;
        typename T::value_type value{};
        readValue(*it, value, at);
        out.*field.member = std::move(value);
    } else {
        if (absent)
            refuse(SnapshotReadError::Kind::Missing, at);
        readValue(*it, out.*field.member, at);
    }
}

template <Record R>
void readValue(const Json& v, R& out, const KeyPath& path) {
    if (!v.is_object())
        refuse(SnapshotReadError::Kind::WrongType, path);
    std::apply([&](const auto&... field) { (readField(v, out, field, path), ...); },
               Fields<R>::list);
}

}  // namespace tovra::kit::json_fields
