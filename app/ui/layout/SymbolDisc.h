#pragma once

#include "app/ui/layout/SurfaceBox.h"

namespace tovra::ui {

// A symbol centred on a round disc (glass or a colour, with an optional ring). Decorative.
class SymbolDisc : public SurfaceBox {
    Q_OBJECT
  public:
    SymbolDisc(const QString& symbol, qreal diameter, qreal symbolPoints, ColorPair symbolColor,
               Surface disc, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    qreal symbolPoints_;
    ColorPair symbolColor_;
};

}  // namespace tovra::ui
