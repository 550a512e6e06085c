#include "app/kit/features/clean/CleanTree.h"

#include <QDir>
#include <QLocale>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/ui/data/SizeText.h"

namespace tovra::kit::CleanTree {

using Category = CleanStore::Category;

namespace {
QString dotJoin(const QString& a, const QString& b) {
    return a + QStringLiteral(" \u00B7 ") + b;
}
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
}  // namespace

Presentation presentation(Category category) {
    namespace P = ui::AppPalette;
    switch (category) {
        case Category::system:
            return {QStringLiteral("internaldrive"), P::accentConfirm};
        case Category::apps:
            return {QStringLiteral("square.grid.2x2"), P::accentInfo};
        case Category::logs:
            return {QStringLiteral("doc.text"), P::accentWarning};
        case Category::trash:
            return {QStringLiteral("trash"), P::accentDanger};
        case Category::leftovers:
            return {QStringLiteral("clock.arrow.circlepath"), P::accentNeutral};
        case Category::developer:
            return {QStringLiteral("chevron.left.forwardslash.chevron.right"), P::textSecondary};
    }
    return {};
}

QString title(Category category) {
    const QString key = QStringLiteral("cleanKind.") + CleanStore::rawValue(category);
    return L::text(key);
}

QString note(Category category) {
    const QString key =
        QStringLiteral("cleanKind.") + CleanStore::rawValue(category) + QStringLiteral(".note");
    return L::text(key);
}

QString sectionTitle(const CleanStore& store, const std::string& id) {
    const QString key = QStringLiteral("section.") + qs(id);
    if (L::has(key))
        return L::text(key);
    for (const auto& s : store.sections())
        if (s.id == id)
            return qs(s.title);
    return qs(id);
}

namespace {
// Writes the bytes of a plain-ASCII path widened to `out`, sixteen at a time; false (with `out`
// partly written) when some byte is not ASCII, which is left to the UTF-8 decoder.
bool widenAscii(const std::string& path, char16_t* out) {
    const std::size_t n = path.size();
    const char* in = path.data();
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16, out += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(bytes) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < n; ++i, ++out) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c >= 0x80)
            return false;
        *out = c;
    }
    return true;
}

// `prefix` is the group's id and "#". One allocation and one pass.
QString idUnderPrefix(const QString& prefix, const std::string& path) {
    QString id(prefix.size() + static_cast<qsizetype>(path.size()), Qt::Uninitialized);
    char16_t* out = std::copy_n(reinterpret_cast<const char16_t*>(prefix.constData()),
                                prefix.size(), reinterpret_cast<char16_t*>(id.data()));
    return widenAscii(path, out) ? id : prefix + qs(path);
}

// The ids of a group's paths, `prefix` then each path, made as one block: each id is a QString
// over its own slice of one shared buffer, ended by a NUL as every QString's text is. A list of
// 100,000 paths costs one allocation instead of 100,000, and the buffer goes with the last id
// that still uses it (a slice is never written in place while another id shares the buffer).
// A path that is not plain ASCII gets an id of its own.
std::vector<QString> idsUnderPrefix(const QString& prefix,
                                    const std::vector<CleanStore::Child>& children) {
    std::vector<QString> ids;
    ids.reserve(children.size());
    qsizetype total = 0;
    for (const auto& c : children)
        total += prefix.size() + static_cast<qsizetype>(c.path.size()) + 1;
    if (total == 0)
        return ids;
    auto [header, buffer] = QTypedArrayData<char16_t>::allocate(total);
    if (!header) {
        for (const auto& c : children)
            ids.push_back(idUnderPrefix(prefix, c.path));
        return ids;
    }
    // The allocation's own reference, dropped at the end: each id takes one more.
    const QString::DataPointer own(header, buffer, 0);
    char16_t* at = buffer;
    for (const auto& c : children) {
        char16_t* begin = at;
        at = std::copy_n(reinterpret_cast<const char16_t*>(prefix.constData()), prefix.size(), at);
        if (!widenAscii(c.path, at)) {
            ids.push_back(prefix + qs(c.path));
            at = begin;
            continue;
        }
        at += c.path.size();
        *at++ = u'\0';
        header->ref();
        ids.emplace_back(QString::DataPointer(header, begin, at - 1 - begin));
    }
    return ids;
}

}  // namespace

QString pathNodeID(const std::string& groupID, const std::string& path) {
    return idUnderPrefix(qs(groupID) + u'#', path);
}

