#pragma once

// The browse list: one painted row per node (check box, icon, name, subtitle, size text and a
// bar scaled to the largest row). Only the rows in view are drawn, so a folder of 100,000
// entries lists as quickly as one of ten. It owns no state: the screen hands it the rows and the
// store's ticks and highlight, and the list reports clicks back.

#include <QAbstractListModel>
#include <QKeyEvent>
#include <functional>
#include <memory>
#include <set>

#include "app/kit/features/disk/DiskStore.h"
#include "app/ui/lists/PaintedListView.h"

namespace tovra::kit {

class DiskListModel final : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;
    // The store's rows, shared: the list reads them in place.
    void setRows(std::shared_ptr<const DiskStore::RowList> rows);
    const DiskStore::RowList& rows() const { return *rows_; }
    const DiskStore::Node& row(int i) const { return *rows_->at(static_cast<std::size_t>(i)); }
    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Every row has its box: a screen reader reads it as checkable and checked or not, and
    // its toggle ticks the row as a click on the box does.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // The marks changed: the rows' check states are read again.
    void marksChanged();

    std::function<QString(const DiskStore::Node&)> subtitle;
    std::function<QString(const DiskStore::Node&)> valueText;
    // Why the size is not whole, read after it and shown with the path ("" when it is).
    std::function<QString(const DiskStore::Node&)> unread;
    std::function<bool(const DiskStore::Node&)> isChecked;
    std::function<void(const DiskStore::Node&)> toggle;

  private:
    std::shared_ptr<const DiskStore::RowList> rows_ = std::make_shared<const DiskStore::RowList>();
};

class DiskList final : public ui::PaintedListView {
    Q_OBJECT
  public:
    struct Actions {
        std::function<void(const QString&)> toggle;
        std::function<void(const QString&)> highlight;
        std::function<void(const DiskStore::Node&)> open;
        std::function<std::vector<ui::CheckNodeMenuAction>(const DiskStore::Node&)> menu;
        std::function<void()> space;
        std::function<void()> back;
    };

    // The keys that drill down and back up, the same in the list and on the folder map:
    // Return, Right and Ctrl+Down open the highlighted folder; Left and Ctrl+Up go back up.
    enum class BrowseKey { none, open, back };
    static BrowseKey browseKey(const QKeyEvent& event);
    // Every key of the browse panes: the highlight keys, then the browse keys. The folder map
    // hands its keys here. True when the key was used.
    bool handleKey(QKeyEvent* event);

    DiskList(Actions actions, QWidget* parent = nullptr);

    // New rows and marks; the scroll position stays when the rows are the same folder's.
    void show(std::shared_ptr<const DiskStore::RowList> rows, qint64 maxBytes,
              std::set<QString> checked, std::optional<QString> highlighted);
    // New marks over the same rows; unchanged marks draw nothing.
    void setMarks(const std::set<QString>& checked, const std::optional<QString>& highlighted);
    DiskListModel& listModel() { return model_; }
    // The bar's share of a row: none without a usable size or a positive largest size.
    static std::optional<double> fraction(const DiskStore::Node& node, qint64 maxBytes);

    // What stands for a path in its row: the desktop theme's icon for its type when something
    // exists at the path, else a symbol. Asked on every paint; the theme keeps the pictures.
    struct FileIcon {
        QString themeName;
        QString symbol;
        friend bool operator==(const FileIcon&, const FileIcon&) = default;
    };
    static FileIcon fileIcon(const QString& path, bool isDir);

    void paintRow(QPainter& painter, const QRectF& rect, const QModelIndex& index) override;
    QSize rowSize(const QModelIndex& index) const override;
    bool rowEvent(QEvent* event, const QRectF& rect, const QModelIndex& index) override;

  protected:
    QString rowId(const QModelIndex& index) const override;
    std::vector<ui::CheckNodeMenuAction> rowMenu(const QModelIndex& index) const override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    static QRectF boxRect(const QRectF& row);

    DiskListModel model_;
    Actions actions_;
    qint64 maxBytes_ = 0;
    std::set<QString> checked_;
    std::optional<QString> highlighted_;
};

}  // namespace tovra::kit
