#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/search/HighlightedText.h"

class QLabel;

namespace tovra::ui {

// One cell of a search result grid: a thumbnail, the name with its matches (a window of 22
// code units around the first), an optional detail line. Paints its own hover and selected
// states; selection, activation and menus belong to the hosting grid.
class ResultTile : public QWidget {
    Q_OBJECT
  public:
    static constexpr QSize tileSize{132, 148};

    // `thumbnail` is called once, here; its widget is offered 116 × 96, centred and clipped.
    ResultTile(const QString& name, const HighlightRanges& nameRanges,
               const std::optional<QString>& detail, bool isSelected,
               const std::function<QWidget*()>& thumbnail, QWidget* parent = nullptr);

    // Shows another item in this tile, as a grid reusing its cells does. The thumbnail is built
    // anew, unless `thumbnail` hands back the one shown (thumbnail()), changed in place. False,
    // changing nothing, when the tile would gain or lose its detail line.
    bool rebind(const QString& name, const HighlightRanges& nameRanges,
                const std::optional<QString>& detail, bool isSelected,
                const std::function<QWidget*()>& thumbnail);

    bool isSelected() const { return selected_; }
    bool hovered() const { return hovered_; }
    HighlightedText* nameView() const { return name_; }
    QWidget* thumbnail() const { return thumb_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void describe();

    QWidget* frame_;
    QWidget* thumb_ = nullptr;
    HighlightedText* name_;
    QLabel* detail_ = nullptr;
    bool selected_;
    bool hovered_ = false;
};

}  // namespace tovra::ui