std::optional<NodeRef> splitNodeID(const QString& nodeID,
                                   const std::vector<CleanStore::Group>& groups) {
    const std::string id = nodeID.toStdString();
    const CleanStore::Group* best = nullptr;
    for (const auto& g : groups) {
        if (g.id == id)
            return NodeRef{g.id, std::nullopt};
        if (id.size() > g.id.size() && id.compare(0, g.id.size(), g.id) == 0 &&
            id[g.id.size()] == '#' && (!best || g.id.size() > best->id.size()))
            best = &g;
    }
    if (!best)
        return std::nullopt;
    return NodeRef{best->id, id.substr(best->id.size() + 1)};
}

QString sizeText(qint64 bytes, bool known) {
    return known ? ui::SizeText::format(bytes) : L::text(QStringLiteral("size.unknown"));
}

namespace {

// Runs fill(from, to) over [0, size), a long run shared out among the cores.
template <typename Fill>
void sharedOutPathRows(std::size_t size, const Fill& fill) {
    constexpr std::size_t perThread = 8192;
    const std::size_t threads = std::min<std::size_t>(
        std::max(1u, std::thread::hardware_concurrency()), (size + perThread - 1) / perThread);
    if (threads <= 1) {
        fill(0, size);
        return;
    }
    const std::size_t slice = (size + threads - 1) / threads;
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t)
        workers.emplace_back(fill, t * slice, std::min(size, (t + 1) * slice));
    fill(0, std::min(size, slice));
    for (auto& w : workers)
        w.join();
}

struct PathRowMaker {
    QString home = QDir::homePath();
    QString group;
    QString unknown = L::text(QStringLiteral("size.unknown"));
    QLocale locale;  // one per thread: making one takes the locale lock

    explicit PathRowMaker(const std::string& groupID) : group(qs(groupID) + u'#') {}
    PathTexts::Row make(const CleanStore::Child& c) const {
        PathTexts::Row r;
        const QString path = qs(c.path);
        r.id = group + path;
        r.title = qs(c.label);
        r.subtitle = abbreviateHomePath(path, home);
        r.value = c.sizeKnown ? ui::SizeText::format(c.bytes, locale) : unknown;
        if (c.coveredBy)
            r.chip = L::format(QStringLiteral("clean.countedIn"),
                               abbreviateHomePath(qs(*c.coveredBy), home));
        return r;
    }
};

}  // namespace

std::vector<PathTexts::Row> PathTexts::make(const std::string& groupID,
                                            const std::vector<CleanStore::Child>& children) {
    std::vector<Row> rows(children.size());
    sharedOutPathRows(children.size(), [&](std::size_t from, std::size_t to) {
        const PathRowMaker maker(groupID);
        for (std::size_t i = from; i < to; ++i)
            rows[i] = maker.make(children[i]);
    });
    return rows;
}

PathTexts::List& PathTexts::list(const CleanStore& store, const std::string& groupID,
                                 std::size_t size) {
    if (!any_ || generation_ != store.resultGeneration()) {
        byGroup_.clear();
        generation_ = store.resultGeneration();
        any_ = true;
    }
    List& l = byGroup_[groupID];
    if ((!l.all.empty() && l.all.size() != size) || (!l.ids.empty() && l.ids.size() != size))
        l = List{};
    return l;
}

const std::vector<PathTexts::Row>& PathTexts::rows(const CleanStore& store,
                                                   const std::string& groupID,
                                                   const std::vector<CleanStore::Child>& children) {
    List& l = list(store, groupID, children.size());
    if (l.all.size() != children.size())
        l.all = make(groupID, children);
    return l.all;
}

const std::vector<QString>& PathTexts::ids(const CleanStore& store, const std::string& groupID,
                                           const std::vector<CleanStore::Child>& children) {
    List& l = list(store, groupID, children.size());
    if (l.ids.size() != children.size()) {
        // On this thread: handing 100,000 short strings to worker threads cost more in waiting
        // for them on a busy machine than it saved.
        l.ids = idsUnderPrefix(qs(groupID) + u'#', children);
    }
    return l.ids;
}

const PathTexts::Row& PathTexts::row(const CleanStore& store, const std::string& groupID,
                                     const std::vector<CleanStore::Child>& children,
                                     std::size_t index) {
    List& l = list(store, groupID, children.size());
    if (l.all.size() == children.size())
        return l.all[index];
    auto made = l.some.find(index);
    if (made == l.some.end())
        made = l.some.emplace(index, PathRowMaker(groupID).make(children[index])).first;
    return made->second;
}

