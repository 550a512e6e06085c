#pragma once

#include <QWidget>

#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

// A system symbol in a faintly tinted circle with a hairline; decorative.
class IconCircle : public QWidget {
    Q_OBJECT
  public:
    IconCircle(const QString& systemImage, ColorPair tint, qreal size, QWidget* parent = nullptr);

    static qreal symbolPointSize(qreal size) { return 0.42 * size; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString systemImage_;
    ColorPair tint_;
    qreal size_;
};

}  // namespace tovra::ui
