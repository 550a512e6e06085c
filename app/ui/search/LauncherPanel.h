#pragma once

#include <QRectF>
#include <QWidget>
#include <vector>

#include "app/ui/search/KeyHints.h"

namespace tovra::ui {

// The card of a floating launcher window: the caller's field on top, its results below while
// there are any (room for at most `maxRows` rows of 44 points), a footer of key hints, on glass
// 640 points wide. It only sizes and frames what it is given.
class LauncherPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr qreal panelWidth = 640;

    LauncherPanel(std::vector<KeyHint> hints, int rowCount, int maxRows, QWidget* field,
                  QWidget* results, QWidget* parent = nullptr);

    // Where the launcher window goes in `rect` (y pointing up, like a screen's visible frame):
    // centred across, its top a third of the way down; not kept inside the rectangle.
    static QRectF frame(QSizeF size, const QRectF& rect);
    // The same in Qt's screen coordinates (y pointing down).
    static QRect frameOnScreen(QSize size, const QRect& available);

    QWidget* resultsFrame() const { return resultsFrame_; }
    KeyHintBar* hintBar() const { return hints_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* resultsFrame_ = nullptr;
    KeyHintBar* hints_;
};

}  // namespace tovra::ui
