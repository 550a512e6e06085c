// The Clean screen after a clean: what it freed, the disk now, a clean that stopped part way and
// the paths left in place.

#include <QHBoxLayout>
#include <QKeySequence>
#include <QVBoxLayout>

#include "app/kit/features/clean/CleanView.h"
#include "app/kit/features/clean/CleanViewParts.h"
#include "app/kit/features/clean/PartialCleanNotice.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/data/ShareBar.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using namespace clean_view;

// Builds the summary from the store's outcome and a fresh reading of the volume. The disk block,
// the notice and the list of skipped paths each appear only when there is something to tell; the
// freed figure and the closing button are there every time.
QWidget* CleanView::buildDone() {
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    // With no reading, or a total of zero, doneDisk() gives nothing and the whole block is left
    // out rather than showing a bar with no scale.
    if (auto disk = CSM::doneDisk(volume_.spaceNow())) {
        auto* block = new QWidget;
        auto* b = new QVBoxLayout(block);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(8);
        const auto freed = P::accentConfirm.opacity(0.45);
        // The disk is read after the clean, so the freed bytes are no longer in the used part and
        // are drawn as a segment of their own. With a span of 500, 300 used and 50 freed, the
        // segments are 300 and 50 parts of 500.
        b->addWidget(new ui::ShareBar(
            {{QStringLiteral("used"), disk->full ? P::accentDanger : P::accentConfirm,
              static_cast<double>(disk->used), true},
             {QStringLiteral("freed"), freed, static_cast<double>(store_.freedBytes()), true}},
            8, static_cast<double>(disk->span)));
        auto* line = new QHBoxLayout;
        line->addWidget(new ui::AppLabel(volume_.name().value_or(t("smart.disk")),
                                         ui::AppFont::body(), P::textSecondary));
        line->addStretch(1);
        QFont semi = ui::AppFont::body();
        semi.setWeight(QFont::DemiBold);
        line->addWidget(new ui::AppLabel(
            L::format(QStringLiteral("smart.free"), ui::SizeText::format(disk->free)), semi,
            P::textPrimary));
        line->addWidget(new ui::AppLabel(
            L::format(QStringLiteral("clean.ofTotal"), ui::SizeText::format(disk->total)),
            ui::AppFont::body(), P::textSecondary));
        b->addLayout(line);
        if (disk->full)
            b->addWidget(new ui::NoticeBox(t("clean.stillFull"), ui::NoticeBox::Kind::warning));
        v->addWidget(block);
    }
    if (const auto& outcome = store_.cleanOutcome()) {
        PartialCleanNotice notice;
        // The reason crosses from the store's enum to the notice's by its raw value, so both sides
        // must keep the same raw values.
        notice.reason = *PartialCleanNotice::reasonFromRaw(CleanStore::rawValue(outcome->reason));
        // The outcome holds section ids, which are turned into titles here for reading.
        for (const auto& id : outcome->finishedSections)
            notice.finished << CleanTree::sectionTitle(store_, id);
        for (const auto& id : outcome->unfinishedSections)
            notice.unfinished << CleanTree::sectionTitle(store_, id);
        v->addWidget(
            new ui::NoticeBox(notice.text(), notice.kind() == PartialCleanNotice::Kind::info
                                                 ? ui::NoticeBox::Kind::info
                                                 : ui::NoticeBox::Kind::warning));
    }
    if (!store_.skipped().empty()) {
        QList<SkippedEntry> entries;
        // A missing detail stays missing instead of becoming an empty string, so the card can tell
        // the two apart.
        for (const auto& s : store_.skipped())
            entries.append(
                {QString::fromStdString(s.path), QString::fromStdString(s.reason),
                 s.detail ? std::optional(QString::fromStdString(*s.detail)) : std::nullopt});
        v->addWidget(new SkippedCard(
            L::format(QStringLiteral("clean.leftInPlace %lld"), qint64(store_.skipped().size())),
            entries, [](const QString& p) { return abbreviateHomePath(p); }, std::nullopt));
    }
    QList<QWidget*> actions;
    // Without a history callback the button is left out, so there is never one that does nothing.
    if (onHistory_)
        actions << new ui::SecondaryButton(t("history.view"), ui::ButtonSize::large, onHistory_);
    auto* done = new ui::SecondaryButton(t("smart.doneButton"), ui::ButtonSize::large,
                                         [this] { store_.dismissDone(); });
    // The shortcut belongs to the button, so Return closes the summary only while this button
    // exists.
    done->setShortcut(QKeySequence(Qt::Key_Return));
    actions << done;
    return ui::DoneSummary::valueForm(ui::SizeText::format(store_.freedBytes()),
                                      t("clean.freedWord"), t("clean.removedPermanently"), content,
                                      actions);
}
}  // namespace tovra::kit
