#include "app/kit/shared/PlanScreenParts.h"

#include <QKeySequence>
#include <QLayout>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/CappedWidth.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using ui::operator""_sym;

namespace {

QString partsText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

QWidget* newPartsSlot() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    return w;
}

}  // namespace

PlanScreenParts::~PlanScreenParts() = default;

void PlanScreenParts::placeParts(const Places& places) {
    headerSlot_ = places.headerSlot;
    barArea_ = places.barArea;
    rescan_ = places.rescan;
    confirm_ = new ui::AppConfirmDialog(places.screen, ui::ConfirmDialogContent::empty(),
                                        [this] { confirmed(); });
    doneNotice_ = new DoneNotice(places.screen, places.startsDone);
    doneNotice_->keepAbove(places.barArea);  // the done banner rises above the bar, never over it
    auto* rescanKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), places.screen);
    QObject::connect(rescanKey, &QShortcut::activated, places.screen, [this] {
        if (showsRescan())
            scan();
    });
}

bool PlanScreenParts::isConfirming() const {
    return confirm_->isPresented();
}

QWidget* PlanScreenParts::confirmSheet() const {
    return confirm_->isPresented() ? confirm_->sheet() : nullptr;
}

void PlanScreenParts::cancelConfirm() {
    confirm_->setPresented(false);
}

QWidget* PlanScreenParts::footerBar() const {
    return barSlot_ && barSlot_->isVisible() && barSlot_->layout()->count() > 0
               ? barSlot_->layout()->itemAt(0)->widget()
               : nullptr;
}

// ---- header ----------------------------------------------------------------------------------

bool PlanScreenParts::takeHeaderKey(const QString& key) {
    if (key == headerKey_)
        return false;
    headerKey_ = key;
    return true;
}

void PlanScreenParts::showHeader(QWidget* header) {
    replaceIn(headerSlot_, header);
}

QWidget* PlanScreenParts::rescanPill() {
    auto* again =
        new ui::GlassPillButton(rescan_, "arrow.clockwise"_sym, false, [this] { scan(); });
    again->setAccessibleName(rescan_);
    return again;
}

// ---- bar -------------------------------------------------------------------------------------

bool PlanScreenParts::takeFooter(const QString& phase, const QString& details) {
    if (barSlot_ && phase == barPhase_ && details == barDetails_)
        return false;
    barDetails_ = details;
    if (!barSlot_ || phase != barPhase_) {
        barPhase_ = phase;
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        barSlot_ = newPartsSlot();
        column->addWidget(barSlot_);
        barArea_->setPhase(phase, holder);
    }
    return true;
}

void PlanScreenParts::clearFooter() {
    replaceIn(barSlot_, nullptr);
}

void PlanScreenParts::showFooter(QWidget* leading, QList<QWidget*> trailing) {
    replaceIn(barSlot_,
              new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, leading, trailing));
}

void PlanScreenParts::showIdleFooter(ui::AppLabel* line) {
    line->setAccessibleName(line->text());
    auto* scanButton = new ui::ConfirmButton(partsText("smart.scan"), false, ui::ButtonSize::large,
                                             [this] { scan(); });
    scanButton->setAccessibleName(partsText("smart.scan"));
    scanButton->setShortcut(QKeySequence(Qt::Key_Return));
    showFooter(line, {scanButton});
}

void PlanScreenParts::showScanningFooter(const QString& label) {
    auto* loader = new ui::BarLoader(label, std::nullopt);
    auto* stopButton =
        new ui::SecondaryButton(partsText("smart.stop"), ui::ButtonSize::large, [this] { stop(); });
    stopButton->setAccessibleName(partsText("smart.stop"));
    stopButton->setShortcut(QKeySequence(Qt::Key_Escape));
    showFooter(loader, {stopButton});
}

void PlanScreenParts::showRunningFooter(const QString& label, double progress) {
    auto* loader = new ui::BarLoader(label, progress);
    loader->setAccessibleName(label);
    showFooter(loader, {});
}

void PlanScreenParts::showResultsFooter(const QString& count, const QStringList& lines,
                                        QList<QWidget*> buttons) {
    auto* summary = new ui::ActionBarSummary(count, lines);
    summary->setAccessibleName(count);
    showFooter(summary, std::move(buttons));
}

QWidget* PlanScreenParts::deleteButton(const QString& title, bool enabled,
                                       std::function<void()> ask) {
    auto* del =
        new ui::DangerButton(title, ui::ButtonSize::large, ui::AlreadyConfirmed{}, std::move(ask));
    del->setAccessibleName(title);
    del->setEnabled(enabled);
    del->setShortcut(QKeySequence(Qt::Key_Return));
    return del;
}

// ---- confirmation and done -------------------------------------------------------------------

void PlanScreenParts::askToConfirm(const ui::ConfirmDialogContent& content) {
    confirm_->setContent(content);
    confirm_->setPresented(true);
}

QWidget* PlanScreenParts::doneSummary(DoneParts parts) {
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    if (parts.top)
        v->addWidget(parts.top, 0, parts.topAlignment);
    if (parts.note) {
        auto* note =
            new ui::AppLabel(*parts.note, ui::AppFont::caption(), ui::AppPalette::textSecondary);
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignHCenter);
        v->addWidget(new ui::CappedWidth(note, ui::StageLayout::noteWidth));
    }
    if (parts.stoppedLine) {
        auto* notice = new ui::NoticeBox(*parts.stoppedLine, ui::NoticeBox::Kind::warning);
        notice->setAccessibleName(*parts.stoppedLine);
        v->addWidget(new ui::CappedWidth(notice, ui::StageLayout::noteWidth));
    }
    if (parts.belowStopped)
        v->addWidget(parts.belowStopped, 0, parts.topAlignment);
    if (parts.leftPanel) {
        v->addWidget(new ui::CappedWidth(parts.leftPanel, ui::StageLayout::noteWidth));
    } else if (!parts.left.isEmpty()) {
        auto* card = new SkippedCard(parts.leftTitle, parts.left, std::move(parts.shortPath),
                                     parts.skipNote);
        v->addWidget(new ui::CappedWidth(card, ui::StageLayout::noteWidth));
    }
    if (parts.belowLeft)
        v->addWidget(parts.belowLeft, 0, parts.topAlignment);
    auto* done = new ui::SecondaryButton(partsText("smart.doneButton"), ui::ButtonSize::large,
                                         [this] { dismissDone(); });
    done->setAccessibleName(partsText("smart.doneButton"));
    done->setShortcut(QKeySequence(Qt::Key_Return));
    parts.actions << done;
    if (parts.headline)
        return ui::DoneSummary::headlineForm(
            *parts.headline,
            parts.detail.isEmpty() ? std::nullopt : std::optional<QString>(parts.detail), content,
            parts.actions, nullptr, parts.checked);
    return ui::DoneSummary::valueForm(parts.value, parts.word, parts.detail, content,
                                      parts.actions);
}

void PlanScreenParts::replaceIn(QWidget* slot, QWidget* widget) {
    auto* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Gone at once for the user and for assistive technologies, deleted after the
            // event that replaced it has been handled.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (widget) {
        layout->addWidget(widget);
        widget->show();
    }
    slot->setVisible(widget != nullptr);
}

}  // namespace tovra::kit
