/*
 * Turns the model's summary into a few lines of text and shows them beside a scan button. The
 * model's change signal leads to refresh, which builds the complete set of texts, compares it with
 * the set on screen and writes to the labels only when something differs. A change that would add
 * or remove a line first has to pass the layout gate. Both buttons only hand a fixed link to the
 * openApp callback.
 */
#include "app/kit/features/menubar/MenuScanCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <array>

#include "app/kit/features/menubar/MenuBarModel.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

QString MenuScanCard::relativeDate(const QDateTime& at, const QDateTime& now) {
    // Positive when the moment lies in the past; a future one gives a negative number and so falls
    // under the limit below.
    const qint64 seconds = at.secsTo(now);
    // A moment under a minute away, or one ahead of this clock (set back since), is now.
    if (seconds < 60)
        return L::text(QStringLiteral("relative.now"));
    // The largest unit that fits, as the age texts choose it; exactly one of it reads by name.
    const qint64 days = seconds / 86'400;
    // Must stay ordered from the largest span down, because the first one that fits decides. Ten
    // days skip 365 and 30, then 10 / 7 is 1, so they read as last week; twenty days give 2 there
    // and go to StaleCopy::ago instead. Days are whole spans of 24 hours, not calendar days: 47
    // hours count as yesterday, 23 hours do not.
    const std::pair<qint64, const char*> units[] = {{365, "relative.lastYear"},
                                                    {30, "relative.lastMonth"},
                                                    {7, "relative.lastWeek"},
                                                    {1, "relative.yesterday"}};
    for (const auto& [span, name] : units) {
        if (days >= span)
            return days / span == 1 ? L::text(QString::fromLatin1(name))
                                    : StaleCopy::ago(double(seconds));
    }
    // Reached only under one full day, when no span in the table fits.
    return StaleCopy::ago(double(seconds));
}

// Depends only on its arguments, with the time passed in, so two results can be compared to see
// whether the card must change. The relative dates make the result vary with `now` even while the
// stored entries stay the same.
MenuScanCard::Texts MenuScanCard::texts(const std::optional<MenuSummary::Entry>& lastScan,
                                        const std::optional<MenuSummary::Entry>& lastClean,
                                        std::optional<int> updatesCount, const QDateTime& now) {
    Texts t;
    if (lastScan) {
        t.headline =
            L::format(QStringLiteral("menu.couldGo"), ui::SizeText::format(lastScan->bytes));
        t.scanAt = L::format(QStringLiteral("menu.lastScanAt"), relativeDate(lastScan->at, now));
    } else {
        t.headline = L::text(QStringLiteral("menu.scanPrompt"));
    }
    if (lastClean)
        t.clean =
            L::format(QStringLiteral("menu.lastClean"), ui::SizeText::format(lastClean->bytes),
                      relativeDate(lastClean->at, now));
    if (updatesCount)
        t.updates = L::format(QStringLiteral("updates.smartCard %lld"), *updatesCount) +
                    QStringLiteral(" \u2192");
    return t;
}

const QUrl& MenuScanCard::smartScanLink() {
    static const QUrl link(QStringLiteral("tovra://scan/smartScan"));
    return link;
}

const QUrl& MenuScanCard::updaterLink() {
    static const QUrl link(QStringLiteral("tovra://screen/updater"));
    return link;
}

// The model and the clock are kept as references, so both must outlive the card. openApp must hold
// a callable, since the buttons invoke it without checking.
MenuScanCard::MenuScanCard(MenuBarModel& model, const Clock& clock,
                           std::function<void(const QUrl&)> openApp, QWidget* parent)
    : QWidget(parent),
      model_(model),
      clock_(clock),
      openApp_(std::move(openApp)),
      column_(new QVBoxLayout),
      scan_(new ui::ConfirmButton(L::text(QStringLiteral("menu.smartScan")), false,
                                  ui::ButtonSize::regular, [this] { openApp_(smartScanLink()); })) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    column_->setSpacing(2);
    column_->setContentsMargins(0, 0, 0, 0);
    // The texts take what the button leaves.
    row->addLayout(column_, 1);
    row->addWidget(scan_, 0, Qt::AlignVCenter);
    scan_->setAccessibleName(scan_->text());
    // Each line wraps to the width the button leaves, so that no word of it is cut.
    auto line = [&](const QFont& font, ui::ColorPair color) {
        auto* label = new ui::AppLabel(QString(), font, color);
        label->setWordWrap(true);
        column_->addWidget(label);
        return label;
    };
    // The lines are made once; a new summary changes their words and which of them show.
    headline_ =
        line(ui::AppFont::system(13, ui::FontWeight::semibold), ui::AppPalette::textPrimary);
    scanAt_ = line(ui::AppFont::caption(), ui::AppPalette::textSecondary);
    clean_ = line(ui::AppFont::caption(), ui::AppPalette::textSecondary);
    // The label sits on the button's face, so hiding the button hides the text with it.
    auto* button = new ui::PlainButton(Qt::Horizontal, [this] { openApp_(updaterLink()); });
    updatesText_ =
        new ui::AppLabel(QString(), ui::AppFont::caption(), ui::AppPalette::textSecondary);
    button->addToFace(updatesText_);
    button->setCursor(Qt::PointingHandCursor);
    column_->addWidget(button, 0, Qt::AlignLeft);
    updates_ = button;
    // Connected and called only now, because refresh writes to every label made above. No gate can
    // be set yet at this point, so the first fill is never held back.
    connect(&model_, &MenuBarModel::changed, this, &MenuScanCard::refresh);
    refresh();
}

void MenuScanCard::setLayoutGate(std::function<bool()> mayMove) {
    mayMove_ = std::move(mayMove);
}

// Works out the new texts, then decides whether they only change words or also change which lines
// show. Only the second kind asks the gate: "1 hour ago" becoming "2 hours ago" passes straight
// through, while an updates line appearing has to wait for permission.
void MenuScanCard::refresh() {
    Texts next = texts(model_.couldGo(), model_.lastClean(), model_.updatesCount(), clock_.now());
    const auto lines = [](const Texts& t) {
        return std::array<bool, 3>{t.scanAt.has_value(), t.clean.has_value(),
                                   t.updates.has_value()};
    };
    if (next == shown_ && initialised_)
        return;
    const bool moves = !initialised_ || lines(next) != lines(shown_);
    // Leaves shown_ untouched, so the next refresh still compares against what is on screen and
    // tries the whole change again. New words for lines already showing are held back along with
    // it.
    if (moves && mayMove_ && !mayMove_())
        return;  // asked again once the pointer lets go
    initialised_ = true;
    shown_ = std::move(next);
    headline_->setText(shown_.headline);
    scanAt_->setText(shown_.scanAt.value_or(QString()));
    clean_->setText(shown_.clean.value_or(QString()));
    updatesText_->setText(shown_.updates.value_or(QString()));
    updates_->setAccessibleName(shown_.updates.value_or(QString()));
    // Skipped when the same lines stay, so a change of words alone does not touch visibility.
    if (moves) {
        scanAt_->setVisible(shown_.scanAt.has_value());
        clean_->setVisible(shown_.clean.has_value());
        updates_->setVisible(shown_.updates.has_value());
    }
}

void MenuScanCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Resolved on each paint rather than stored, so a repaint takes the colour that applies to the
    // widget then.
    QColor fill = ui::AppPalette::textPrimary.resolve(this);
    fill.setAlphaF(0.05);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(shape, fill);
}

}  // namespace tovra::kit
