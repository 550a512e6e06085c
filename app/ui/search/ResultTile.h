#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/search/HighlightedText.h"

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

    bool isSelected() const { return selected_; }
    bool hovered() const { return hovered_; }
    HighlightedText* nameView() const { return name_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    HighlightedText* name_;
    bool selected_;
    bool hovered_ = false;
};

}  // namespace tovra::ui
