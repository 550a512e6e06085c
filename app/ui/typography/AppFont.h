#pragma once

#include <QFont>
#include <QString>

#include "app/ui/tokens/AppMetrics.h"

namespace tovra::ui::AppFont {

enum class Token {
    display,
    headline,
    sizeNumber,
    sizeNumberSmall,
    stat,
    heroTitle,
    screenTitle,
    cardTitle,
    lead,
    body,
    eyebrow,
    caption,
    path,
};

enum class Design { standard, rounded, monospaced };

// What a token asks for; the font follows from it.
struct Spec {
    double size = 0;
    FontWeight weight = FontWeight::regular;
    Design design = Design::standard;
    bool monospacedDigits = false;
    friend bool operator==(const Spec&, const Spec&) = default;
};

Spec spec(Token token);

// The UI face (Inter) and the fixed-pitch face (DejaVu Sans Mono), each from its font package
// (loaded once); the platform's own face only when the package is missing.
QString uiFamily();
QString monospacedFamily();

// The system font of this design system at a fixed size: sizes never follow a desktop
// text-scale setting. Rounded falls back to the standard design (the UI face has none).
QFont system(double size, FontWeight weight = FontWeight::regular,
             Design design = Design::standard);
QFont font(Token token);
QFont withWeight(QFont font, FontWeight weight);
// Whether text in this token's font must be drawn with TabularText.
bool monospacedDigits(Token token);

inline QFont display() {
    return font(Token::display);
}
inline QFont headline() {
    return font(Token::headline);
}
inline QFont sizeNumber() {
    return font(Token::sizeNumber);
}
inline QFont sizeNumberSmall() {
    return font(Token::sizeNumberSmall);
}
inline QFont stat() {
    return font(Token::stat);
}
inline QFont heroTitle() {
    return font(Token::heroTitle);
}
inline QFont screenTitle() {
    return font(Token::screenTitle);
}
inline QFont cardTitle() {
    return font(Token::cardTitle);
}
inline QFont lead() {
    return font(Token::lead);
}
inline QFont body() {
    return font(Token::body);
}
inline QFont eyebrow() {
    return font(Token::eyebrow);
}
inline QFont caption() {
    return font(Token::caption);
}
inline QFont path() {
    return font(Token::path);
}

}  // namespace tovra::ui::AppFont
