/*
 * Builds two kinds of list row, one for usage and one for findings, that can take new figures
 * without being rebuilt. Usage rows compare new content with what their labels and chips already
 * hold and replace what differs. Finding rows use a self-painted text line whose changes need no
 * new layout, and refuse an update that would change their structure. Both rebuild their spoken
 * name from the same parts they show. A gallery at the end stacks samples of each.
 */
#include "app/ui/charts/SignalRows.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/charts/ChartMath.h"
#include "app/ui/charts/MetricCard.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {

// A label asks its whole panel for a new layout with every new text, and a verdict whose figure
// moves (a runaway at 180 %, then 190 %) has new wording every reading. This line is one line
// of its font's height at any width it is given, so new wording only redraws it.
class AlertRowLine : public QWidget {
  public:
    AlertRowLine(const QString& text, const QFont& font, ColorPair color, Qt::TextElideMode elide)
        : color_(color), elide_(elide) {
        setFont(font);
        // Ignored lets the layout give the line any width without regard to its text, while Fixed
        // holds it to the height in sizeHint(). Together they are why setText() can skip
        // updateGeometry().
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        AppAccessibility::describe(this, QAccessible::StaticText, QString());
        text_ = text;
        setAccessibleName(text_);
    }
    const QString& text() const { return text_; }
    void setText(const QString& text) {
        if (text == text_)
            return;
        text_ = text;
        setAccessibleName(text_);
        // Only a repaint: the height comes from the font alone, so no text can change it.
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        // Rounded up with a pixel to spare, so that a line given exactly this width is not elided
        // through rounding.
        return {static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 1,
                static_cast<int>(std::ceil(fm.height()))};
    }
    // Zero width lets the line shrink below its text; paintEvent() then cuts it.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(color_.resolve(this));
        p.setFont(font());
        const QFontMetricsF fm(font());
        p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fm.elidedText(text_, elide_, width()));
    }

  private:
    QString text_;
    ColorPair color_;
    Qt::TextElideMode elide_;
};

namespace {

class BadgeView : public QWidget {
  public:
    // The fixed 24 by 24 is also the 24 used to centre the symbol in paintEvent().
    explicit BadgeView(AlertRow::Badge badge) : badge_(std::move(badge)) { setFixedSize(24, 24); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor circle = badge_.circleColor.resolve(this);
        // Scales the colour's own alpha instead of replacing it: an opaque colour ends at 0.18, a
        // half-transparent one at 0.09.
        circle.setAlphaF(circle.alphaF() * 0.18f);
        p.setPen(Qt::NoPen);
        p.setBrush(circle);
        p.drawEllipse(QRectF(rect()));
        const double side = AppSymbols::sideForPointSize(11);
        AppSymbols::paint(p, QRectF((24 - side) / 2, (24 - side) / 2, side, side), badge_.symbol,
                          badge_.symbolColor.resolve(this));
    }

  private:
    AlertRow::Badge badge_;
};

}  // namespace

