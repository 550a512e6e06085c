#pragma once

#include <QHash>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace tovra::ui {

// The navigation keys a list, a grid or a query field turns into selection moves.
enum class SelectionKey { up, down, left, right, pageUp, pageDown, home, end };

// The move a pressed key (a Qt::Key) stands for; modifiers play no part.
std::optional<SelectionKey> selectionKey(int qtKey);

// Equality of ids inlined for text ids: the position search compares up to a million of them
// per key press, and QString's own comparison is an out-of-line call each time.
template <typename Id>
inline bool sameId(const Id& a, const Id& b) {
    return a == b;
}
template <>
inline bool sameId(const QString& a, const QString& b) {
    return a.size() == b.size() &&
           (a.constData() == b.constData() ||
            std::memcmp(a.constData(), b.constData(), std::size_t(a.size()) * sizeof(QChar)) == 0);
}

// The ids of a list as shown, shared: a selection made by Shift over a long list remembers the
// slice of this list instead of copying a million ids into a hash set, which would make every
// Shift+End and the plain key press after it cost tenths of a second. Long lists also keep the
// first position of each id, so that finding the cursor is not a walk through a million ids.
template <typename Id>
class IdListData {
  public:
    // Lists shorter than this are searched by a walk; longer ones through the index.
    static constexpr std::size_t indexedFrom = 4096;

    explicit IdListData(std::vector<Id> ids) : ids_(std::move(ids)) {
        if (ids_.size() >= indexedFrom) {
            index_.reserve(qsizetype(ids_.size()));
            for (std::size_t i = 0; i < ids_.size(); ++i) {
                if (index_.contains(ids_[i])) {
                    repeats_ = true;  // the first occurrence keeps its place
                } else {
                    index_.insert(ids_[i], std::int64_t(i));
                }
            }
        }
    }
    std::size_t size() const { return ids_.size(); }
    // Whether some id occurs twice; known for indexed lists, assumed for short ones.
    bool mayRepeat() const { return index_.isEmpty() || repeats_; }
    const Id& operator[](std::size_t i) const { return ids_[i]; }
    auto begin() const { return ids_.begin(); }
    auto end() const { return ids_.end(); }

    std::optional<std::int64_t> find(const Id& id) const {
        if (!index_.isEmpty()) {
            const auto found = index_.constFind(id);
            return found == index_.constEnd() ? std::nullopt : std::optional(*found);
        }
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            if (sameId(ids_[i], id)) {
                return std::int64_t(i);
            }
        }
        return std::nullopt;
    }

  private:
    std::vector<Id> ids_;
    QHash<Id, std::int64_t> index_;
    bool repeats_ = false;
};

template <typename Id>
using IdList = std::shared_ptr<const IdListData<Id>>;

template <typename Id>
IdList<Id> makeIdList(std::vector<Id> ids) {
    return std::make_shared<const IdListData<Id>>(std::move(ids));
}

// A set of ids: a slice of one IdList (a Shift range), or ids held one by one. The slice turns
// into single ids only when a single id is taken out of it or it is compared or listed whole.
template <typename Id, typename Hash = std::hash<Id>>
class SelectionSet {
  public:
    using Set = std::unordered_set<Id, Hash>;

    SelectionSet() = default;
    SelectionSet(std::initializer_list<Id> ids) : ids_(ids) {}
    explicit SelectionSet(Set ids) : ids_(std::move(ids)) {}
    // Positions first … last of `list`, both included.
    static SelectionSet slice(IdList<Id> list, std::int64_t first, std::int64_t last) {
        SelectionSet set;
        set.slice_ = Slice{std::move(list), first, last};
        return set;
    }

    bool empty() const { return !slice_ && ids_.empty(); }
    // The number of ids (ids in a list are unique).
    std::size_t size() const {
        return slice_ ? std::size_t(slice_->last - slice_->first + 1) : ids_.size();
    }

    bool contains(const Id& id) const {
        if (ids_.contains(id)) {
            return true;
        }
        if (!slice_) {
            return false;
        }
        const auto& list = *slice_->list;
        // The first position settles it unless the id occurs again further on.
        const std::optional<std::int64_t> first = list.find(id);
        if (!first || *first > slice_->last) {
            return false;
        }
        if (*first >= slice_->first) {
            return true;
        }
        if (!list.mayRepeat()) {
            return false;
        }
        for (std::int64_t i = slice_->first; i <= slice_->last; ++i) {
            if (sameId(list[std::size_t(i)], id)) {
                return true;
            }
        }
        return false;
    }
    // Whether the id at `index` of `list` is in the set; constant time when the set is a slice
    // of that very list, which is how a view asks for the rows it builds.
    bool containsAt(const IdList<Id>& list, std::int64_t index) const {
        if (slice_ && slice_->list == list) {
            return index >= slice_->first && index <= slice_->last;
        }
        return contains((*list)[std::size_t(index)]);
    }

