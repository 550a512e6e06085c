#pragma once

// What the Clean results tree shows, as plain values: the category presentation, the nodes of a
// category's groups and paths, a category row's note, section titles, and which group or path a
// node id stands for. The view only lays these out.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/features/clean/CleanStore.h"
#include "app/ui/lists/CheckNode.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit::CleanTree {

struct Presentation {
    QString symbol;
    ui::ColorPair tint;
};
Presentation presentation(CleanStore::Category category);
QString title(CleanStore::Category category);
QString note(CleanStore::Category category);

// The display title of a section id: the string table's "section.<id>", else the engine's title,
// else the id itself.
QString sectionTitle(const CleanStore& store, const std::string& id);

// A path node's id is the group's id, "#", then the path. Group ids may hold "#" themselves, so
// a node id is split at the exact id of a group of the result (the longest one that fits), never
// at the first "#".
QString pathNodeID(const std::string& groupID, const std::string& path);
struct NodeRef {
    std::string group;
    std::optional<std::string> path;  // none for a group node
    bool operator==(const NodeRef&) const = default;
};
std::optional<NodeRef> splitNodeID(const QString& nodeID,
                                   const std::vector<CleanStore::Group>& groups);

// The category's groups, largest first (equal sizes keep the store's order). A loaded group's
// paths, in the stored order, come as a run whose rows are made when they show: a group of
// 100,000 paths costs no more to rebuild than one of ten, which a tick in the list does.
std::vector<ui::CheckNode> groupNodes(const CleanStore& store, CleanStore::Category category);

// The note line under a category row.
QString rowNote(const CleanStore& store, CleanStore::Category category, bool canToggle);

// A size for a node or a row: the formatted bytes, or the unknown-size text.
QString sizeText(qint64 bytes, bool known);

}  // namespace tovra::kit::CleanTree