namespace {

std::vector<ui::CheckNode> cleanTreeNodes(const CleanStore& store, Category category,
                                          PathTexts* cache, LazyPaths* lazy) {
    auto groups = store.groups(category);
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
    std::vector<ui::CheckNode> nodes;
    for (const auto& g : groups) {
        const bool included = store.isIncluded(g);
        ui::CheckNode node;
        node.id = qs(g.id);
        node.title = qs(g.label);
        node.subtitle = dotJoin(sectionTitle(store, g.section),
                                L::format(QStringLiteral("smart.items %lld"), g.count));
        node.valueText = sizeText(g.bytes, g.sizeKnown);
        node.state = included ? ui::CheckState::on : ui::CheckState::off;
        node.selectable = g.selectable;
        node.expandable = true;
        if (!g.selectable)
            node.chips.push_back({L::text(QStringLiteral("clean.withSection")),
                                  ui::StatusChip::Kind::neutral, std::nullopt});
        if (g.needsReview())
            node.chips.push_back({L::text(QStringLiteral("clean.reviewItem")),
                                  ui::StatusChip::Kind::warning, std::nullopt});
        auto loaded = store.children().find(g.id);
        if (loaded != store.children().end()) {
            const auto& excluded = store.excludedPaths();
            std::vector<ui::CheckNode> children(loaded->second.size());
            auto state = [&](const CleanStore::Child& c) {
                return included && (excluded.empty() || !excluded.count(c.path))
                           ? ui::CheckState::on
                           : ui::CheckState::off;
            };
            if (lazy) {
                const auto& ids = cache->ids(store, g.id, loaded->second);
                for (std::size_t i = 0; i < children.size(); ++i) {
                    ui::CheckNode& child = children[i];
                    child.id = ids[i];
                    child.subtitle = QString();
                    child.state = state(loaded->second[i]);
                    child.selectable = included;
                    child.subtitleIsPath = true;
                }
                // The vector's storage moves with it into the node and the list.
                lazy->runs.push_back({children.data(), children.size(), g.id});
            } else {
                std::vector<PathTexts::Row> made;
                const auto& texts = cache ? cache->rows(store, g.id, loaded->second)
                                          : (made = PathTexts::make(g.id, loaded->second));
                for (std::size_t i = 0; i < children.size(); ++i) {
                    const auto& t = texts[i];
                    ui::CheckNode& child = children[i];
                    child.id = t.id;
                    child.title = t.title;
                    child.subtitle = t.subtitle;
                    child.valueText = t.value;
                    child.state = state(loaded->second[i]);
                    child.selectable = included;
                    if (t.chip)
                        child.chips.push_back(
                            {*t.chip, ui::StatusChip::Kind::neutral, std::nullopt});
                    child.subtitleIsPath = true;
                }
            }
            node.children = std::move(children);
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

}  // namespace

std::vector<ui::CheckNode> groupNodes(const CleanStore& store, Category category,
                                      PathTexts* cache) {
    return cleanTreeNodes(store, category, cache, nullptr);
}

std::vector<ui::CheckNode> groupNodes(const CleanStore& store, Category category, PathTexts& cache,
                                      LazyPaths& lazy) {
    lazy.runs.clear();
    return cleanTreeNodes(store, category, &cache, &lazy);
}

bool fillPathNode(const CleanStore& store, PathTexts& cache, const LazyPaths& lazy,
                  ui::CheckNode& node) {
    for (const auto& run : lazy.runs) {
        if (&node < run.first || &node >= run.first + run.count)
            continue;
        auto loaded = store.children().find(run.group);
        if (loaded == store.children().end() || loaded->second.size() != run.count)
            return false;
        const auto& r = cache.row(store, run.group, loaded->second,
                                  static_cast<std::size_t>(&node - run.first));
        node.title = r.title;
        node.subtitle = r.subtitle;
        node.valueText = r.value;
        node.chips.clear();
        if (r.chip)
            node.chips.push_back({*r.chip, ui::StatusChip::Kind::neutral, std::nullopt});
        return true;
    }
    return false;
}

QString rowNote(const CleanStore& store, Category category, bool canToggle) {
    const auto groups = store.groups(category);
    if (!canToggle && !groups.empty())
        return L::format(QStringLiteral("clean.cleanedWith"),
                         sectionTitle(store, groups.front().section));
    if (store.phase().kind == CleanStore::Phase::cleaning &&
        std::all_of(groups.begin(), groups.end(),
                    [&](const auto& g) { return store.doneSections().count(g.section) > 0; }))
        return L::text(QStringLiteral("clean.sectionDone"));
    QString text = dotJoin(note(category),
                           L::format(QStringLiteral("smart.items %lld"), store.count(category)));
    if (category == Category::system && store.adminMissing())
        text = dotJoin(text, L::text(QStringLiteral("clean.needsAdmin")));
    return text;
}

}  // namespace tovra::kit::CleanTree
