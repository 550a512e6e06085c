#pragma once

#include <QAbstractButton>

#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

// A borderless button that is one tinted system symbol at a type size (clear, remove).
class SymbolButton : public QAbstractButton {
    Q_OBJECT
  public:
    SymbolButton(const QString& symbol, qreal pointSize, ColorPair tint, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    ColorPair tint_;
};

// A one-point rule in the hairline colour across (or down) its widget.
class HairlineRule : public QWidget {
    Q_OBJECT
  public:
    explicit HairlineRule(Qt::Orientation orientation, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovra::ui
