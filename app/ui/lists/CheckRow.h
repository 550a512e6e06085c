#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/lists/CheckNode.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

class TriStateCheckbox;

// What a check row shows beside its checkbox and icon.
struct CheckRowLook {
    QString title;
    std::optional<QString> subtitle;
    QString valueText;
    std::optional<QString> caption;
    std::optional<double> fraction;
    bool enabled = true;
    bool highlighted = false;
    std::optional<ColorPair> highlightTint;
    std::vector<CheckNode::Chip> chips;
};

// One selectable row of a flat list: a checkbox, an icon, a title with chips, an optional
// subtitle and share bar, and a value with an optional caption. It keeps no state: the screen
// passes whether it is checked, enabled and highlighted. A list too long for a widget per row
// paints its rows with the same measures (`paint`, `boxRect`, `iconRect`, `heightOf`).
class CheckRow : public QWidget {
    Q_OBJECT
  public:
    CheckRow(const QString& title, std::optional<QString> subtitle, const QString& valueText,
             std::optional<QString> caption, std::optional<double> fraction, CheckState state,
             bool enabled, bool highlighted, std::optional<ColorPair> highlightTint,
             std::vector<CheckNode::Chip> chips, std::optional<QString> help,
             std::function<void()> onToggle, std::function<void()> onSelect, QWidget* icon,
             QWidget* parent = nullptr);

    // The bar's fill: nothing for a share of 0 or less (or not a number), all of it above 1,
    // and never under a 3-point dot.
    static qreal fillWidth(qreal barWidth, double fraction);
    static std::optional<ColorPair> background(bool highlighted,
                                               const std::optional<ColorPair>& tint);
    static ColorPair barFill(bool highlighted, const std::optional<ColorPair>& tint);
    static constexpr qreal minimumFill = 3;

    // A row of `look` in `rect`: its height, where its checkbox and icon go, and everything else
    // it draws (the highlight, the texts, the chips and the bar).
    static qreal heightOf(const CheckRowLook& look);
    static QRectF boxRect(const QRectF& rect);
    static QRectF iconRect(const QRectF& rect);
    static void paint(QPainter& painter, const QRectF& rect, const CheckRowLook& look, bool dark,
                      bool reduceGlass);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    TriStateCheckbox* checkbox() const { return box_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    CheckRowLook look_;
    std::function<void()> onSelect_;
    TriStateCheckbox* box_;
    QWidget* icon_;
};

}  // namespace tovra::ui
