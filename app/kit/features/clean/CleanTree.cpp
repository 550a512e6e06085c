#include "app/kit/features/clean/CleanTree.h"

#include <QDir>
#include <algorithm>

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

QString pathNodeID(const std::string& groupID, const std::string& path) {
    return qs(groupID) + u'#' + qs(path);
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

std::vector<ui::CheckNode> groupNodes(const CleanStore& store, Category category) {
    auto groups = store.groups(category);
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
    std::vector<ui::CheckNode> nodes;
    const QString home = QDir::homePath();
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
        auto loaded = store.children().find(g.id);
        if (loaded != store.children().end()) {
            std::vector<ui::CheckNode> children;
            children.reserve(loaded->second.size());
            for (const auto& c : loaded->second) {
                ui::CheckNode child;
                child.id = pathNodeID(g.id, c.path);
                child.title = qs(c.label);
                child.subtitle = abbreviateHomePath(qs(c.path), home);
                child.valueText = sizeText(c.bytes, c.sizeKnown);
                child.state = included && !store.excludedPaths().count(c.path)
                                  ? ui::CheckState::on
                                  : ui::CheckState::off;
                child.selectable = included;
                if (c.coveredBy)
                    child.chips.push_back({L::format(QStringLiteral("clean.countedIn"),
                                                     abbreviateHomePath(qs(*c.coveredBy), home)),
                                           ui::StatusChip::Kind::neutral, std::nullopt});
                child.subtitleIsPath = true;
                children.push_back(std::move(child));
            }
            node.children = std::move(children);
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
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
