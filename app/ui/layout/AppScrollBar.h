#pragma once

// The kit's scroll bar: a thin rounded thumb on no track, without arrows, that darkens under the
// pointer and while dragged, in the colours of the current look. Lists and tables that scroll
// inside the screens' glass cards take it instead of the platform's bar, which would stand in
// them grey and square.

#include <QProxyStyle>
#include <QRect>

class QAbstractScrollArea;
class QStyleOptionSlider;

namespace tovra::ui {

class AppScrollBarStyle : public QProxyStyle {
    Q_OBJECT
  public:
    static constexpr int extent = 10;     // the bar's width beside the content
    static constexpr int thumbWidth = 6;  // the thumb inside it, 2 from each side
    static constexpr int minimumThumb = 28;

    // One style for every bar, kept for the life of the application.
    static AppScrollBarStyle* shared();
    // Gives both bars of `area` the kit's look.
    static void apply(QAbstractScrollArea* area);

    // Where the thumb lies in a bar of `length` along its axis: its start and length.
    struct Thumb {
        int start = 0;
        int length = 0;
        friend bool operator==(const Thumb&, const Thumb&) = default;
    };
    static Thumb thumb(int length, int minimum, int maximum, int pageStep, int value);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     const QPoint& point,
                                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

  private:
    AppScrollBarStyle();
};

}  // namespace tovra::ui
