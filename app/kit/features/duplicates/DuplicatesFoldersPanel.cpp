/*
 * Fills a fixed-width column from the store: a folder list editor, a row per folder that marks it
 * as holding originals, and a note. A change in the store tears the column down and builds it
 * again, so removals and toggles are queued and reach the store only after the click has been
 * handled. Rows show shortened paths, which the screen model's map turns back into real folders.
 */
#include "app/kit/features/duplicates/DuplicatesFoldersPanel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/kit/features/duplicates/DuplicatesScreenModel.h"
#include "app/kit/shared/L.h"
#include "app/ui/controls/PathListEditor.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::kit {

namespace P = ui::AppPalette;

DuplicatesFoldersPanel::DuplicatesFoldersPanel(DuplicatesStore& store, std::function<void()> onAdd,
                                               QWidget* parent)
    : QWidget(parent), store_(store), onAdd_(std::move(onAdd)) {
    setAccessibleName(L::text(QStringLiteral("duplicates.folders")));
    setFixedWidth(kWidth);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);
    connect(&store_, &DuplicatesStore::changed, this, &DuplicatesFoldersPanel::rebuild);
    rebuild();
}

void DuplicatesFoldersPanel::removeShown(const QString& shown) {
    // The map is read at the time of the click: a row's text stands for the first folder of
    // that form, as the rows show it.
    if (auto folder = DuplicatesScreenModel::folderRows(store_).folderFor(shown))
        store_.removeFolder(*folder);
}

// Runs once from the constructor and then on each change of the store, so it has to cope with a
// column that is empty as well as one that is full.
void DuplicatesFoldersPanel::rebuild() {
    while (QLayoutItem* item = column_->takeAt(0)) {
        // Deleting a layout item does not delete its widget. The widget goes through deleteLater,
        // since one of its own signals may still be running.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // The rows listed here are already due for deletion; keeping them would leave dangling
    // pointers for originalRows().
    originalRows_.clear();
    const auto rows = DuplicatesScreenModel::folderRows(store_);

    column_->addWidget(new ui::AppLabel(L::text(QStringLiteral("duplicates.folders")),
                                        ui::AppFont::cardTitle(), P::textPrimary));
    auto* list = new ui::PathListEditor(
        rows.shown, {},
        {L::text(QStringLiteral("projects.addFolder")),
         L::text(QStringLiteral("projects.removeFolder")), QString(),
         L::text(QStringLiteral("duplicates.homeDefault"))},
        [this] {
            if (onAdd_)
                onAdd_();
        },
        [this](const QString& shown) {
            // The list is rebuilt by the store's answer: leave it first.
            QMetaObject::invokeMethod(
                this, [this, shown] { removeShown(shown); }, Qt::QueuedConnection);
        });
    column_->addWidget(list);

    if (!store_.folders().isEmpty()) {
        column_->addWidget(
            new ui::PanelLabel(L::text(QStringLiteral("duplicates.originals")), std::nullopt));
        for (int i = 0; i < store_.folders().size(); ++i) {
            const QString folder = store_.folders()[i];
            // rows.shown has one entry per folder in the store's order, repeated texts included,
            // so the same index fits both lists.
            const QString shown = rows.shown[i];
            // The row and its checkbox share this action, so a click on either does the same. The
            // folder is captured by value, because the store's list may have changed by the time
            // the queued call runs.
            auto toggle = [this, folder] {
                QMetaObject::invokeMethod(
                    this, [this, folder] { store_.toggleOriginal(folder); }, Qt::QueuedConnection);
            };
            auto* row = new ui::PlainButton(Qt::Horizontal, toggle);
            row->face()->setSpacing(8);
            row->setAccessibleName(shown);
            const bool on = store_.originals().contains(folder);
            auto* box = new ui::TriStateCheckbox(on ? ui::CheckState::on : ui::CheckState::off,
                                                 true, shown, toggle);
            row->face()->addWidget(box, 0, Qt::AlignVCenter);
            auto* text =
                new ui::AppLabel(ui::visibleName(shown), ui::AppFont::path(), P::textSecondary);
            text->setElide(Qt::ElideMiddle);
            row->addToFace(text, 1, Qt::AlignVCenter);
            originalRows_ << row;
            column_->addWidget(row);
        }
    }
    auto* note = new ui::AppLabel(L::text(QStringLiteral("duplicates.foldersNote")),
                                  ui::AppFont::caption(), P::textTertiary);
    note->setWordWrap(true);
    column_->addWidget(note);
    // The width is fixed, but the height follows the number of folders and has to be set again
    // after each rebuild.
    adjustSize();
}

}  // namespace tovra::kit
