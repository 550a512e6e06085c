// The disk store's rows: the folder's children as the list shows them, searched and sorted in the
// browse orders (kept sorted between readings of a streaming folder), and the treemap's input.

#include <QCollator>
#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_set>

#include "app/kit/features/disk/DiskStore.h"
#include "app/kit/features/disk/DiskStoreParts.h"

namespace tovra::kit {

using namespace disk_store;

namespace {

// The composed text. Characters below U+0300 are composed already (combining marks begin
// there), so a name made only of them is its own key and costs no copy.
QString plainKey(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= 0x300)
            return s.normalized(QString::NormalizationForm_C);
    return s;
}

// A UTF-16 unit moved so that units compare as the code points they belong to: a surrogate (part
// of a code point above U+FFFF) must sort after U+E000..U+FFFF.
quint64 liftedUnit(char16_t c) {
    return c >= 0xE000 ? c - 0x800u : c >= 0xD800 ? c + 0x2000u : c;
}

// Code point order of two UTF-16 texts.
bool codePointLess(QStringView a, QStringView b) {
    const auto n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y)
            return liftedUnit(x) < liftedUnit(y);
    }
    return a.size() < b.size();
}

// File names as a file manager sorts them: case-insensitive, in the user's language, with runs
// of digits compared by their value (file2 before file10). Qt's collator does not compare
// numbers on every build, so the digit runs are split off here.
int compareNames(const QCollator& collator, const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = a[i].isDigit(), db = b[j].isDigit();
        qsizetype ei = i, ej = j;
        while (ei < a.size() && a[ei].isDigit() == da)
            ++ei;
        while (ej < b.size() && b[ej].isDigit() == db)
            ++ej;
        QStringView ca = QStringView(a).mid(i, ei - i), cb = QStringView(b).mid(j, ej - j);
        int c = 0;
        if (da && db) {
            while (ca.size() > 1 && ca.front() == u'0')
                ca = ca.mid(1);
            while (cb.size() > 1 && cb.front() == u'0')
                cb = cb.mid(1);
            c = ca.size() != cb.size() ? (ca.size() < cb.size() ? -1 : 1) : ca.compare(cb);
        } else {
            c = collator.compare(ca, cb);
        }
        if (c != 0)
            return c;
        i = ei;
        j = ej;
    }
    return (a.size() - i) == (b.size() - j) ? 0 : (i == a.size() ? -1 : 1);
}

}  // namespace

bool DiskStore::plainLess(const QString& a, const QString& b) {
    return codePointLess(plainKey(a), plainKey(b));
}

void DiskStore::sortRows(std::vector<Node>& rows, Sort sort) {
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    switch (sort) {
        case Sort::size: {
            std::vector<QString> keys;
            keys.reserve(rows.size());
            for (const Node& n : rows)
                keys.push_back(plainKey(n.name));
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                const qint64 wa = rows[a].weight(), wb = rows[b].weight();
                if (wa != wb)
                    return wa > wb;
                return codePointLess(keys[a], keys[b]);
            });
            break;
        }
        case Sort::name: {
            QCollator collator;
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return compareNames(collator, rows[a].name, rows[b].name) < 0;
            });
            break;
        }
        case Sort::lastAccess:
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                const auto& da = rows[a].lastAccess;
                const auto& db = rows[b].lastAccess;
                if (!da)
                    return false;
                if (!db)
                    return true;
                return *da < *db;
            });
            break;
    }
    std::vector<Node> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

namespace {

// A measured empty file or folder is not shown; a mount point is, whatever it measures.
bool shownInFolder(const DiskStore::Node& n) {
    return n.provisional || n.state == DiskStore::SizeState::unavailable || !n.bytes ||
           *n.bytes != 0 || n.mount;
}

// The search text as rows are matched with it: spaces and tabs trimmed (a line break typed into
// the field is kept), lower case.
QString diskQuery(QString query) {
    while (!query.isEmpty() && (query.front() == u' ' || query.front() == u'\t'))
        query.remove(0, 1);
    while (!query.isEmpty() && (query.back() == u' ' || query.back() == u'\t'))
        query.chop(1);
    return query.toLower();
}

// The browse orders as one strict test of two rows, as sortRows() applies them; rows it does not
// tell apart are left to the caller.
class DiskRowOrder {
  public:
    explicit DiskRowOrder(DiskStore::Sort sort) : sort_(sort) {
        collator_.setCaseSensitivity(Qt::CaseInsensitive);
    }
    bool before(const DiskStore::Node& a, const DiskStore::Node& b) const {
        switch (sort_) {
            case DiskStore::Sort::size: {
                const qint64 wa = a.weight(), wb = b.weight();
                if (wa != wb)
                    return wa > wb;
                return codePointLess(plainKey(a.name), plainKey(b.name));
            }
            case DiskStore::Sort::name:
                return compareNames(collator_, a.name, b.name) < 0;
            case DiskStore::Sort::lastAccess:
                if (!a.lastAccess)
                    return false;
                if (!b.lastAccess)
                    return true;
                return *a.lastAccess < *b.lastAccess;
        }
        return false;
    }