// Creates the parts, then ends in setContent() so the spoken name is put together in one place.
// Most of that call finds nothing to change, because the parts were just made from the same
// values.
UsageRow::UsageRow(const QString& title, std::vector<Chip> chips, std::optional<QString> detail,
                   const QString& value, double fraction, MeterLevel level, double valueWidth,
                   double detailWidth, QWidget* parent)
    : QWidget(parent), fraction_(ChartMath::clampFraction(fraction)), level_(level) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    line_ = new QHBoxLayout;
    line_->setSpacing(8);
    title_ = new AppLabel(title, AppFont::body(), AppPalette::textPrimary);
    title_->setElide(Qt::ElideMiddle);
    // As wide as the title needs, narrower (cut in the middle) when the chips need the room.
    title_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    title_->setMinimumWidth(24);
    line_->addWidget(title_);
    // The stretch takes the spare width, keeping title and chips together on the left. It must be
    // in place before setChips(), which counts positions from the title.
    line_->addStretch(1);
    setChips(chips);
    left->addLayout(line_);
    bar_ = new MeterBar(fraction_, Meter::tint(level));
    left->addWidget(bar_);
    row->addLayout(left, 1);
    detail_ =
        new AppLabel(detail.value_or(QString()), AppFont::caption(), AppPalette::textSecondary);
    detail_->setTabularDigits(true);
    detail_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Both columns take their width from the caller, rounded up, and setContent() does not alter
    // it. Rows line up only if they are given the same widths, and a row without a detail keeps
    // the column blank.
    detail_->setFixedWidth(static_cast<int>(std::ceil(detailWidth)));
    row->addWidget(detail_);
    value_ = new AppLabel(value, AppFont::withWeight(AppFont::body(), FontWeight::semibold),
                          Meter::text(level));
    value_->setTabularDigits(true);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_->setFixedWidth(static_cast<int>(std::ceil(valueWidth)));
    row->addWidget(value_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Needs every child widget to exist, so it has to stay last.
    setContent(title, chips, detail, value, fraction, level);
}

// Any difference in the list rebuilds all the chips; an equal list leaves the widgets alone. The
// caller's list is copied, to be compared with the next one.
void UsageRow::setChips(const std::vector<Chip>& chips) {
    if (chips == chips_ && chipViews_.size() == chips.size())
        return;
    chips_ = chips;
    for (QWidget* w : chipViews_)
        delete w;
    chipViews_.clear();
    for (const Chip& chip : chips) {
        auto* view = new StatusChip(chip.text, chip.kind, chip.systemImage.value_or(QString()),
                                    StatusChip::Style::tinted);
        // After the title and the chips before it, ahead of the stretch.
        line_->insertWidget(static_cast<int>(chipViews_.size()) + 1, view);
        chipViews_.push_back(view);
    }
}

// Can be called for every reading. The label texts are compared first because a label asks for a
// new layout when its text is set.
void UsageRow::setContent(const QString& title, const std::vector<Chip>& chips,
                          const std::optional<QString>& detail, const QString& value,
                          double fraction, MeterLevel level) {
    if (title_->text() != title)
        title_->setText(title);
    setChips(chips);
    // Clamped here as in the constructor, so fraction() and the bar agree on the same value.
    fraction_ = ChartMath::clampFraction(fraction);
    bar_->setFraction(fraction_);
    bar_->setTint(Meter::tint(level));
    if (detail_->text() != detail.value_or(QString()))
        detail_->setText(detail.value_or(QString()));
    if (value_->text() != value)
        value_->setText(value);
    // level_ holds the level the value's colour was last set for, so it must be updated together
    // with that colour.
    if (level != level_) {
        level_ = level;
        value_->setColor(Meter::text(level));
    }
    // With a detail this reads "indexer, 1.2 GB, 90%"; without one the part is left out, as in
    // "Terminal, 3%".
    QString spoken = title;
    if (detail) {
        spoken += QStringLiteral(", ") + *detail;
    }
    spoken += QStringLiteral(", ") + value;
    if (accessibleName() != spoken)
        setAccessibleName(spoken);
}

AlertRow::Badge AlertRow::badge(MeterLevel level) {
    switch (level) {
        case MeterLevel::high:
            return {"exclamationmark"_sym, AppPalette::textPrimary, AppPalette::accentWarning};
        case MeterLevel::critical:
            return {"exclamationmark"_sym, AppPalette::accentDangerDeep, AppPalette::accentDanger};
        case MeterLevel::fine:
            // Leaves the switch for the check mark below, which also covers a value outside the
            // named levels, so the function returns a badge in every case.
            break;
    }
    return {"checkmark"_sym, AppPalette::textSecondary, AppPalette::chart4};
}

