#pragma once

// What the Clean results tree shows, as plain values: the category presentation, the nodes of a
// category's groups and paths, a category row's note, section titles, and which group or path a
// node id stands for. The view only lays these out.

#include <QString>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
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
// tree is rebuilt on every change of the selection, so a screen keeps them here: the node ids
// made once per list (by several threads for a long one), each path's texts the first time a
// row shows it, and only the check states worked out again on each rebuild.
class PathTexts {
  public:
    struct Row {
        QString id, title, subtitle, value;
        std::optional<QString> chip;
    };
    // Every row of the group at once.
    const std::vector<Row>& rows(const CleanStore& store, const std::string& groupID,
                                 const std::vector<CleanStore::Child>& children);
    static std::vector<Row> make(const std::string& groupID,
                                 const std::vector<CleanStore::Child>& children);
    // The node ids of the group's paths, and one path's row, made when first asked for.
    const std::vector<QString>& ids(const CleanStore& store, const std::string& groupID,
                                    const std::vector<CleanStore::Child>& children);
    const Row& row(const CleanStore& store, const std::string& groupID,
                   const std::vector<CleanStore::Child>& children, std::size_t index);

  private:
    struct List {
        std::vector<Row> all;
        std::vector<QString> ids;
        // The rows made so far, by place: a screenful or a few of a long list.
        std::unordered_map<std::size_t, Row> some;
    };
    List& list(const CleanStore& store, const std::string& groupID, std::size_t size);

    quint64 generation_ = 0;
    bool any_ = false;
    std::map<std::string, List> byGroup_;
};

// Path nodes given to a list without their texts, by where they lie: each group's run of path
// nodes. The list keeps the nodes where they were made (it moves them, never copies), so a
// node's place in its run names its path.
struct LazyPaths {
    struct Run {
        const ui::CheckNode* first = nullptr;
        std::size_t count = 0;
        std::string group;
    };
    std::vector<Run> runs;
};

// The category's groups, largest first (equal sizes keep the store's order), with their loaded
// paths in the stored order. Without a `cache` the path texts are made afresh.
std::vector<ui::CheckNode> groupNodes(const CleanStore& store, CleanStore::Category category,
                                      PathTexts* cache = nullptr);
// The same with the path nodes' texts left out (their subtitle present but empty), to be
// completed by fillPathNode as rows come into view.
std::vector<ui::CheckNode> groupNodes(const CleanStore& store, CleanStore::Category category,
                                      PathTexts& cache, LazyPaths& lazy);
// Gives a path node of `lazy` its texts; false for a node it does not hold.
bool fillPathNode(const CleanStore& store, PathTexts& cache, const LazyPaths& lazy,
                  ui::CheckNode& node);

// The note line under a category row.
QString rowNote(const CleanStore& store, CleanStore::Category category, bool canToggle);

// A size for a node or a row: the formatted bytes, or the unknown-size text.
QString sizeText(qint64 bytes, bool known);

}  // namespace tovra::kit::CleanTree
