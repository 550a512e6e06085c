#pragma once

// The field tables of JsonFields.h read straight from the text, without a document: a status
// sample arrives every second and building its tree of some hundred values cost more than
// filling the record. The rules and the refusals are the document reader's, to the key: a field
// given twice counts once, with its last value; of several broken fields the one listed first
// in its record's table is named; a sample broken anywhere in its syntax is malformed whatever
// else is wrong with it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/kit/sources/JsonFields.h"
#include "base/Expected.h"

namespace tovra::kit::json_fields {

// One scalar of the text, as the lexer gave it.
struct StreamScalar {
    enum class Kind : std::uint8_t { boolean, integer, unsignedInteger, real, string };
    Kind kind = Kind::boolean;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0;
    std::string* string = nullptr;  // may be taken
};

struct StreamRecord;

// What a value of one member type accepts: scalars through `scalar` (false: wrong type), an
// object when the type is a record, an array when it is a list.
struct StreamValue {
    bool (*scalar)(void* out, const StreamScalar& v) = nullptr;
    const StreamRecord* record = nullptr;
    const StreamValue* element = nullptr;
    void* (*append)(void* list) = nullptr;  // a new element at the end of the list
};

struct StreamField {
    std::string_view key;
    bool required = false;
    void* (*open)(void* record) = nullptr;  // the member, set to a fresh value to read into
    void (*absent)(void* record) = nullptr;
    const StreamValue* value = nullptr;
};

struct StreamRecord {
    const StreamField* fields = nullptr;
    std::size_t count = 0;
};

// Fills `out` from `text`, which must be one JSON object; the refusal otherwise.
base::Expected<void, SnapshotReadError> readStream(std::string_view text, void* out,
                                                   const StreamRecord& record);

bool streamScalar(std::string& out, const StreamScalar& v);
bool streamScalar(double& out, const StreamScalar& v);
bool streamScalar(bool& out, const StreamScalar& v);
bool streamScalar(std::int64_t& out, const StreamScalar& v);
bool streamScalar(std::uint64_t& out, const StreamScalar& v);

template <typename T>
struct StreamOps {
    static constexpr StreamValue value{
        [](void* out, const StreamScalar& v) { return streamScalar(*static_cast<T*>(out), v); }};
};

template <Record R>
struct StreamRecordOps;

template <Record R>
struct StreamOps<R> {
    static constexpr StreamValue value{nullptr, &StreamRecordOps<R>::record};
};

template <typename T>
struct StreamOps<std::vector<T>> {
    static constexpr StreamValue value{
        nullptr, nullptr, &StreamOps<T>::value, [](void* list) {
            return static_cast<void*>(&static_cast<std::vector<T>*>(list)->emplace_back());
        }};
};

template <typename T>
struct StreamUnwrap {
    using type = T;
};
template <typename T>
struct StreamUnwrap<std::optional<T>> {
    using type = T;
};

template <Record R>
struct StreamRecordOps {
    template <std::size_t I>
    using Member =
        std::remove_cvref_t<decltype(std::declval<R&>().*std::get<I>(Fields<R>::list).member)>;

    template <std::size_t I>
    static void* open(void* record) {
        auto& m = static_cast<R*>(record)->*std::get<I>(Fields<R>::list).member;
        if constexpr (IsOptional<Member<I>>::value) {
            // Assigned rather than emplaced: a record nested in its owner does not count as
            // default-constructible to every compiler.
            m = typename Member<I>::value_type{};
            return &*m;
        } else {
            m = Member<I>{};
            return &m;
        }
    }
    template <std::size_t I>
    static void absent(void* record) {
        if constexpr (IsOptional<Member<I>>::value)
            (static_cast<R*>(record)->*std::get<I>(Fields<R>::list).member).reset();
    }
    template <std::size_t... I>
    static constexpr auto make(std::index_sequence<I...>) {
        return std::array<StreamField, sizeof...(I)>{
            StreamField{std::get<I>(Fields<R>::list).key, !IsOptional<Member<I>>::value, &open<I>,
                        &absent<I>, &StreamOps<typename StreamUnwrap<Member<I>>::type>::value}...};
    }

    static constexpr std::size_t size = std::tuple_size_v<decltype(Fields<R>::list)>;
    static_assert(size <= 64, "a record's fields are tracked in one 64-bit mask");
    static constexpr std::array<StreamField, size> fields = make(std::make_index_sequence<size>());
    static constexpr StreamRecord record{fields.data(), size};
};

// A sample begins with "{" at its very first byte: log lines and blank lines are rejected before
// any parsing.
template <Record R>
base::Expected<R, SnapshotReadError> readLine(std::string_view line) {
    if (line.empty() || line.front() != '{')
        return base::unexpected(SnapshotReadError{});
    R out;
    if (auto r = readStream(line, &out, StreamRecordOps<R>::record); !r)
        return base::unexpected(std::move(r).error());
    return out;
}

}  // namespace tovra::kit::json_fields
