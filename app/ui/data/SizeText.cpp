/*
 * Turns a signed byte count into a short size in decimal units and shows it in a child label. The
 * static functions keep no state: labelText chooses between the caller's text and a formatted
 * size, format picks the unit, and a helper rounds and trims the digits. The widget stores its
 * inputs, and both construction and setValue end in refresh, which derives the text, colour and
 * accessible name from them again.
 */
#include "app/ui/data/SizeText.h"

#include <QHBoxLayout>
#include <QLocale>
#include <cmath>

#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

QFont styleFont(SizeText::Style style) {
    switch (style) {
        case SizeText::Style::large:
            return AppFont::sizeNumber();
        case SizeText::Style::medium:
            return AppFont::sizeNumberSmall();
        case SizeText::Style::small:
            return AppFont::body();
    }
    return AppFont::body();
}

QString number(const QLocale& locale, double value, int decimals) {
    QString text = locale.toString(value, 'f', decimals);
    if (decimals > 0) {
        const QChar point = locale.decimalPoint().at(0);
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(point)) {
            text.chop(1);
        }
    }
    return text;
}

}  // namespace

QString SizeText::format(std::int64_t bytes) {
    return format(bytes, QLocale());
}

QString SizeText::format(std::int64_t bytes, const QLocale& locale) {
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int kDecimals[] = {0, 1, 2, 2, 2, 2};
    const bool negative = bytes < 0;
    // Magnitude as a double: exact enough for display, and safe for INT64_MIN.
    const double magnitude = std::fabs(static_cast<double>(bytes));
    QString text;
    if (magnitude < 1000) {
        // Below a kilobyte the unit stays KB; a non-empty count never reads as "0 KB".
        text = QStringLiteral("%1 KB").arg(magnitude == 0 ? 0 : 1);
    } else if (negative) {
        // Counts below 1,000, negative ones included, are shown in kilobytes only.
        text = number(locale, std::round(magnitude / 1000.0), 0) + QStringLiteral(" KB");
    } else {
        int unit = 0;
        double value = magnitude / 1000.0;
        // The test uses the value as it will be rounded, not the raw one. 999,600 bytes are 999.6
        // KB, which would round to 1000, so the loop moves on and the text is "1 MB". Stopping at
        // index 5 keeps `unit` inside both arrays; the largest 64-bit count is about 9.2 EB.
        while (unit < 5) {
            const double scale = std::pow(10.0, kDecimals[unit]);
            if (std::round(value * scale) / scale < 1000.0) {
                break;
            }
            value /= 1000.0;
            ++unit;
        }
        text =
            number(locale, value, kDecimals[unit]) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
    }
    // Everything above works on the magnitude, so the sign is put back here: -500 gives "-1 KB".
    return negative ? QLatin1Char('-') + text : text;
}

QString SizeText::labelText(std::optional<std::int64_t> bytes, bool known, bool partial,
                            const QString& unknownText) {
    // Both conditions are needed: a size flagged as known but without a count still gets the
    // caller's text, and "+" is only ever added to a formatted size.
    if (known && bytes) {
        return format(*bytes) + (partial ? QStringLiteral("+") : QString());
    }
    return unknownText;
}

SizeText::SizeText(std::optional<std::int64_t> bytes, bool known, bool partial, Style style,
                   const QString& unknownText, QWidget* parent)
    : QWidget(parent),
      bytes_(bytes),
      known_(known),
      partial_(partial),
      style_(style),
      unknownText_(unknownText),
      label_(new AppLabel(QString(), styleFont(style), AppPalette::textPrimary, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    label_->setTabularDigits(true);
    refresh();
}

void SizeText::setValue(std::optional<std::int64_t> bytes, bool known, bool partial) {
    bytes_ = bytes;
    known_ = known;
    partial_ = partial;
    refresh();
}

QString SizeText::shownText() const {
    return label_->text();
}

QSize SizeText::sizeHint() const {
    return label_->sizeHint();
}

void SizeText::refresh() {
    const QString text = labelText(bytes_, known_, partial_, unknownText_);
    label_->setText(text);
    label_->setColor(known_ ? AppPalette::textPrimary : AppPalette::textTertiary);
    setAccessibleName(text);
    // The size hint comes from the label, so new text can change the width and the parent layout
    // has to be told.
    updateGeometry();
}

}  // namespace tovra::ui
