#pragma once

// What the Clean results tree shows, as plain values: the category presentation, the nodes of a
// category's groups and paths, a category row's note, section titles, and which group or path a
// node id stands for. The view only lays these out.

#include <QString>
#include <map>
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

// The texts of a loaded group's paths. A group's list never changes within one result, and the
// tree is rebuilt on every change of the selection, so a screen keeps them here: made once per
// list (by several threads for a long one), then only the check states are worked out again.
class PathTexts {
  public:
    struct Row {
        QString id, title, subtitle, value;
        std::optional<QString> chip;
    };
    const std::vector<Row>& rows(const CleanStore& store, const std::string& groupID,
                                 const std::vector<CleanStore::Child>& children);
    static std::vector<Row> make(const std::string& groupID,
                                 const std::vector<CleanStore::Child>& children);

  private:
    quint64 generation_ = 0;
    bool any_ = false;
    std::map<std::string, std::vector<Row>> byGroup_;
};

// The category's groups, largest first (equal sizes keep the store's order), with their loaded
// paths in the stored order. Without a `cache` the path texts are made afresh.
std::vector<ui::CheckNode> groupNodes(const CleanStore& store, CleanStore::Category category,
                                      PathTexts* cache = nullptr);

// The note line under a category row.
QString rowNote(const CleanStore& store, CleanStore::Category category, bool canToggle);

// A size for a node or a row: the formatted bytes, or the unknown-size text.
QString sizeText(qint64 bytes, bool known);

}  // namespace tovra::kit::CleanTree