// The level is used for the badge and not kept, and setTexts() takes none, so a finding whose
// level changes needs a new row.
AlertRow::AlertRow(const QString& title, std::optional<QString> detail, MeterLevel level,
                   std::optional<QString> actionTitle, std::function<void()> action,
                   QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new BadgeView(badge(level)), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new AlertRowLine(title, AppFont::withWeight(AppFont::body(), FontWeight::semibold),
                              AppPalette::textPrimary, Qt::ElideMiddle);
    texts->addWidget(title_);
    QString spoken = title;
    // An empty detail counts as none. detail_ then stays null, and showsDetail_ is what setTexts()
    // checks before it uses the pointer.
    showsDetail_ = detail.has_value() && !detail->isEmpty();
    if (showsDetail_) {
        detail_ = new AlertRowLine(*detail, AppFont::caption(), AppPalette::textSecondary,
                                   Qt::ElideRight);
        texts->addWidget(detail_);
        spoken += QStringLiteral(", ") + *detail;
    }
    row->addLayout(texts, 1);
    // A chip needs both a title and something to call; with only one of them the row has no chip.
    // The test comes before the action is moved into the chip.
    showsAction_ = actionTitle.has_value() && static_cast<bool>(action);
    if (showsAction_) {
        row->addSpacing(8);
        row->addWidget(new ShortcutChip(*actionTitle, std::move(action)), 0, Qt::AlignVCenter);
        spoken += QStringLiteral(", ") + *actionTitle;
        // Kept because setTexts() has to put the whole spoken name together again, and the chip's
        // wording is part of it.
        actionTitle_ = *actionTitle;
    }
    setMinimumHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(spoken);
}

bool AlertRow::setTexts(const QString& title, const std::optional<QString>& detail) {
    const bool withDetail = detail.has_value() && !detail->isEmpty();
    // Decided before anything is touched, so a false leaves the old wording complete and the
    // caller can build a new row. An empty string and no detail are the same here: a row without a
    // detail accepts either.
    if (withDetail != showsDetail_)
        return false;
    if (title_->text() != title)
        title_->setText(title);
    QString spoken = title;
    if (withDetail) {
        // detail_ exists here, since withDetail equals showsDetail_ past the check above.
        if (detail_->text() != *detail)
            detail_->setText(*detail);
        spoken += QStringLiteral(", ") + *detail;
    }
    if (showsAction_)
        spoken += QStringLiteral(", ") + actionTitle_;
    // Compared first, so an update with the same wording does not set the name again.
    if (accessibleName() != spoken)
        setAccessibleName(spoken);
    return true;
}

SignalRowsGallery::SignalRowsGallery(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    auto* alerts = new QVBoxLayout;
    alerts->setSpacing(4);
    alerts->addWidget(new AlertRow("A background process is using a lot of processor time",
                                   QStringLiteral("indexer has used 96% for 12 minutes"),
                                   MeterLevel::critical, QStringLiteral("Show"), [] {}));
    alerts->addWidget(new AlertRow("Memory pressure is high",
                                   QStringLiteral("Close apps you are not using"), MeterLevel::high,
                                   std::nullopt, nullptr));
    alerts->addWidget(new AlertRow("Disk health looks good",
                                   QStringLiteral("No errors reported by the drive"),
                                   MeterLevel::fine, std::nullopt, nullptr));
    column->addLayout(alerts);
    auto* usage = new QVBoxLayout;
    usage->setSpacing(4);
    // All three samples pass 56 and 84, which is what puts their values and details in common
    // columns, including the last one without a detail.
    usage->addWidget(new UsageRow("indexer", {{"Background", StatusChip::Kind::warning, {}}},
                                  QStringLiteral("1.2 GB"), "90%", 0.9, MeterLevel::critical, 56,
                                  84));
    usage->addWidget(
        new UsageRow("Files", {}, QStringLiteral("310 MB"), "30%", 0.3, MeterLevel::fine, 56, 84));
    usage->addWidget(
        new UsageRow("Terminal", {}, std::nullopt, "3%", 0.03, MeterLevel::fine, 56, 84));
    column->addLayout(usage);
    setFixedWidth(520);
}

void SignalRowsGallery::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
}

}  // namespace tovra::ui
