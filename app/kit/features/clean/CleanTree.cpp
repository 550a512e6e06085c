/*
 * Turns the store's categories, groups and loaded paths into the titles, notes and nodes of a
 * check tree. groupNodes makes one node per group and, once the group's paths are loaded, attaches
 * a run that builds path rows on demand from the store's own list instead of copying it. A path
 * row's id is the group's id, "#" and the path; splitNodeID takes such an id apart again. Runs
 * keep a plain pointer to the store, so the store must outlive them. Each read through a run
 * compares the result generation first, so a run left over from an earlier result yields empty
 * rows.
 */
#include "app/kit/features/clean/CleanTree.h"

#include <QDir>
#include <QLocale>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "app/kit/engine/PathText.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/ui/data/SizeText.h"

namespace tovra::kit::CleanTree {

using Category = CleanStore::Category;

namespace {
QString dotJoin(const QString& a, const QString& b) {
    return a + QStringLiteral(" \u00B7 ") + b;
}
// Decodes as UTF-8, which replaces invalid bytes, so it suits text to show; the path inside a row
// id goes through pathFromBytes instead, to keep its bytes.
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
    // Reached only for a value outside the enum. The switch has no default, so a compiler can warn
    // when a new category has no case.
    return {};
}

// The key is built from the raw name, giving "cleanKind.apps" for apps and "cleanKind.apps.note"
// in note(). Renaming a raw value therefore also needs new text keys.
QString title(Category category) {
    const QString key = QStringLiteral("cleanKind.") + CleanStore::rawValue(category);
    return L::text(key);
}

QString note(Category category) {
    const QString key =
        QStringLiteral("cleanKind.") + CleanStore::rawValue(category) + QStringLiteral(".note");
    return L::text(key);
}

// The app's own text comes first, then the title the engine sent with the section, and the bare id
// when neither exists, so a section new to the app still gets a name.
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
    // The index is shared by both loops: of a 35-byte path, the first takes 32 bytes in two blocks
    // and the second the last 3. Without SSE2 the second loop does it all.
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16, out += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // The mask collects the top bit of each byte, which is 0 for ASCII, so anything else means
        // a byte of 0x80 or more.
        if (_mm_movemask_epi8(bytes) != 0)
            return false;
        // Interleaving with zero bytes widens each byte to a little-endian 16-bit unit: 0x41
        // becomes 41 00, which is U+0041. The low eight bytes go first, the high eight follow.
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
    // An ASCII byte becomes exactly one UTF-16 unit, so this length fits and every unit gets
    // written. For other paths the length may be wrong and the buffer half filled, so the last
    // line drops it and builds the id afresh.
    QString id(prefix.size() + static_cast<qsizetype>(path.size()), Qt::Uninitialized);
    // copy_n returns the position just after the prefix, which is where the path has to start.
    char16_t* out = std::copy_n(reinterpret_cast<const char16_t*>(prefix.constData()),
                                prefix.size(), reinterpret_cast<char16_t*>(id.data()));
    return widenAscii(path, out) ? id : prefix + pathFromBytes(path);
}

}  // namespace

// Uses the same builder as the rows of a run, so an id made here equals the id of the path's row.
QString pathNodeID(const std::string& groupID, const std::string& path) {
    return idUnderPrefix(qs(groupID) + u'#', path);
}

std::optional<NodeRef> splitNodeID(const QString& nodeID,
                                   const std::vector<CleanStore::Group>& groups) {
    // A row's id holds its path's bytes losslessly: two names that read alike are two rows.
    const std::string id = pathToBytes(nodeID);
    // Group ids may contain "#" themselves, so the longest group id that fits wins. With groups
    // "a" and "a#b", the id "a#b#/x" fits both and is read as path "/x" of "a#b".
    const CleanStore::Group* best = nullptr;
    for (const auto& g : groups) {
        // An id equal to a group's is the group's own row, even if a shorter group id was already
        // found to fit.
        if (g.id == id)
            return NodeRef{g.id, std::nullopt};
        if (id.size() > g.id.size() && id.compare(0, g.id.size(), g.id) == 0 &&
            id[g.id.size()] == '#' && (!best || g.id.size() > best->id.size()))
            best = &g;
    }
    if (!best)
        return std::nullopt;
    // Skips the one "#" after the group's id; further ones belong to the path and stay in it.
    return NodeRef{best->id, id.substr(best->id.size() + 1)};
}

QString sizeText(qint64 bytes, bool known) {
    return known ? ui::SizeText::format(bytes) : L::text(QStringLiteral("size.unknown"));
}

namespace {

// The node of a loaded path, made when its row shows.
struct PathRowMaker {
    // Read once per list, not once per row.
    QString home = QDir::homePath();
    std::string groupID;
    QString prefix;  // the group's id and "#"
    QString unknown = L::text(QStringLiteral("size.unknown"));
    QLocale locale;  // one per list: making one takes the locale lock

