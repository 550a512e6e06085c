#pragma once

// The look-alike photo sets: one row per group, a header (count and bytes to free) over a strip
// of thumbnails the user checks, keeps and previews. Rows are laid out as they scroll into view,
// and only rows in view ask the thumbnail loader for pictures, so a long list stays cheap.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/kit/features/duplicates/DuplicatesStore.h"
#include "app/ui/lists/Binding.h"
#include "app/ui/lists/CheckNode.h"

class QScrollArea;
class QVBoxLayout;

namespace tovra::ui {
class ThumbnailStrip;
}

namespace tovra::kit {

class Thumbnails;

class DuplicatesPhotoList : public QWidget {
    Q_OBJECT
  public:
    static constexpr qreal kThumbnailSide = 96;

    using Menu = std::function<std::vector<ui::CheckNodeMenuAction>(const QString& path)>;

    DuplicatesPhotoList(DuplicatesStore& store, ui::Binding<std::optional<QString>> highlight,
                        Menu menu, std::function<void(const QString&)> onSpace,
                        Thumbnails& thumbnails, QWidget* parent = nullptr);

    // Reads the store again: new rows when the groups or their order changed, else new tiles.
    void refresh();

    // The group ids of the rows, in order, and whether each carries the separator line.
    QStringList rowIds() const;
    bool hasSeparator(int row) const;
    ui::ThumbnailStrip* strip(int row) const;
    // The group ids whose thumbnails were asked for last (the rows in view).
    const QStringList& requestedRows() const { return requested_; }

    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    struct Row {
        QString id;
        QWidget* box = nullptr;
        ui::ThumbnailStrip* strip = nullptr;
        QWidget* header = nullptr;
    };
    void rebuild();
    void fillRow(Row& row, const DuplicatesStore::Group& group);
    void requestVisible();

    DuplicatesStore& store_;
    ui::Binding<std::optional<QString>> highlight_;
    Menu menu_;
    std::function<void(const QString&)> onSpace_;
    Thumbnails& thumbnails_;
    QScrollArea* scroll_;
    QWidget* body_;
    QVBoxLayout* column_;
    std::vector<Row> rows_;
    QStringList requested_;
    QTimer visibleTimer_;
};

}  // namespace tovra::kit