  private:
    DiskStore::Sort sort_;
    QCollator collator_;
};

// A row to be sorted: its node and its place.
struct DiskPlaced {
    const std::shared_ptr<const DiskStore::Node>* node;
    quint32 place;
};

// What the size order compares of a row, side by side in one array: the weight and the first
// code units of the composed name decide almost every pair without reading the node, whose
// scattered memory would make a sort of a large folder wait on the cache at every comparison.
struct DiskSizeKey {
    static constexpr int words = 3, unitsPerWord = 4;
    qint64 weight;
    std::array<quint64, words> prefix;  // lifted units, zero after the name's end
    quint32 tie;                        // decides between rows the order does not tell apart
    quint32 at;                         // the row's index among those sorted
};

// How rows the order does not tell apart are ordered: as they stand (a folder's list), or by
// their places (rows gathered from here and there).
enum class DiskTies { asTheyStand, byPlace };

void sortPlaced(std::vector<DiskPlaced>& rows, const DiskRowOrder& order, DiskStore::Sort sort,
                DiskTies ties) {
    if (sort != DiskStore::Sort::size) {
        const auto before = [&](const DiskPlaced& a, const DiskPlaced& b) {
            return order.before(**a.node, **b.node);
        };
        if (ties == DiskTies::asTheyStand) {
            std::stable_sort(rows.begin(), rows.end(), before);
            return;
        }
        std::sort(rows.begin(), rows.end(), [&](const DiskPlaced& a, const DiskPlaced& b) {
            if (before(a, b))
                return true;
            if (before(b, a))
                return false;
            return a.place < b.place;
        });
        return;
    }
    std::vector<DiskSizeKey> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DiskStore::Node& n = **rows[i].node;
        const QString name = plainKey(n.name);
        const auto at = static_cast<quint32>(i);
        DiskSizeKey k{n.weight(), {}, ties == DiskTies::byPlace ? rows[i].place : at, at};
        const auto units =
            std::min<qsizetype>(name.size(), DiskSizeKey::words * DiskSizeKey::unitsPerWord);
        for (qsizetype u = 0; u < units; ++u)
            k.prefix[u / DiskSizeKey::unitsPerWord] |=
                liftedUnit(name[u].unicode())
                << (16 * (DiskSizeKey::unitsPerWord - 1 - u % DiskSizeKey::unitsPerWord));
        keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end(), [&](const DiskSizeKey& a, const DiskSizeKey& b) {
        if (a.weight != b.weight)
            return a.weight > b.weight;
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        // Zero stands for the end of a name and for U+0000 alike, so the names decide.
        const QString& na = (**rows[a.at].node).name;
        const QString& nb = (**rows[b.at].node).name;
        if (codePointLess(plainKey(na), plainKey(nb)))
            return true;
        if (codePointLess(plainKey(nb), plainKey(na)))
            return false;
        return a.tie < b.tie;
    });
    std::vector<DiskPlaced> sorted;
    sorted.reserve(rows.size());
    for (const DiskSizeKey& k : keys)
        sorted.push_back(rows[k.at]);
    rows = std::move(sorted);
}

}  // namespace

template <class Visit>
void DiskStore::visitChildren(const QString& path, Visit&& visit) const {
    auto it = children_.find(path);
    if (it == children_.end())
        return;
    for (quint32 c : it->second)
        if (const Stored* s = shownSlot(c))
            visit(*s);
}

const DiskStore::Stored* DiskStore::shownSlot(quint32 slot) const {
    const Stored& s = slots_[slot];
    return s.node && shownInFolder(*s.node) ? &s : nullptr;
}

std::vector<DiskStore::Node> DiskStore::childrenOf(const QString& path) const {
    std::vector<Node> out;
    if (auto it = children_.find(path); it != children_.end())
        out.reserve(it->second.size());
    visitChildren(path, [&](const Stored& s) { out.push_back(*s.node); });
    return out;
}

std::vector<DiskStore::Node> DiskStore::rows() const {
    std::vector<Node> out;
    const auto shared = sharedRows();
    out.reserve(shared->size());
    for (const auto& n : *shared)
        out.push_back(*n);
    return out;
}

