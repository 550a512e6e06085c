#pragma once

#include <QColor>
#include <QSet>
#include <QString>
#include <optional>
#include <span>
#include <vector>

#include "app/ui/controls/TriStateCheckbox.h"

namespace tovra::ui {

// One line of a file table, with texts the screen has already formatted.
struct FileTableRow {
    QString id;
    QString name;
    QString path;
    QString sizeText;
    QString dateText;
    std::optional<QString> systemImage;
    std::optional<QString> detailText;
    bool selectable = true;
    std::optional<QString> badgeText;
    std::optional<QColor> badgeTint;
    bool flagged = false;
    friend bool operator==(const FileTableRow&, const FileTableRow&) = default;
};

enum class FileTableColumn { name, detail, date, size };

namespace FileTableColumns {
inline constexpr FileTableColumn all[] = {FileTableColumn::name, FileTableColumn::detail,
                                          FileTableColumn::date, FileTableColumn::size};
QString rawValue(FileTableColumn column);
std::optional<FileTableColumn> fromRawValue(const QString& raw);
}  // namespace FileTableColumns

// Which header is active and which way its arrow points; the screen sorts the rows by it.
struct FileTableSort {
    FileTableColumn column = FileTableColumn::name;
    bool ascending = true;
    // What a click on a column's header makes of this sort: the active column flips its
    // direction; another column starts ascending for texts, descending for dates and sizes.
    FileTableSort toggled(FileTableColumn clicked) const;
    friend bool operator==(const FileTableSort&, const FileTableSort&) = default;
};

struct FileTableHeaders {
    QString name;
    std::optional<QString> detail;  // absent: no detail column at all
    QString date;
    QString size;
    friend bool operator==(const FileTableHeaders&, const FileTableHeaders&) = default;
};

// The table's rules on its data. The selection may hold ids that are no rows and ids of rows
// that are not selectable; these rules leave such ids alone.
namespace FileTableRules {

CheckState headerState(std::span<const FileTableRow> rows, const QSet<QString>& selection);
// The header box's action, given the state it showed: on clears the selectable rows, off and
// mixed add them all.
QSet<QString> selectAll(std::span<const FileTableRow> rows, QSet<QString> selection,
                        CheckState shown);
QSet<QString> toggled(QSet<QString> selection, const QString& id);
// The highlight after an arrow key: stops at the ends; from no highlight (or one that is no
// row) a step down starts at the first row and a step up at the last.
std::optional<QString> moved(const std::optional<QString>& from, int by,
                             std::span<const QString> ids);
std::vector<QString> ids(std::span<const FileTableRow> rows);
// The first row whose id is the highlight, if any.
const FileTableRow* highlighted(std::span<const FileTableRow> rows,
                                const std::optional<QString>& highlight);

}  // namespace FileTableRules
}  // namespace tovra::ui
