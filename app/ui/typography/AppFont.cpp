/*
 * Turns design tokens into Qt fonts. A token is looked up as a spec of size, weight and design,
 * and the font is built from that spec with a family found in the font database. Each family is
 * settled on first use and then kept for the life of the process, so the first call must come
 * after the QGuiApplication exists, and a font installed later is not picked up.
 */
#include "app/ui/typography/AppFont.h"

#include <QDir>
#include <QFontDatabase>
#include <QStringList>

namespace tovra::ui::AppFont {
namespace {

// Must match the name under which the font files register, because the lookup compares whole
// strings and is case-sensitive.
const QString kUiFamily = QStringLiteral("Inter");
// Where the fonts-inter package puts the faces, for a fontconfig that has not indexed them.
const QString kInterFolder = QStringLiteral("/usr/share/fonts/opentype/inter");
// The fixed-pitch face, named rather than asked of the platform: its "fixed" font is whatever
// fontconfig ranks first among the installed fonts, which need not be fixed-pitch.
const QString kMonoFamily = QStringLiteral("DejaVu Sans Mono");
const QString kMonoFolder = QStringLiteral("/usr/share/fonts/truetype/dejavu");

// `family` when installed, else after loading `pattern` from `folder`; empty when still missing.
QString familyFromPackage(const QString& family, const QString& folder, const QString& pattern) {
    if (QFontDatabase::families().contains(family)) {
        return family;
    }
    QDir dir(folder);
    // A missing folder gives an empty list, and the result of each load is not looked at: the
    // second family query below decides whether loading worked. Loading every match brings in the
    // separate weight files too.
    for (const QString& file : dir.entryList({pattern}, QDir::Files)) {
        QFontDatabase::addApplicationFont(dir.filePath(file));
    }
    return QFontDatabase::families().contains(family) ? family : QString();
}

QFont::Weight qtWeight(FontWeight weight) {
    switch (weight) {
        case FontWeight::regular:
            return QFont::Normal;
        case FontWeight::medium:
            return QFont::Medium;
        case FontWeight::semibold:
            return QFont::DemiBold;
        case FontWeight::bold:
            return QFont::Bold;
        case FontWeight::heavy:
            return QFont::ExtraBold;
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn when a
    // new weight is not handled above.
    return QFont::Normal;
}

}  // namespace

QString uiFamily() {
    static const QString family = [] {
        const QString found =
            familyFromPackage(kUiFamily, kInterFolder, QStringLiteral("Inter-*.otf"));
        return found.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()
                               : found;
    }();
    return family;
}

QString monospacedFamily() {
    static const QString family = [] {
        const QString found =
            familyFromPackage(kMonoFamily, kMonoFolder, QStringLiteral("DejaVuSansMono*.ttf"));
        return found.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont).family()
                               : found;
    }();
    return family;
}

Spec spec(Token token) {
    namespace T = AppMetrics::TypeScale;
    // Covers the tokens of standard design; those with another design are written out in full
    // below.
    auto of = [](TypeToken t, bool digits = false) {
        return Spec{t.size, t.weight, Design::standard, digits};
    };
    switch (token) {
        case Token::display:
            return of(T::display);
        case Token::headline:
            return of(T::headline);
        case Token::sizeNumber:
            return {T::sizeNumber.size, T::sizeNumber.weight, Design::rounded, true};
        case Token::sizeNumberSmall:
            return {22, FontWeight::bold, Design::rounded, true};
        case Token::stat:
            return of(T::stat, true);
        case Token::heroTitle:
            return of(T::heroTitle);
        case Token::screenTitle:
            return of(T::screenTitle);
        case Token::cardTitle:
            return of(T::cardTitle);
        case Token::lead:
            return of(T::lead);
        case Token::body:
            return of(T::body);
        case Token::eyebrow:
            return of(T::eyebrow);
        case Token::caption:
            return of(T::caption);
        // Shares the caption's size but not its weight, so a change to the caption size reaches
        // paths as well.
        case Token::path:
            return {T::caption.size, FontWeight::regular, Design::monospaced, true};
    }
    return of(T::body);
}

QFont system(double size, FontWeight weight, Design design) {
    QFont font(design == Design::monospaced ? monospacedFamily() : uiFamily());
    // Pixel sizes are whole numbers of at least 1, since Qt rejects 0 and less: 12.5 becomes 13
    // and 0.3 becomes 1.
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(qtWeight(weight));
    if (design == Design::monospaced) {
        // The hint steers Qt to another fixed-pitch face if the named family cannot be matched.
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    }
    return font;
}

QFont withWeight(QFont font, FontWeight weight) {
    font.setWeight(qtWeight(weight));
    return font;
}

// The digits flag of the spec is not carried by the returned font, so code that draws text has to
// ask monospacedDigits for it separately.
QFont font(Token token) {
    Spec s = spec(token);
    return system(s.size, s.weight, s.design);
}

bool monospacedDigits(Token token) {
    return spec(token).monospacedDigits;
}

}  // namespace tovra::ui::AppFont
