/*
 * Lays out the scan folders with their add and remove controls. rebuild() runs once at
 * construction and then on each change the store reports: it empties the column and fills it from
 * the top with title, folder list, a notice if a folder was refused, and either the defaults or a
 * note. Removing a folder goes to the store, while adding is left to the callback given by the
 * owner. The pointers behind the accessors refer to the latest build only, so they should not be
 * kept across a change.
 */
#include "app/kit/features/projects/ScanFoldersPanel.h"

#include <QVBoxLayout>

#include "app/kit/shared/L.h"
#include "app/ui/controls/PathListEditor.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/WrapLayout.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace {

QString scanFoldersText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

}  // namespace

ScanFoldersPanel::ScanFoldersPanel(ProjectsStore& store, std::function<void()> onAdd,
                                   QWidget* parent)
    : QWidget(parent), store_(store), onAdd_(std::move(onAdd)) {
    setAccessibleName(scanFoldersText("projects.scanFolders"));
    setFixedWidth(kWidth);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);
    connect(&store_, &ProjectsStore::changed, this, &ScanFoldersPanel::rebuild);
    rebuild();
}

void ScanFoldersPanel::rebuild() {
    // The item taken from the layout is deleted at once, its widget only when control returns to
    // the event loop. Hiding it first keeps the old pieces from showing among the new ones.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old targets are on their way out. Each pointer is set again below only if its piece is
    // built, so null means that the piece is not on show.
    defaults_ = nullptr;
    ownNote_ = nullptr;
    refusal_ = nullptr;
    namespace P = ui::AppPalette;
    column_->addWidget(new ui::AppLabel(scanFoldersText("projects.scanFolders"),
                                        ui::AppFont::cardTitle(), P::textPrimary));
    // The missing folders are used twice: as a set for the list editor's marks, and further down
    // to tell which default folders are gone.
    const auto missing = store_.missingScanFolders();
    auto* list = new ui::PathListEditor(
        store_.scanFolders(), QSet<QString>(missing.begin(), missing.end()),
        {scanFoldersText("projects.addFolder"), scanFoldersText("projects.removeFolder"),
         scanFoldersText("projects.notFound"), scanFoldersText("projects.usingDefaults")},
        [this] {
            if (onAdd_)
                onAdd_();
        },
        [this](const QString& entry) {
            // The list is rebuilt by the store's answer: leave the click first.
            QMetaObject::invokeMethod(
                this, [this, entry] { store_.removeScanFolder(entry); }, Qt::QueuedConnection);
        });
    column_->addWidget(list);
    if (store_.refusedFolder()) {
        auto* notice = new ui::NoticeBox(scanFoldersText("projects.controlCharacter"),
                                         ui::NoticeBox::Kind::warning);
        notice->setAccessibleName(scanFoldersText("projects.controlCharacter"));
        refusal_ = notice;
        column_->addWidget(notice);
    }
    // Exactly one of defaults_ and ownNote_ is set after a rebuild, depending on whether the user
    // has any folders listed.
    if (store_.scanFolders().isEmpty()) {
        // One label per folder, so a line breaks only between folders, never inside a path.
        auto* line = new QWidget;
        auto* flow = new ui::WrapLayout(kDefaultsGap, line);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QString& folder : ProjectsStore::defaultScanFolders()) {
            // A default that is not there is struck through and says so.
            const bool gone = missing.count(folder) > 0;
            QFont font = ui::AppFont::path();
            font.setStrikeOut(gone);
            auto* path = new ui::AppLabel(folder, font, P::textTertiary);
            path->setWordWrap(false);
            path->setObjectName(gone ? QStringLiteral("scanFolderMissing")
                                     : QStringLiteral("scanFolder"));
            const QString notFound = scanFoldersText("projects.notFound");
            // A struck-through font is not read aloud, so the accessible name of a missing folder
            // adds the words after a comma.
            path->setAccessibleName(gone ? folder + QStringLiteral(", ") + notFound : folder);
            if (gone)
                path->setToolTip(notFound);
            flow->addWidget(path);
        }
        line->setAccessibleName(ProjectsStore::defaultScanFolders().join(QStringLiteral(", ")));
        defaults_ = line;
        column_->addWidget(line);
    } else {
        auto* own = new ui::AppLabel(scanFoldersText("projects.ownFolders"), ui::AppFont::caption(),
                                     P::textSecondary);
        own->setWordWrap(true);
        own->setAccessibleName(own->text());
        ownNote_ = own;
        column_->addWidget(own);
    }
    auto* note = new ui::AppLabel(scanFoldersText("projects.foldersNote"), ui::AppFont::caption(),
                                  P::textTertiary);
    note->setWordWrap(true);
    column_->addWidget(note);
    // The width is fixed, so only the height follows the new content.
    adjustSize();
}

}  // namespace tovra::kit
