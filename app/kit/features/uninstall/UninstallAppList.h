#pragma once

// The app list of the Uninstall screen: the filter chips above one check row per app that the
// search and the filter leave, on a glass panel. Rows are painted, never built as widgets, so a
// few hundred apps filter and scroll at once. A click on a row's box ticks the app, a click
// elsewhere highlights it; with the keyboard the arrows move the highlight, Ctrl+Space ticks it
// and Space opens or closes its preview. It keeps nothing of its own: after every change of the
// store the screen calls refresh().

#include <QAbstractListModel>
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/kit/features/uninstall/UninstallStore.h"
#include "app/ui/lists/PaintedListView.h"

namespace tovra::ui {
class AppLabel;
class FilterChips;
}  // namespace tovra::ui

namespace tovra::kit {

// The rows as a screen reader reads them: the app's name, its facts, whether it is ticked; a
// protected app has no box.
class UninstallAppModel final : public QAbstractListModel {
  public:
    explicit UninstallAppModel(const UninstallStore& store, QObject* parent = nullptr);

    // The store's visible apps, read again; the same apps in the same order only repaint.
    void reload(const QDateTime& now);
    const std::vector<UninstallStore::App>& apps() const { return apps_; }
    const QDateTime& now() const { return now_; }
    std::optional<int> rowOf(const QString& path) const;

    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A screen reader's toggle ticks the app as a click on its box does.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    std::function<void(const QString&)> toggle;

  private:
    const UninstallStore& store_;
    std::vector<UninstallStore::App> apps_;
    QDateTime now_;
};

class UninstallAppList final : public ui::PaintedListView {
    Q_OBJECT
  public:
    struct Actions {
        std::function<void(const QString&)> toggle;
        std::function<void(const QString&)> highlight;
        std::function<void(const QString&)> quickLook;
    };

    UninstallAppList(const UninstallStore& store, Actions actions, QWidget* parent = nullptr);

    void refresh(const QDateTime& now);
    UninstallAppModel& appModel() { return model_; }

    void paintRow(QPainter& painter, const QRectF& rect, const QModelIndex& index) override;
    QSize rowSize(const QModelIndex& index) const override;
    bool rowEvent(QEvent* event, const QRectF& rect, const QModelIndex& index) override;

  protected:
    QString rowId(const QModelIndex& index) const override;
    std::vector<ui::CheckNodeMenuAction> rowMenu(const QModelIndex& index) const override;
    std::optional<int> rowOf(const QString& id) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    // The keyboard's row follows the highlight, so a screen reader reads the app moved to.
    void followHighlight();

    const UninstallStore& store_;
    Actions actions_;
    UninstallAppModel model_;
};

// The chips and the list on their panel, with the line that nothing matches the search.
class UninstallListPanel final : public QWidget {
    Q_OBJECT
  public:
    UninstallListPanel(UninstallStore& store, std::function<void(const QString&)> quickLook,
                       QWidget* parent = nullptr);

    void refresh();
    UninstallAppList* list() const { return list_; }
    ui::FilterChips* chips() const { return chips_; }
    ui::AppLabel* noMatch() const { return noMatch_; }

  private:
    void rebuildChips();

    UninstallStore& store_;
    QWidget* chipsSlot_;
    ui::FilterChips* chips_ = nullptr;
    QString chipsKey_;
    ui::AppLabel* noMatch_;
    UninstallAppList* list_;
};

}  // namespace tovra::kit
