#pragma once

#include <QWidget>
#include <optional>

#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppPalette.h"

class QVariantAnimation;

namespace tovra::ui {

// One line of plain text that shrinks to fit its width, down to half its size, and is cut with
// an ellipsis only past that. A new text cross-fades with the one it replaces.
class FittedLine : public QWidget {
    Q_OBJECT
  public:
    FittedLine(const QFont& font, ColorPair color, QWidget* parent = nullptr);

    QString text() const { return text_; }
    // Over `animation` while on screen; at once under static rendering or while hidden.
    void setText(const QString& text, const AppAnimation& animation);
    // The scale the text is drawn at in the width it has.
    qreal scale() const;
    // While a change fades: the text going, and how far the new one has come (0 … 1).
    std::optional<QString> fadingFrom() const { return fadingFrom_; }
    qreal fadeProgress() const { return fade_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal naturalWidth(const QString& text) const;

    QFont font_;
    ColorPair color_;
    QString text_;
    std::optional<QString> fadingFrom_;
    qreal fade_ = 1;
    QVariantAnimation* motion_;
};

}  // namespace tovra::ui
