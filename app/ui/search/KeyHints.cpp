/*
 * Draws key labels as small caps, lines them up with their meanings, and draws a query chip with a
 * remove button. KeyHintBar builds one entry per hint from a KeyCap and a label, while
 * QueryChipToken stands alone and reports a click through its callback. Fixed size policies
 * throughout make layouts keep to the size hints, so text is not squeezed.
 */
#include "app/ui/search/KeyHints.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QtMath>

#include "app/ui/controls/SymbolButton.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {

KeyCap::KeyCap(const QString& keys, QWidget* parent) : QWidget(parent), keys_(keys) {
    // Set on the widget itself because sizeHint() measures with font() and the painter in
    // paintEvent() starts with that same font; the two must agree for the label to fit.
    setFont(AppFont::withWeight(AppFont::caption(), FontWeight::semibold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(keys);
}

void KeyCap::setKeys(const QString& keys) {
    keys_ = keys;
    setAccessibleName(keys);
    // A new label can change the size hint, so the layout is told to ask again; update() repaints
    // even when the size stays the same.
    updateGeometry();
    update();
}

QSize KeyCap::sizeHint() const {
    const QFontMetricsF m(font());
    // Widths are rounded up before 10 is added for the sides: a label 20.3 wide gives 31, and one
    // 6.2 wide gives 17, which the minimum raises to 18.
    return {qMax(18, qCeil(m.horizontalAdvance(keys_)) + 10), qMax(16, qCeil(m.height()))};
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.fillPath(AppShape::roundedRect(box, 4), AppPalette::bgSubtle.resolve(this));
    painter.setPen(QPen(AppPalette::strokeHairline.resolve(this), 1));
    painter.drawPath(AppShape::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3.5));
    painter.setPen(AppPalette::textSecondary.resolve(this));
    painter.drawText(box, Qt::AlignCenter, keys_);
}

KeyHintBar::KeyHintBar(const std::vector<KeyHint>& hints, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    for (const KeyHint& hint : hints) {
        auto* entry = new QWidget(this);
        auto* line = new QHBoxLayout(entry);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        line->addWidget(new KeyCap(hint.keys, entry));
        auto* title = new AppLabel(hint.title, AppFont::caption(), AppPalette::textTertiary, entry);
        title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        line->addWidget(title);
        entry->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        AppAccessibility::describe(entry, QAccessible::StaticText, QString());
        // Cap and title are joined under one name, so "⌘K" and "Open" are read as "⌘K Open".
        entry->setAccessibleName(hint.keys + QLatin1Char(' ') + hint.title);
        row->addWidget(entry);
        // The list only refers to the entries; the bar owns them as their Qt parent.
        entries_.push_back(entry);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QueryChipToken::QueryChipToken(const QueryChip& chip, const QString& removeLabel,
                               std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 6, 3);
    row->setSpacing(3);
    auto* title =
        new AppLabel(chip.title, AppFont::withWeight(AppFont::caption(), FontWeight::medium),
                     AppPalette::textPrimary, this);
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(title);
    auto* remove = new SymbolButton("xmark"_sym, 8, AppPalette::textTertiary, this);
    remove->setAccessibleName(removeLabel);
    // The lambda keeps its own copy of the callback, and an empty one makes the click do nothing.
    // No argument is passed, so the caller's function must itself know which chip it stands for.
    QObject::connect(remove, &QAbstractButton::clicked, this, [onRemove] {
        if (onRemove) {
            onRemove();
        }
    });
    row->addWidget(remove);
    remove_ = remove;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QueryChipToken::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.fillPath(AppShape::capsule(box), AppPalette::bgCard.resolve(this));
    painter.setPen(QPen(AppPalette::strokeHairline.resolve(this), 1));
    // The half-unit inset keeps the whole width of the outline inside the widget.
    painter.drawPath(AppShape::capsule(box.adjusted(0.5, 0.5, -0.5, -0.5)));
}

}  // namespace tovra::ui
