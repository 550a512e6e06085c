// The disk screen's bottom bar: the ticked paths with their size and the move to the Trash, the
// move's progress with its Stop, and what it moved.

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLocale>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

#include "app/kit/features/disk/DiskView.h"
#include "app/kit/features/disk/DiskViewParts.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using namespace disk_view;

namespace {

// Upper limit on the width the finished line claims; a longer text is elided at its right end.
constexpr int kDoneLineWidth = 560;  // points

}  // namespace

// Sums up what the bar shows in one string, so rebuildBar can tell whether anything visible
// changed. The phase number comes first, followed by the finished line and its count, or by the
// ticks and their size: three ticked items of 2 GB give the phase, then "3", then the size text.
// While a move runs the key is the phase alone, so the progress bar is not rebuilt during the run.
QString DiskView::barKey() const {
    const TrashPhase phase = store_.trashPhase();
    QString key = QString::number(int(phase));
    if (phase == TrashPhase::done || phase == TrashPhase::failed)
        key += T::doneLine(store_, home_) + QString::number(store_.trashedCount());
    else if (phase == TrashPhase::idle && store_.mode() == Mode::browse &&
             !store_.checkedNodes().empty())
        key += QString::number(store_.checkedNodes().size()) + T::moveSizeText(store_);
    return key;
}

void DiskView::rebuildBar() {
    const QString key = barKey();
    // An unchanged key keeps the present widgets, so a refresh does not destroy a button while it
    // is focused or pressed.
    if (key == barKey_)
        return;
    barKey_ = key;
    const TrashPhase phase = store_.trashPhase();
    // Stays null when the store is idle with nothing ticked, or ticked outside browse mode; the
    // bar is then hidden at the end.
    QWidget* bar = nullptr;
    if (phase == TrashPhase::done || phase == TrashPhase::failed) {
        auto* line =
            new ui::AppLabel(T::doneLine(store_, home_), ui::AppFont::body(), P::textPrimary);
        line->setAccessibleName(line->text());
        line->setObjectName(QStringLiteral("diskDoneLine"));
        line->setElide(Qt::ElideRight);
        // An eliding label asks for no width, and the bar fits its content: the line claims
        // its text's width, up to what a long list of names may take before it is shortened.
        line->setMinimumWidth(
            std::min(line->fontMetrics().horizontalAdvance(line->text()) + 1, kDoneLineWidth));
        QList<QWidget*> trailing;
        // With nothing moved, as after a complete failure, there is no button to the Trash.
        if (store_.trashedCount() >= 1) {
            auto* open =
                new ui::SecondaryButton(diskText("uninstall.openTrash"), ui::ButtonSize::large, [] {
                    // The user's own trash folder under the XDG data directory, usually
                    // ~/.local/share/Trash/files.
                    const QString trash =
                        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/Trash/files");
                    QDesktopServices::openUrl(QUrl::fromLocalFile(trash));
                });
            open->setAccessibleName(diskText("uninstall.openTrash"));
            trailing << open;
        }
        bar = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, line, trailing);
    } else if (phase == TrashPhase::trashing) {
        // The click just tells the store to stop; this bar stays until the phase, and with it the
        // key, changes.
        auto* stop = new ui::SecondaryButton(diskText("disk.stop"), ui::ButtonSize::large,
                                             [this] { store_.stopTrash(); });
        stop->setAccessibleName(diskText("disk.stop"));
        bar = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false,
                                      new ui::BarLoader(diskText("disk.trashing"), std::nullopt),
                                      {stop});
    } else if (const qint64 ticked = qint64(store_.checkedNodes().size());
               store_.mode() == Mode::browse && ticked > 0) {
        auto* leading = new QWidget;
        auto* h = new QHBoxLayout(leading);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        // Made once, so the summary and the button's title state the same size.
        const QString size = T::moveSizeText(store_);
        auto* summary = new ui::ActionBarSummary(
            L::format(QStringLiteral("disk.selected"), QLocale().toString(ticked)), {size});
        h->addWidget(summary);
        h->addWidget(plainButton(diskText("disk.clear"), ui::AppFont::caption(), P::textTertiary,
                                 [this] { store_.clearChecked(); }));
        const QString title = L::format(QStringLiteral("disk.moveSize"), size);
        // The click goes to setConfirm rather than to the store, so the question is asked by the
        // view and not by the button.
        auto* move = new ui::DangerButton(title, ui::ButtonSize::large, ui::AlreadyConfirmed{},
                                          [this] { setConfirm(true); });
        move->setAccessibleName(title);
        bar = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, leading, {move});
    }
    // A new phase gets a new slot, which is handed to the phase switch as its next page. Within a
    // phase the slot stays and its content alone is swapped: ticking a third item after two
    // changes the key but not the phase.
    if (shownBarPhase_ != phase) {
        shownBarPhase_ = phase;
        barSlot_ = slotWidget(nullptr);
        barPhase_->setPhase(static_cast<int>(phase), barSlot_);
    }
    // Comes after the slot is chosen, since barSlot_ may just have been replaced.
    diskReplaceIn(barSlot_, bar);
    barPhase_->setVisible(bar != nullptr);
}

}  // namespace tovra::kit