std::shared_ptr<const DiskStore::RowList> DiskStore::sharedRows() const {
    const QString query = diskQuery(search_);
    const auto matches = [&](const Node& n) {
        return query.isEmpty() || n.name.toLower().contains(query);
    };
    if (tab_ == Tab::largest) {
        std::vector<Node> large;
        std::copy_if(largeFiles_.begin(), largeFiles_.end(), std::back_inserter(large), matches);
        sortRows(large, sort_);
        RowList out;
        for (Node& n : large)
            out.push_back(std::make_shared<const Node>(std::move(n)));
        return std::make_shared<const RowList>(std::move(out));
    }

    RowCache& c = rowCache_;
    const auto list = children_.find(root_);
    const std::size_t filed = list == children_.end() ? 0 : list->second.size();
    if (c.root != root_ || c.sort != sort_ || c.query != query || filed < c.filed)
        dropRows();
    if (c.rows && c.filed == filed && c.reported.empty())
        return c.rows;

    using Placed = DiskPlaced;
    const DiskRowOrder order(sort_);
    RowList rows;
    std::vector<quint32> places;
    const auto take = [&](const std::shared_ptr<const Node>& n, quint32 place) {
        rows.push_back(n);
        places.push_back(place);
    };
    if (!c.rows) {
        // The folder's children in their list order, sorted stably.
        std::vector<Placed> all;
        visitChildren(root_, [&](const Stored& s) {
            if (matches(*s.node))
                all.push_back({&s.node, s.place});
        });
        sortPlaced(all, order, sort_, DiskTies::asTheyStand);
        rows.reserve(all.size());
        places.reserve(all.size());
        for (const Placed& p : all)
            take(*p.node, p.place);
    } else {
        // Only what changed since the last reading is sorted, then merged into the kept rows. A
        // place tells equal rows apart as the list order does, so the result is the full sort's.
        const auto placedBefore = [&](const Node& a, quint32 pa, const Node& b, quint32 pb) {
            if (order.before(a, b))
                return true;
            if (order.before(b, a))
                return false;
            return pa < pb;
        };
        const std::unordered_set<QString> again(c.reported.begin(), c.reported.end());
        std::vector<Placed> added;
        const auto add = [&](const Stored& s) {
            if (s.node && shownInFolder(*s.node) && matches(*s.node))
                added.push_back({&s.node, s.place});
        };
        for (const QString& p : again)
            if (const Stored* s = stored(p); s && s->place <= c.lastPlace)
                add(*s);
        for (std::size_t i = c.filed; i < filed; ++i)
            add(slots_[list->second[i]]);
        sortPlaced(added, order, sort_, DiskTies::byPlace);
        const RowList& old = *c.rows;
        rows.reserve(old.size() + added.size());
        places.reserve(old.size() + added.size());
        std::size_t i = 0, j = 0;
        for (;;) {
            while (i < old.size() && !again.empty() && again.count(old[i]->path))
                ++i;
            const bool haveOld = i < old.size(), haveNew = j < added.size();
            if (!haveOld && !haveNew)
                break;
            if (haveOld && (!haveNew ||
                            !placedBefore(**added[j].node, added[j].place, *old[i], c.places[i]))) {
                take(old[i], c.places[i]);
                ++i;
            } else {
                take(*added[j].node, added[j].place);
                ++j;
            }
        }
    }
    c.root = root_;
    c.sort = sort_;
    c.query = query;
    c.rows = std::make_shared<const RowList>(std::move(rows));
    c.places = std::move(places);
    c.filed = filed;
    c.lastPlace = places_;
    c.reported.clear();
    return c.rows;
}

qint64 DiskStore::rowsMax() const {
    qint64 best = 0;
    for (const auto& n : *sharedRows())
        best = std::max(best, n->weight());
    return best;
}

ui::TreemapNode DiskStore::treemap(int levels,
                                   const std::function<QString(const Node&)>& detail) const {
    std::function<std::vector<ui::TreemapNode>(const QString&, int)> build =
        [&](const QString& path, int level) {
            std::vector<ui::TreemapNode> out;
            if (level > levels)
                return out;
            if (auto it = children_.find(path); it != children_.end())
                out.reserve(it->second.size());
            // The nodes are read in place: a copy of each would cost a large folder as much as
            // the tree itself.
            visitChildren(path, [&](const Stored& s) {
                const Node& n = *s.node;
                if (n.weight() <= 0)
                    return;
                std::vector<ui::TreemapNode> kids;
                if (n.isDir)
                    kids = build(n.path, level + 1);
                double sum = 0;
                for (const auto& k : kids)
                    sum += k.value;
                const double own = static_cast<double>(n.weight());
                out.emplace_back(n.path, n.name, own > sum ? own : sum,
                                 detail ? std::optional<QString>(detail(n)) : std::nullopt,
                                 n.cleanable, n.isDir && !n.mount, std::move(kids));
            });
            return out;
        };
    std::vector<ui::TreemapNode> first = build(root_, 1);
    double total = 0;
    for (const auto& k : first)
        total += k.value;
    return ui::TreemapNode(root_, displayName(root_), total, std::nullopt, false, std::nullopt,
                           std::move(first));
}

}  // namespace tovra::kit
