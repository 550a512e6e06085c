#include "app/kit/sources/JsonFieldStream.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace tovra::kit::json_fields {

bool streamScalar(std::string& out, const StreamScalar& v) {
    if (v.kind != StreamScalar::Kind::string)
        return false;
    out = std::move(*v.string);
    return true;
}

bool streamScalar(double& out, const StreamScalar& v) {
    switch (v.kind) {
        case StreamScalar::Kind::integer:
            out = static_cast<double>(v.integer);
            return true;
        case StreamScalar::Kind::unsignedInteger:
            out = static_cast<double>(v.unsignedInteger);
            return true;
        case StreamScalar::Kind::real:
            out = v.real;
            return true;
        default:
            return false;
    }
}

bool streamScalar(bool& out, const StreamScalar& v) {
    if (v.kind != StreamScalar::Kind::boolean)
        return false;
    out = v.boolean;
    return true;
}

// Whole numbers only, in range; 85.0 is whole, 85.5 and "85" are not.
bool streamScalar(std::int64_t& out, const StreamScalar& v) {
    switch (v.kind) {
        case StreamScalar::Kind::integer:
            out = v.integer;
            return true;
        case StreamScalar::Kind::unsignedInteger:
            if (v.unsignedInteger >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return false;
            out = static_cast<std::int64_t>(v.unsignedInteger);
            return true;
        case StreamScalar::Kind::real:
            if (std::trunc(v.real) != v.real || v.real < -9223372036854775808.0 ||
                v.real >= 9223372036854775808.0)
                return false;
            out = static_cast<std::int64_t>(v.real);
            return true;
        default:
            return false;
    }
}

bool streamScalar(std::uint64_t& out, const StreamScalar& v) {
    switch (v.kind) {
        case StreamScalar::Kind::unsignedInteger:
            out = v.unsignedInteger;
            return true;
        case StreamScalar::Kind::real:
            if (std::trunc(v.real) != v.real || v.real < 0 || v.real >= 18446744073709551616.0)
                return false;
            out = static_cast<std::uint64_t>(v.real);
            return true;
        default:
            return false;  // negative, fraction, text
    }
}

namespace {

using Kind = SnapshotReadError::Kind;

// The events of nlohmann's lexer, put straight into the records. Every container open in the
// text is one frame; a value the tables do not take (under an unknown key, or a container of
// the wrong type) is passed over inside a skipping frame that only counts its depth.
class FieldStreamSax {
  public:
    FieldStreamSax(void* out, const StreamRecord& root) : out_(out), root_(&root) {
        frames_.reserve(8);
    }

    const std::optional<SnapshotReadError>& error() const { return error_; }

    bool null() {
        if (frames_.empty())
            return rootNotObject();
        Frame& f = frames_.back();
        if (f.kind == Frame::Kind::list) {
            ++f.count;
            failHere(Kind::WrongType);
        } else if (f.kind == Frame::Kind::record && f.field >= 0) {
            // Null is absence; a required field stays missing.
            const StreamField& field = f.record->fields[f.field];
            f.present &= ~(std::uint64_t{1} << f.field);
            field.absent(f.target);
        }
        return true;
    }
    bool boolean(bool b) {
        StreamScalar v;
        v.boolean = b;
        return scalar(v);
    }
    bool number_integer(std::int64_t i) {
        StreamScalar v;
        v.kind = StreamScalar::Kind::integer;
        v.integer = i;
        return scalar(v);
    }
    bool number_unsigned(std::uint64_t u) {
        StreamScalar v;
        v.kind = StreamScalar::Kind::unsignedInteger;
        v.unsignedInteger = u;
        return scalar(v);
    }
    bool number_float(double d, const std::string&) {
        StreamScalar v;
        v.kind = StreamScalar::Kind::real;
        v.real = d;
        return scalar(v);
    }
    bool string(std::string& s) {
        StreamScalar v;
        v.kind = StreamScalar::Kind::string;
        v.string = &s;
        return scalar(v);
    }
    bool binary(std::vector<std::uint8_t>&) { return true; }  // not in JSON text

    bool start_object(std::size_t) { return start(true); }
    bool start_array(std::size_t) { return start(false); }
    bool end_object() { return end(); }
    bool end_array() { return end(); }

    bool key(std::string& k) {
        Frame& f = frames_.back();
        if (f.kind != Frame::Kind::record)
            return true;
        f.field = -1;
        const std::size_t n = f.record->count;
        // The tool writes the keys in the table's order: look from the last one found on.
        for (std::size_t step = 0; step < n; ++step) {
            const std::size_t i = (f.hint + step) % n;
            if (f.record->fields[i].key == k) {
                f.field = static_cast<int>(i);
                f.hint = i + 1;
                // A key given again counts with its last value only.
                f.present &= ~(std::uint64_t{1} << i);
                std::erase_if(f.errors, [&](const auto& e) { return e.first == f.field; });
                break;
            }
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const std::exception&) { return false; }

  private:
    struct Frame {
        enum class Kind : std::uint8_t { record, list, skip };
        Kind kind = Kind::record;
        void* target = nullptr;
        const StreamRecord* record = nullptr;
        const StreamValue* list = nullptr;  // a list's own value, which knows its elements
        int field = -1;                     // the field whose value comes next; -1 unknown
        std::size_t hint = 0;
        std::size_t count = 0;  // a list's elements so far; a skipped container's depth
        std::uint64_t present = 0;
        // Broken fields of a record, by their index in its table; a list's first broken element.
        std::vector<std::pair<int, SnapshotReadError>> errors;
    };

    bool rootNotObject() {
        error_ = SnapshotReadError{Kind::WrongType, {}};
        return true;
    }

    // The place of the next value and what it accepts; null when the value is passed over.
    const StreamValue* openSlot(void*& out) {
        Frame& f = frames_.back();
        if (f.kind == Frame::Kind::list) {
            ++f.count;
            out = f.list->append(f.target);
            return f.list->element;
        }
        if (f.kind == Frame::Kind::skip || f.field < 0)
            return nullptr;
        const StreamField& field = f.record->fields[f.field];
        f.present |= std::uint64_t{1} << f.field;
        out = field.open(f.target);
        return field.value;
    }

    bool scalar(const StreamScalar& v) {
        if (frames_.empty())
            return rootNotObject();
        void* out = nullptr;
        const StreamValue* value = openSlot(out);
        if (value && (!value->scalar || !value->scalar(out, v)))
            failHere(Kind::WrongType);
        return true;
    }

    bool start(bool object) {
        if (frames_.empty()) {
            if (object) {
                push(Frame::Kind::record, out_).record = root_;
                return true;
            }
            rootNotObject();
            push(Frame::Kind::skip, nullptr).count = 1;
            return true;
        }
        if (frames_.back().kind == Frame::Kind::skip) {
            ++frames_.back().count;
            return true;
        }
        void* out = nullptr;
        const StreamValue* value = openSlot(out);
        if (value && object && value->record) {
            push(Frame::Kind::record, out).record = value->record;
            return true;
        }
        if (value && !object && value->element) {
            push(Frame::Kind::list, out).list = value;
            return true;
        }
        if (value)
            failHere(Kind::WrongType);
        push(Frame::Kind::skip, nullptr).count = 1;
        return true;
    }

    Frame& push(Frame::Kind kind, void* target) {
        Frame& f = frames_.emplace_back();
        f.kind = kind;
        f.target = target;
        return f;
    }

    bool end() {
        Frame& f = frames_.back();
        if (f.kind == Frame::Kind::skip) {
            if (--f.count == 0)
                frames_.pop_back();
            return true;
        }
        std::optional<SnapshotReadError> first;
        if (f.kind == Frame::Kind::record) {
            // Of the broken and the missing fields, the one listed first is named.
            int best = static_cast<int>(f.record->count);
            for (auto& [index, e] : f.errors)
                if (index < best) {
                    best = index;
                    first = std::move(e);
                }
            for (int i = 0; i < best; ++i)
                if (f.record->fields[i].required && !(f.present >> i & 1)) {
                    first = SnapshotReadError{Kind::Missing, pathText(i)};
                    break;
                }
        } else if (!f.errors.empty()) {
            first = std::move(f.errors.front().second);
        }
        frames_.pop_back();
        if (first)
            fail(std::move(*first));
        return true;
    }

    // Where the current value sits: the keys and indexes of the open frames, with the innermost
    // record's key replaced by the field `last` when it is given.
    std::string pathText(int last = -1) const {
        std::string out;
        for (std::size_t n = 0; n < frames_.size(); ++n) {
            const Frame& f = frames_[n];
            if (f.kind == Frame::Kind::list) {
                out += '[';
                out += std::to_string(f.count - 1);
                out += ']';
            } else if (f.kind == Frame::Kind::record) {
                const int field = n + 1 == frames_.size() && last >= 0 ? last : f.field;
                if (!out.empty())
                    out += '.';
                out += f.record->fields[field].key;
            }
        }
        return out;
    }

    void failHere(Kind kind) { fail(SnapshotReadError{kind, pathText()}); }

    // A broken value belongs to the slot that holds it in the innermost open frame.
    void fail(SnapshotReadError e) {
        if (frames_.empty()) {
            error_ = std::move(e);
            return;
        }
        Frame& f = frames_.back();
        if (f.kind == Frame::Kind::record)
            f.errors.emplace_back(f.field, std::move(e));
        else if (f.errors.empty())
            f.errors.emplace_back(0, std::move(e));
    }

    void* out_;
    const StreamRecord* root_;
    std::vector<Frame> frames_;
    std::optional<SnapshotReadError> error_;
};

}  // namespace

base::Expected<void, SnapshotReadError> readStream(std::string_view text, void* out,
                                                   const StreamRecord& record) {
    FieldStreamSax sax(out, record);
    if (!Json::sax_parse(text.begin(), text.end(), &sax))
        return base::unexpected(SnapshotReadError{});
    if (sax.error())
        return base::unexpected(*sax.error());
    return {};
}

}  // namespace tovra::kit::json_fields
