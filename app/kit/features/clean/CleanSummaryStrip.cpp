// The Clean screen's summary strip: the headline figure of what a scan found with the share of
// each category and the disk after the clean, or the disk card before a scan.

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/kit/features/clean/CleanView.h"
#include "app/kit/features/clean/CleanViewParts.h"
#include "app/kit/features/clean/RollingFigure.h"
#include "app/kit/shared/L.h"
#include "app/ui/data/ShareBar.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using namespace clean_view;

// Three states come out of this: the disk card when idle, nothing after a finished or failed run,
// and the headline row while scanning, showing results or cleaning. Clearing both pointers along
// with the row makes the next scan build a new one instead of writing to the old.
void CleanView::rebuildSummary() {
    const Kind kind = store_.phase().kind;
    if (kind == Kind::done || kind == Kind::failed || kind == Kind::idle) {
        headline_ = nullptr;
        shareSlot_ = nullptr;
        replaceIn(summarySlot_, kind == Kind::idle ? buildDiskCard() : nullptr);
        return;
    }
    // The headline stays while the phase area does, so its figure counts up as sizes arrive.
    if (!headline_) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        QFont big = ui::AppFont::sizeNumber();
        big.setLetterSpacing(QFont::AbsoluteSpacing, -1.5);
        headline_ = new RollingFigure(big, P::textPrimary);
        auto* word = new ui::AppLabel(t("clean.foundWord"), big, P::textSecondary);
        h->addWidget(headline_, 0, Qt::AlignBottom);
        h->addWidget(word, 0, Qt::AlignBottom);
        h->addStretch(1);
        // Starts as an empty slot, so the share summary can be put in, replaced or removed later
        // without rebuilding the headline beside it.
        shareSlot_ = new QWidget;
        new QVBoxLayout(shareSlot_);
        shareSlot_->layout()->setContentsMargins(0, 0, 0, 0);
        h->addWidget(shareSlot_, 0, Qt::AlignBottom);
        replaceIn(summarySlot_, row);
    }
    headline_->setText(ui::SizeText::format(CSM::headlineBytes(store_)));
    // The figure and the word are separate widgets, so the accessible name joins them into one
    // phrase.
    headline_->setAccessibleName(headline_->text() + u' ' + t("clean.foundWord"));
    // While a scan runs the sizes still change, so the slot stays empty until it ends; a result
    // without groups leaves it empty too.
    replaceIn(shareSlot_,
              kind != Kind::scanning && !store_.groups().empty() ? buildShareSummary() : nullptr);
}

QWidget* CleanView::buildDiskCard() {
    auto* card = glassPanel(nullptr);
    card->setMaximumWidth(320);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(8);
    // Falls back to 0 when no reading of the free space is available, so the card still shows a
    // figure.
    const qint64 freeBytes =
        CSM::freeNow(volume_, store_.freeAfter(), store_.freeBytes()).value_or(0);
    auto* top = new QHBoxLayout;
    QFont semi = ui::AppFont::body();
    semi.setWeight(QFont::DemiBold);
    top->addWidget(
        new ui::AppLabel(volume_.name().value_or(t("smart.disk")), semi, P::textPrimary));
    top->addStretch(1);
    top->addWidget(
        new ui::AppLabel(L::format(QStringLiteral("smart.free"), ui::SizeText::format(freeBytes)),
                         ui::AppFont::body(), P::textSecondary));
    v->addLayout(top);
    // The share serves twice, for the tint and for the length of the one segment, which is
    // measured against a total of 1.0: a share of 0.6 fills 60% of the bar.
    const double share = CSM::usedShare(volume_.spaceNow());
    v->addWidget(
        new ui::ShareBar({{QStringLiteral("used"), CSM::usedTint(share), share, true}}, 8, 1.0));
    // lastClean may be unset, so it is tested before the call; the line is then made from no date.
    v->addWidget(new ui::AppLabel(
        CSM::lastCleanedLine(volume_.lastClean ? volume_.lastClean() : std::nullopt),
        ui::AppFont::caption(), P::textSecondary));
    // The card is at most 320 wide; the stretch after it takes up the rest of the row and keeps it
    // at the leading edge.
    auto* wrap = new QWidget;
    auto* h = new QHBoxLayout(wrap);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(card);
    h->addStretch(1);
    return wrap;
}

// Built anew from the current selection on each call, so it must be rebuilt after a tick for the
// bar and the percentage to follow.
QWidget* CleanView::buildShareSummary() {
    auto* box = new QWidget;
    box->setMaximumWidth(320);
    box->setMinimumWidth(220);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    QList<ui::ShareBar::Segment> segments;
    // Each segment carries the category's full size, with isOn as a separate flag, so switching a
    // category off changes the flag and not the size. Categories come largest first, and those
    // without groups are absent.
    for (Category c : store_.visibleCategories())
        segments.append({CleanStore::rawValue(c), CleanTree::presentation(c).tint,
                         static_cast<double>(store_.bytes(c, false)), store_.isOn(c)});
    const auto bar = CSM::diskAfterBar(volume_.spaceNow(), segments);
    v->addWidget(new ui::ShareBar(bar.segments, 10, bar.total));
    // Here only the selected bytes count, unlike in the segments: with 8 GB found and 3 GB
    // unticked, the percentage is worked out for 5 GB. The line is left out when no percentage can
    // be given.
    if (auto pct = CSM::diskAfterPercent(volume_.spaceNow(), store_.selectedBytes())) {
        auto* line = new ui::AppLabel(L::format(QStringLiteral("clean.diskAfter"), *pct),
                                      ui::AppFont::caption(), P::textSecondary);
        line->setAlignment(Qt::AlignRight);
        v->addWidget(line);
    }
    return box;
}
}  // namespace tovra::kit