    void insert(const Id& id) {
        spell();
        ids_.insert(id);
    }
    // True when the id was there.
    bool erase(const Id& id) {
        spell();
        return ids_.erase(id) > 0;
    }

    // Every id, one by one.
    Set ids() const {
        if (!slice_) {
            return ids_;
        }
        Set all = ids_;
        all.reserve(all.size() + size());
        for (std::int64_t i = slice_->first; i <= slice_->last; ++i) {
            all.insert((*slice_->list)[std::size_t(i)]);
        }
        return all;
    }

    friend bool operator==(const SelectionSet& a, const SelectionSet& b) {
        if (!a.slice_ && !b.slice_) {
            return a.ids_ == b.ids_;
        }
        return a.ids() == b.ids();
    }

  private:
    struct Slice {
        IdList<Id> list;
        std::int64_t first = 0;
        std::int64_t last = -1;
    };

    void spell() {
        if (slice_) {
            ids_ = ids();
            slice_.reset();
        }
    }

    Set ids_;
    std::optional<Slice> slice_;
};

// Which items of an ordered collection are selected, where the keyboard cursor stands and where
// a Shift range is anchored. It keeps no list: every operation is handed the ids as shown, and
// ids missing from it fall back by fixed rules. Plain value.
template <typename Id, typename Hash = std::hash<Id>>
struct ListSelection {
    using Set = SelectionSet<Id, Hash>;
    using Ids = IdList<Id>;

    Set selected;
    std::optional<Id> cursor;
    std::optional<Id> anchor;

    friend bool operator==(const ListSelection&, const ListSelection&) = default;

    // `columns` is items per row (1 for a list), `page` the rows a page key moves.
    void move(SelectionKey key, bool extend, const Ids& ids, std::int64_t columns,
              std::int64_t page) {
        const auto n = ids ? std::int64_t(ids->size()) : 0;
        if (n == 0) {
            return;
        }
        const auto [c, anchorAt] = positions(cursor, extend ? anchor : std::nullopt, *ids);
        const std::int64_t w = columns >= 2 ? columns : 1;
        const std::int64_t p = page >= 2 ? page : 1;
        std::int64_t r = 0;
        if (!c) {
            const bool toLast =
                key == SelectionKey::up || key == SelectionKey::pageUp || key == SelectionKey::end;
            r = toLast ? n - 1 : 0;
        } else {
            switch (key) {
                case SelectionKey::up:
                    r = *c - w;
                    break;
                case SelectionKey::down:
                    r = *c + w;
                    break;
                case SelectionKey::left:
                    r = columns >= 2 ? *c - 1 : *c;
                    break;
                case SelectionKey::right:
                    r = columns >= 2 ? *c + 1 : *c;
                    break;
                case SelectionKey::pageUp:
                    r = *c - w * p;
                    break;
                case SelectionKey::pageDown:
                    r = *c + w * p;
                    break;
                case SelectionKey::home:
                    r = 0;
                    break;
                case SelectionKey::end:
                    r = n - 1;
                    break;
            }
        }
        const std::int64_t t = std::clamp<std::int64_t>(r, 0, n - 1);
        const Id& at = (*ids)[std::size_t(t)];
        if (extend) {
            // The anchor's position, else the cursor's, else the target's.
            const std::int64_t a = anchorAt.value_or(c.value_or(t));
            anchor = (*ids)[std::size_t(a)];
            selected = Set::slice(ids, std::min(a, t), std::max(a, t));
        } else {
            anchor = at;
            selected = Set{at};
        }
        cursor = at;
    }

    void click(const Id& id, bool extend, bool toggle, const Ids& ids) {
        if (extend && anchor && ids) {
            const auto [a, i] = positions(anchor, std::optional<Id>(id), *ids);
            if (a && i) {
                selected = Set::slice(ids, std::min(*a, *i), std::max(*a, *i));
                cursor = id;
                return;
            }
        }
        if (toggle) {
            if (!selected.erase(id)) {
                selected.insert(id);
            }
        } else {
            selected = Set{id};
        }
        anchor = id;
        cursor = id;
    }

    // What an action on `id` (a double click, a menu command) applies to.
    Set target(const Id& id) const { return selected.contains(id) ? selected : Set{id}; }

    // The indexes of the first occurrences of two ids in `ids`.
    static std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> positions(
        const std::optional<Id>& first, const std::optional<Id>& second,
        const IdListData<Id>& ids) {
        return {first ? ids.find(*first) : std::nullopt, second ? ids.find(*second) : std::nullopt};
    }
};

// The selection the kit's views bind to: items are told apart by text ids.
using IdSelection = ListSelection<QString>;
using IdSet = SelectionSet<QString>;

}  // namespace tovra::ui
