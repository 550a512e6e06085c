/*
 * Answers item queries straight from the CheckGroupList it points to and keeps no copy of the
 * rows: the count comes from shownRows() and the content from line(). data(), flags() and
 * setData() share one lookup, at(), which turns an index into a line or into nothing. A request to
 * check a row goes out through the toggle callback and is not stored here. Since the model cannot
 * notice a change of the list's rows by itself, such changes have to be announced through the
 * begin and end methods it makes public.
 */
#pragma once

#include <QAbstractListModel>

#include "app/ui/lists/CheckGroupList.h"

namespace tovra::ui {

// The flattened lines as an item model: assistive technologies read each row's title, value
// and tri-state check state from it, and can toggle a row through it.
class CheckGroupListModel : public QAbstractListModel {
  public:
    explicit CheckGroupListModel(CheckGroupList* list) : QAbstractListModel(list), list_(list) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : list_->shownRows();
    }
    // Asked for once per row or more by each layout, so without the base class's round of
    // virtual calls.
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override {
        // One past the last row gives an invalid index, which ends a loop that steps by row + 1,
        // as placeAccessories() does.
        return !parent.isValid() && column == 0 && row >= 0 && row < list_->shownRows()
                   ? createIndex(row, 0)
                   : QModelIndex();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const std::optional<CheckTreeLine> line = at(index);
        if (!line) {
            return {};
        }
        const CheckNode& node = *line->node;
        if (line->loading) {
            return role == Qt::DisplayRole || role == Qt::AccessibleTextRole ? QVariant(loading)
                                                                             : QVariant();
        }
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return node.title;
            case Qt::AccessibleDescriptionRole: {
                QStringList parts;
                if (node.subtitle) {
                    parts << *node.subtitle;
                }
                for (const CheckNode::Chip& chip : node.chips) {
                    parts << chip.text;
                }
                parts << node.valueText << node.help.value_or(QString());
                // Drops an empty value or absent help, so a subtitle "A" with help "B" reads "A,
                // B" and not "A, , B".
                parts.removeAll(QString());
                return parts.join(QStringLiteral(", "));
            }
            case Qt::ToolTipRole:
                return node.help ? QVariant(*node.help) : QVariant();
            case Qt::CheckStateRole:
                return node.state == CheckState::on      ? Qt::Checked
                       : node.state == CheckState::mixed ? Qt::PartiallyChecked
                                                         : Qt::Unchecked;
            default:
                return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        const std::optional<CheckTreeLine> line = at(index);
        if (!line || line->loading) {
            return Qt::ItemIsEnabled;
        }
        Qt::ItemFlags f = Qt::ItemIsEnabled;
        if (CheckGroupList::checkboxEnabled(*line->node)) {
            f |= Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate;
        }
        return f;
    }
    bool setData(const QModelIndex& index, const QVariant&, int role) override {
        const std::optional<CheckTreeLine> line = at(index);
        // The value passed in is ignored: a valid request only triggers the callback, and
        // dataChanged is not emitted here.
        if (role != Qt::CheckStateRole || !line || line->loading ||
            !CheckGroupList::checkboxEnabled(*line->node) || !toggle) {
            return false;
        }
        toggle(*line->node, std::size_t(index.row()));
        return true;
    }

    using QAbstractListModel::beginInsertRows;
    using QAbstractListModel::beginRemoveRows;
    using QAbstractListModel::beginResetModel;
    using QAbstractListModel::dataChanged;
    using QAbstractListModel::endInsertRows;
    using QAbstractListModel::endRemoveRows;
    using QAbstractListModel::endResetModel;

    QString loading;
    // May stay empty; setData() then refuses every request.
    std::function<void(const CheckNode&, std::size_t row)> toggle;

  private:
    std::optional<CheckTreeLine> at(const QModelIndex& index) const {
        // Only the upper bound needs a test, because a valid index has no negative row.
        if (!index.isValid() || index.row() >= list_->shownRows()) {
            return std::nullopt;
        }
        return list_->line(std::size_t(index.row()));
    }
    // Not owned: the list is this model's QObject parent and deletes it.
    CheckGroupList* list_;
};

}  // namespace tovra::ui
