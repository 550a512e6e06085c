/*
 * Holds what the gallery pages share: the base page with its padded column and painted background,
 * and the table that lists the galleries by id. A host reads galleries(), shows the titles and
 * calls an entry's make() to build that page. Derived pages fill column() in their constructors,
 * which works because the base constructor has already made the layout.
 */
#include "app/ui/previews/Galleries.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>
#include <limits>

#include "app/ui/art/DragIntoListArt.h"
#include "app/ui/art/DriveAccessArt.h"
#include "app/ui/art/FrostPane.h"
#include "app/ui/art/GlassBlinds.h"
#include "app/ui/art/GlassMosaic.h"
#include "app/ui/art/GlassShelf.h"
#include "app/ui/art/IconOrbit.h"
#include "app/ui/art/LegendItem.h"
#include "app/ui/art/LiquidSphere.h"
#include "app/ui/art/MenuBarDropArt.h"
#include "app/ui/art/OrbitRings.h"
#include "app/ui/art/PrivacyShieldArt.h"
#include "app/ui/art/RadarLens.h"
#include "app/ui/art/StepSegments.h"
#include "app/ui/art/SweepVortex.h"
#include "app/ui/art/TerminalArt.h"
#include "app/ui/art/TrashDrop.h"
#include "app/ui/charts/MetricCard.h"
#include "app/ui/charts/SensorRow.h"
#include "app/ui/charts/Sparkline.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/FilterChips.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/IconCircle.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/PathListEditor.h"
#include "app/ui/controls/ScanButton.h"
#include "app/ui/controls/SelectTile.h"
#include "app/ui/controls/SwitchRow.h"
#include "app/ui/data/CountRow.h"
#include "app/ui/data/ShareBar.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/feedback/StatusChip.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/ResultCard.h"
#include "app/ui/layout/ScreenHeader.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/lists/CheckRow.h"
#include "app/ui/lists/DisclosureRow.h"
#include "app/ui/lists/FileTable.h"
#include "app/ui/search/SearchField.h"
#include "app/ui/settings/Onboarding.h"
#include "app/ui/settings/PermissionGuide.h"
#include "app/ui/tokens/AppMetrics.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

#include "app/ui/previews/GalleryKit.h"

namespace tovra::ui {

using namespace gallerykit;

// A width of 0 or less leaves the page free to resize; a positive one fixes it. The layout is
// created with the page as parent, so the page owns it and the widgets added to it.
GalleryPage::GalleryPage(int width, int spacing, bool contentBackground, QWidget* parent)
    : QWidget(parent), content_(contentBackground) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(spacing);
    if (width > 0) {
        setFixedWidth(width);
    }
}

void GalleryPage::paintEvent(QPaintEvent*) {
    // The colour token is resolved against this widget at each paint, so no resolved colour is
    // kept that could go stale.
    QPainter(this).fillRect(
        rect(), (content_ ? AppPalette::bgContent : AppPalette::bgWindow).resolve(this));
}

// The list is built on the first call and the same one is returned afterwards, so references to it
// stay valid. It holds factories, not widgets: nothing is constructed until make() runs, and each
// call gives a new page without a parent, which the caller has to own. The order here is the order
// a host shows.
const std::vector<GalleryEntry>& galleries() {
    static const std::vector<GalleryEntry> all = {
        {"components", "Components", [] { return new ComponentGallery; }},
        {"dialogs", "Confirmation dialogs", [] { return new ConfirmDialogPreview; }},
        {"file-tables", "File tables", [] { return new FileTableGallery; }},
        {"first-run", "First run", [] { return new FirstRunGallery(false); }},
        {"first-run-live", "First run (animated)", [] { return new FirstRunGallery(true); }},
        {"foundations", "Foundations", [] { return new FoundationsPreview; }},
        {"lists", "Lists", [] { return new ListGallery; }},
        {"pickers", "Pickers", [] { return new PickerGallery; }},
        {"screen-pieces", "Screen pieces", [] { return new ScreenPiecesGallery; }},
        {"search-kit", "Search kit", [] { return new SearchKitGallery; }},
        {"stage", "Stage", [] { return new StageGallery; }},
    };
    return all;
}

}  // namespace tovra::ui