    // The prefix is made from the member groupID, because the argument has been moved from by
    // then. This needs groupID to stay declared before prefix, as members are initialised in the
    // order of declaration.
    explicit PathRowMaker(std::string group)
        : groupID(std::move(group)), prefix(qs(groupID) + u'#') {}
    ui::CheckNode make(const CleanStore::Child& c, bool included,
                       const std::set<std::string>& excluded) const {
        ui::CheckNode n;
        n.id = idUnderPrefix(prefix, c.path);
        n.title = qs(c.label);
        n.subtitle = abbreviateHomePath(qs(c.path), home);
        n.subtitleIsPath = true;
        n.valueText = c.sizeKnown ? ui::SizeText::format(c.bytes, locale) : unknown;
        // A path is on only when its group is in and the path itself is not unticked. With the
        // group out, every path shows off and cannot be ticked, though its entry in excludedPaths_
        // is kept.
        n.state = included && (excluded.empty() || !excluded.count(c.path)) ? ui::CheckState::on
                                                                            : ui::CheckState::off;
        n.selectable = included;
        // Explains why this size is not added again: it is already part of the path named in the
        // chip.
        if (c.coveredBy)
            n.chips.push_back({L::format(QStringLiteral("clean.countedIn"),
                                         abbreviateHomePath(qs(*c.coveredBy), home)),
                               ui::StatusChip::Kind::neutral, std::nullopt});
        return n;
    }
};

// A loaded group's paths as a run over the store's list. The rows read the list when they are
// made, and the list of a group never changes within one result; the run's key is the result,
// so a new result's list of the same length is never taken for the old one.
std::shared_ptr<const ui::CheckNodeRun> pathRun(const CleanStore& store, const std::string& group,
                                                std::size_t count, bool included) {
    // Shared by the closures below, so it lives as long as any of them and its text lookups are
    // done once.
    auto maker = std::make_shared<const PathRowMaker>(group);
    const CleanStore* s = &store;
    const quint64 generation = store.resultGeneration();
    // Looks the list up anew at each call instead of keeping a pointer to it. Null when the result
    // was reset, the group is gone or the length differs, so an index below `count` stays valid
    // whenever a list is returned.
    auto list = [s, group, count, generation]() -> const std::vector<CleanStore::Child>* {
        if (s->resultGeneration() != generation)
            return nullptr;
        auto found = s->children().find(group);
        return found != s->children().end() && found->second.size() == count ? &found->second
                                                                             : nullptr;
    };
    auto run = std::make_shared<ui::CheckNodeRun>();
    run->count = count;
    run->subtitles = true;
    run->key = QString::number(generation);
    run->id = [maker, list](std::size_t i) {
        const auto* paths = list();
        // Without a list the bare prefix stands in, which names no path.
        return paths ? idUnderPrefix(maker->prefix, (*paths)[i].path) : maker->prefix;
    };
    run->node = [maker, list, s, included](std::size_t i) {
        const auto* paths = list();
        if (!paths) {
            ui::CheckNode gone;  // the list went with its result: an empty row until the next nodes
            gone.subtitle = QString();
            return gone;
        }
        // `included` is fixed when the run is made, while the unticked paths are read from the
        // store at each call. A path's tick shows as soon as its row is made again; a change to
        // the group needs new nodes.
        return maker->make((*paths)[i], included, s->excludedPaths());
    };
    run->find = [maker, list](const QString& id) -> std::optional<std::size_t> {
        const auto* paths = list();
        if (!paths || !id.startsWith(maker->prefix))
            return std::nullopt;
        const QStringView suffix = QStringView(id).mid(maker->prefix.size());
        // Compares bytes, not shown text, so names that look alike are told apart. The search is
        // linear in the number of paths.
        const std::string path = pathToBytes(suffix.toString());
        for (std::size_t i = 0; i < paths->size(); ++i)
            if ((*paths)[i].path == path)
                return i;
        return std::nullopt;
    };
    return run;
}

}  // namespace

std::vector<ui::CheckNode> groupNodes(const CleanStore& store, Category category) {
    auto groups = store.groups(category);
    // Sorts a copy, so the store's order is untouched; groups of equal size keep that order.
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
        // The group's full size, which does not shrink when some of its paths are unticked; the
        // state below likewise knows only on and off.
        node.valueText = sizeText(g.bytes, g.sizeKnown);
        node.state = included ? ui::CheckState::on : ui::CheckState::off;
        node.selectable = g.selectable;
        // Expandable before its paths are loaded, so that the user can open it; the run is added
        // once the store has them.
        node.expandable = true;
        if (!g.selectable)
            node.chips.push_back({L::text(QStringLiteral("clean.withSection")),
                                  ui::StatusChip::Kind::neutral, std::nullopt});
        if (g.needsReview())
            node.chips.push_back({L::text(QStringLiteral("clean.reviewItem")),
                                  ui::StatusChip::Kind::warning, std::nullopt});
        auto loaded = store.children().find(g.id);
        if (loaded != store.children().end())
            node.run = pathRun(store, g.id, loaded->second.size(), included);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// The first note that applies wins: tied to a section, then already cleaned, then the usual
// description with the item count.
QString rowNote(const CleanStore& store, Category category, bool canToggle) {
    const auto groups = store.groups(category);
    // Names only the section of the first group; the check for an empty list protects front().
    if (!canToggle && !groups.empty())
        return L::format(QStringLiteral("clean.cleanedWith"),
                         sectionTitle(store, groups.front().section));
    // A category may span several sections and counts as done only when the section of each of its
    // groups is.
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
