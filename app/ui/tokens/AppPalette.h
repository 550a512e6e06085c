#pragma once

#include <QColor>

class QWidget;

namespace tovra::ui {

// One side of a colour pair: sRGB fractions 0…1.
struct RGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const RGBA&, const RGBA&) = default;
};

// A colour with a light and a dark side, chosen when it is drawn.
struct ColorPair {
    RGBA light;
    RGBA dark;
    friend bool operator==(const ColorPair&, const ColorPair&) = default;

    QColor resolve(bool dark) const;
    // Resolved for the appearance the widget is drawn in (see AppAppearance).
    QColor resolve(const QWidget* widget) const;
    // The same pair with every alpha multiplied, e.g. "accentInfo at 14 %".
    ColorPair opacity(double factor) const;
};

QColor toQColor(const RGBA& rgba);
// The colour `t` of the way from `a` to `b`, every channel and alpha alike (0 is `a`).
QColor mixColors(const QColor& a, const QColor& b, double t);

namespace AppPalette {

inline constexpr ColorPair same(RGBA c) {
    return {c, c};
}

inline constexpr ColorPair bgWindow{{1, 1, 1, 1}, {0, 0, 0, 1}};
inline constexpr ColorPair bgContent{{0.9804, 0.9804, 0.9804, 1}, {0.0392, 0.0392, 0.0392, 1}};
inline constexpr ColorPair bgCard{{1, 1, 1, 1}, {0.0784, 0.0784, 0.0784, 1}};
inline constexpr ColorPair bgSubtle{{0.949, 0.949, 0.949, 1}, {0.1098, 0.1098, 0.1098, 1}};
inline constexpr ColorPair bgHover{{0, 0, 0, 0.04}, {1, 1, 1, 0.06}};
inline constexpr ColorPair bgSelected{{0, 0, 0, 0.07}, {1, 1, 1, 0.1}};
inline constexpr ColorPair strokeHairline{{0, 0, 0, 0.08}, {1, 1, 1, 0.1}};
inline constexpr ColorPair textPrimary{{0.0392, 0.0392, 0.0392, 1}, {1, 1, 1, 1}};
inline constexpr ColorPair textSecondary{{0.4196, 0.4196, 0.4196, 1}, {0.6314, 0.6314, 0.6314, 1}};
inline constexpr ColorPair textTertiary{{0.6078, 0.6078, 0.6078, 1}, {0.4314, 0.4314, 0.4314, 1}};
inline constexpr ColorPair fillPrimaryButton{{0.0392, 0.0392, 0.0392, 1}, {1, 1, 1, 1}};
inline constexpr ColorPair textOnPrimaryButton{{1, 1, 1, 1}, {0.0392, 0.0392, 0.0392, 1}};
inline constexpr ColorPair ink = same({0.1686, 0.1804, 0.2078, 1});
inline constexpr ColorPair accentConfirm = same({0.0431, 0.698, 0.6745, 1});
inline constexpr ColorPair accentConfirmDeep = same({0.0392, 0.6039, 0.5843, 1});
inline constexpr ColorPair accentDanger = same({0.9333, 0.2431, 0.3373, 1});
inline constexpr ColorPair accentDangerDeep = same({0.8902, 0.1961, 0.2941, 1});
inline constexpr ColorPair accentDestructive = same({0.851, 0.1765, 0.1255, 1});
inline constexpr ColorPair accentDestructiveText{{0.7843, 0.1569, 0.1137, 1},
                                                 {1, 0.4196, 0.3765, 1}};
inline constexpr ColorPair accentWarning = same({0.9882, 0.8627, 0.349, 1});
inline constexpr ColorPair accentWarningDeep = same({0.851, 0.6431, 0.0431, 1});
inline constexpr ColorPair accentInfo = same({0.3686, 0.5725, 0.8039, 1});
inline constexpr ColorPair accentInfoDeep = same({0.2902, 0.498, 0.7529, 1});
inline constexpr ColorPair accentNeutral = same({0.6471, 0.6275, 0.8118, 1});
inline constexpr ColorPair accentHighlight{{0.6471, 0.6275, 0.8118, 0.28},
                                           {0.6471, 0.6275, 0.8118, 0.36}};
inline constexpr ColorPair chart1{{0.0392, 0.0392, 0.0392, 1}, {1, 1, 1, 1}};
inline constexpr ColorPair chart2{{0.2392, 0.2392, 0.2392, 1}, {0.8118, 0.8118, 0.8118, 1}};
inline constexpr ColorPair chart3{{0.4196, 0.4196, 0.4196, 1}, {0.6314, 0.6314, 0.6314, 1}};
inline constexpr ColorPair chart4{{0.6078, 0.6078, 0.6078, 1}, {0.4314, 0.4314, 0.4314, 1}};
inline constexpr ColorPair chart5{{0.7843, 0.7843, 0.7843, 1}, {0.2392, 0.2392, 0.2392, 1}};
inline constexpr ColorPair chart6{{0.902, 0.902, 0.902, 1}, {0.149, 0.149, 0.149, 1}};

// Plain colours that are not palette pairs.
inline constexpr ColorPair white = same({1, 1, 1, 1});
inline constexpr ColorPair clear = same({0, 0, 0, 0});

}  // namespace AppPalette
}  // namespace tovra::ui
