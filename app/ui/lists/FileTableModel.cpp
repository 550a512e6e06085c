/*
 * Works out what a file table shows and what a click or an arrow key makes of its sort, selection
 * and highlight. Nothing is stored here: the caller passes in the current values and keeps the
 * result. The state that headerState computes is what selectAll takes to choose between clearing
 * and filling. Rows are matched by id, so a selection or highlight still holds after they are
 * sorted anew.
 */
#include "app/ui/lists/FileTableModel.h"

#include <algorithm>

namespace tovra::ui {

namespace FileTableColumns {

QString rawValue(FileTableColumn column) {
    switch (column) {
        case FileTableColumn::name:
            return QStringLiteral("name");
        case FileTableColumn::detail:
            return QStringLiteral("detail");
        case FileTableColumn::date:
            return QStringLiteral("date");
        case FileTableColumn::size:
            return QStringLiteral("size");
    }
    return {};
}

// Searches with rawValue itself, so the two directions cannot disagree; the match is exact, and
// "Size" finds no column.
std::optional<FileTableColumn> fromRawValue(const QString& raw) {
    for (FileTableColumn column : all) {
        if (rawValue(column) == raw) {
            return column;
        }
    }
    return std::nullopt;
}

}  // namespace FileTableColumns

FileTableSort FileTableSort::toggled(FileTableColumn clicked) const {
    if (clicked == column) {
        return {clicked, !ascending};
    }
    const bool text = clicked == FileTableColumn::name || clicked == FileTableColumn::detail;
    return {clicked, text};
}

namespace FileTableRules {

CheckState headerState(std::span<const FileTableRow> rows, const QSet<QString>& selection) {
    qsizetype selectable = 0;
    qsizetype chosen = 0;
    for (const FileTableRow& row : rows) {
        if (row.selectable) {
            ++selectable;
            chosen += selection.contains(row.id) ? 1 : 0;
        }
    }
    // Tested first because a table with no selectable rows has 0 chosen of 0, which the comparison
    // below would show as on.
    if (chosen == 0) {
        return CheckState::off;
    }
    return chosen == selectable ? CheckState::on : CheckState::mixed;
}

QSet<QString> selectAll(std::span<const FileTableRow> rows, QSet<QString> selection,
                        CheckState shown) {
    for (const FileTableRow& row : rows) {
        if (!row.selectable) {
            continue;
        }
        if (shown == CheckState::on) {
            selection.remove(row.id);
        } else {
            selection.insert(row.id);
        }
    }
    return selection;
}

QSet<QString> toggled(QSet<QString> selection, const QString& id) {
    if (!selection.remove(id)) {
        selection.insert(id);
    }
    return selection;
}

std::optional<QString> moved(const std::optional<QString>& from, int by,
                             std::span<const QString> ids) {
    if (ids.empty()) {
        return std::nullopt;
    }
    if (from) {
        const auto found = std::find(ids.begin(), ids.end(), *from);
        if (found != ids.end()) {
            const auto last = static_cast<std::ptrdiff_t>(ids.size()) - 1;
            // The signed sum lets a step up from row 0 reach -1 before it is clamped to 0; with
            // three ids, a step down from row 2 gives 3 and stays at 2.
            const auto i = std::clamp<std::ptrdiff_t>((found - ids.begin()) + by, 0, last);
            return ids[static_cast<std::size_t>(i)];
        }
    }
    return by > 0 ? ids.front() : ids.back();
}

std::vector<QString> ids(std::span<const FileTableRow> rows) {
    std::vector<QString> out;
    out.reserve(rows.size());
    for (const FileTableRow& row : rows) {
        out.push_back(row.id);
    }
    return out;
}

const FileTableRow* highlighted(std::span<const FileTableRow> rows,
                                const std::optional<QString>& highlight) {
    if (!highlight) {
        return nullptr;
    }
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const FileTableRow& row) { return row.id == *highlight; });
    // The pointer leads into the caller's rows and is good only until they are replaced or freed.
    return found == rows.end() ? nullptr : &*found;
}

}  // namespace FileTableRules
}  // namespace tovra::ui
