/*
 * Builds the widgets for one stage style and then feeds them snapshots. rebuild() makes the pieces
 * at the fitted scale and records them in Built, place() sets the sizes that follow the window,
 * and refresh() pushes texts, legend and picture data into the pieces that exist. setStage() and
 * resizeEvent() choose between a full build and the lighter steps, so the pieces live on until the
 * style, the scale or the radar arrangement changes. The style kept in Built also decides how
 * refresh() casts the picture, so it must match what rebuild() made.
 */
#include "app/kit/features/smartscan/stage/SmartScanStyleView.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>

#include "app/kit/features/smartscan/stage/StagePieces.h"
#include "app/kit/shared/L.h"
#include "app/ui/art/FrostPane.h"
#include "app/ui/art/GlassBlinds.h"
#include "app/ui/art/GlassMosaic.h"
#include "app/ui/art/LiquidSphere.h"
#include "app/ui/art/OrbitRings.h"
#include "app/ui/art/RadarLens.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {
namespace {

namespace P = ui::AppPalette;
namespace F = ui::AppFont;

// Lengths here are in design units and become pixels through Built's scale. The aspect and the
// least text scale are ratios and are used as they stand.
constexpr double kBigTracking = -2;
constexpr double kBigMinScale = 0.5;
constexpr double kMosaicWidth = 760;
constexpr double kMosaicAspect = 2.4;
constexpr double kBlindsWidth = 760;
constexpr double kBlindsHeight = 340;
constexpr double kSphereSide = 340;
constexpr double kOrbitSide = 520;
constexpr double kFrostMinHeight = 360;
constexpr double kSubtitleWidth = 460;
constexpr double kRadarTextWidth = 360;
// How far the lens's shadow and the sphere's halos and shadow reach past their frames.
const QMarginsF kRadarRoom(50, 50, 50, 80);
// The room is deepest at the bottom, and Built::room() scales it together with the picture.
const QMarginsF kSphereRoom(64, 64, 64, 110);

// The widget owns this layout from the start. Layout spacing is a whole number of pixels, hence
// the rounding.
QVBoxLayout* column(QWidget* owner, double spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(qRound(spacing));
    return layout;
}

// The same column without an owner, for nesting: widgets put into it get their parent once it is
// added to a layout that has one.
QVBoxLayout* column(double spacing) {
    auto* layout = new QVBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(qRound(spacing));
    return layout;
}

}  // namespace

// The pieces of one build and the scale they were made at. The pointers do not own anything: the
// widgets belong to their Qt parents, and the whole record is replaced by each rebuild().
struct SmartScanStyleView::Built {
    SmartScanStyle style = SmartScanStyle::radar;
    // Baked into fonts, margins and fixed sizes while building, so a different scale needs a new
    // build and cannot just be assigned here.
    double scale = 1;
    bool sideBySide = true;
    ui::AppScrollView* scroll = nullptr;
    QWidget* canvas = nullptr;
    ui::ArtView* art = nullptr;
    // From here on a piece the style does not use stays null. Orbit has no eyebrow, the sphere has
    // no legend, and only frost and sphere have a title and subtitle, so refresh() tests before it
    // writes.
    StageText* eyebrow = nullptr;
    StageText* big = nullptr;
    StageText* caption = nullptr;
    ui::AppLabel* title = nullptr;
    ui::AppLabel* subtitle = nullptr;
    StageLegend* legend = nullptr;
    SphereChipStrip* chips = nullptr;
    QWidget* sized = nullptr;  // the piece whose width follows the canvas (mosaic, blinds)
    QWidget* frame = nullptr;  // where a roomy picture's frame is

    double px(double v) const { return v * scale; }
    // Rounds each length by itself, for example 32 at scale 0.85 is 27.2 and gives 27.
    int ipx(double v) const { return qRound(v * scale); }
    QFont font(const QFont& f) const { return stageFont(f, scale); }

    // The text has no parent yet; the layout it is added to supplies one.
    StageText* text(const QFont& f, ui::ColorPair color, StageText::Change change,
                    Qt::Alignment horizontal) {
        auto* t = new StageText(font(f), color, change);
        t->setAlignment(horizontal | Qt::AlignVCenter);
        return t;
    }
    // The big number: tight tracking, digits in equal cells, shrinking to half when too long.
    StageText* bigNumber(const QFont& f, Qt::Alignment horizontal) {
        // The tracking is a length, so it shrinks with the font: at scale 0.85 it is -1.7 pixels.
        // It must be on the font before StageText takes its copy, since the widths are measured
        // from that font.
        QFont tight = font(f);
        tight.setLetterSpacing(QFont::AbsoluteSpacing, px(kBigTracking));
        auto* t = new StageText(tight, P::textPrimary, StageText::Change::count);
        t->setAlignment(horizontal | Qt::AlignVCenter);
        t->setTabularDigits(true);
        t->setMinScale(kBigMinScale);
        return t;
    }
    QMarginsF room(const QMarginsF& design) const { return design * scale; }
    // A picture drawn past its frame: it hangs under the canvas's other pieces, and the layout
    // holds its frame.
    template <class Art>
    QWidget* roomy(RoomyArt<Art>* art, double side) {
        // The picture is a child of the canvas and not of its slot, because Qt clips a child to
        // its parent and would cut off the shadow. Lowering it keeps that overhang beneath the
        // texts.
        art->setParent(canvas);
        art->lower();
        this->art = art;
        // The returned slot goes into the layout in place of the picture. It has the size of the
        // bare frame, so the overhang takes no space, and it moves the picture along when the
        // layout moves it.
        frame = new ArtSlot(art, art->room(), QSize(ipx(side), ipx(side)));
        return frame;
    }
    ui::AppLabel* label(const QFont& f, ui::ColorPair color) {
        auto* l = new ui::AppLabel(QString(), font(f), color);
        l->setAlignment(Qt::AlignHCenter);
        l->setWordWrap(true);
        return l;
    }
};

SmartScanStyleView::SmartScanStyleView(SmartScanStage stage,
                                       std::vector<SmartScanStage::LegendEntry> legend,
                                       QWidget* parent)
    : QWidget(parent), stage_(std::move(stage)), legend_(std::move(legend)) {
    // The layout must exist before rebuild(), which adds the scroll view to it. Building here also
    // means built_ is set before a resize event or an accessor reads it.
    setObjectName(QStringLiteral("SmartScanStyleView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Defined here because the unique_ptr needs the complete Built to delete it, and the header only
// declares that type.
SmartScanStyleView::~SmartScanStyleView() = default;

QSize SmartScanStyleView::sizeHint() const {
    return {qRound(StageRules::designWidth), qRound(StageRules::designHeight)};
}

// The styles are compared before the snapshot is replaced, as afterwards there would be nothing
// left to compare. With the same style the widgets stay, which lets the texts roll or fade from
// their old wording.
void SmartScanStyleView::setStage(SmartScanStage stage,
                                  std::vector<SmartScanStage::LegendEntry> legend) {
    const bool newStyle = stage.style != stage_.style;
    stage_ = std::move(stage);
    legend_ = std::move(legend);
    if (newStyle)
        rebuild();
    else
        refresh();
}

void SmartScanStyleView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The fit is worked out from the new size, while built_ still holds what the shown pieces were
    // made for.
    const StageRules::Fit fit = StageRules::fit(QSizeF(size()));
    const bool sideBySide =
        StageRules::radarSideBySide(fit.canvas.width() - 2 * StageRules::shadowRoom);
    // The comparison is with the scale of the last build and not of the last resize, so the small
    // steps of a slow drag add up and do not slip past. A change from 0.900 to 0.9005 only calls
    // place(), one to 0.92 builds anew. Radar also rebuilds when its lens and texts switch between
    // side by side and stacked, since that changes the layout tree.
    if (std::abs(fit.scale - built_->scale) > 1e-3 ||
        (built_->style == SmartScanStyle::radar && sideBySide != built_->sideBySide)) {
        rebuild();
    } else {
        place();
    }
}

// Replaces all pieces with ones for the current style and size. Pointers handed out by the
// accessors end here, so callers must fetch them again after a new style or a resize that
// rebuilds.
void SmartScanStyleView::rebuild() {
    const StageRules::Fit fit = StageRules::fit(QSizeF(size()));
    // The old widgets go with their scroll view, and the layout drops a deleted widget by itself.
    // The record still pointing at them is replaced right after.
    if (built_ != nullptr)
        delete built_->scroll;
    built_ = std::make_unique<Built>();
    Built& b = *built_;
    b.style = stage_.style;
    b.scale = fit.scale;
    // The width is measured in design units, less the shadow room on both sides, exactly as in
    // resizeEvent(). If the two differed, a resize could rebuild each time or miss the switch.
    b.sideBySide = StageRules::radarSideBySide(fit.canvas.width() - 2 * StageRules::shadowRoom);
    b.canvas = new QWidget();
    b.canvas->setObjectName(QStringLiteral("SmartScanStageCanvas"));
    // The same scaled shadow room is taken off twice in place(), once for each side, so both must
    // use one value.
    b.scroll = new ui::AppScrollView(b.px(StageRules::shadowRoom), b.canvas, this);
    b.scroll->setAccessibleName(L::text(QStringLiteral("nav.smartScan")));
    layout()->addWidget(b.scroll);

    const Qt::Alignment centre = Qt::AlignHCenter;
    QVBoxLayout* canvas = column(b.canvas, 0);
    // Every style but frost sits in the middle of the canvas; the frost pane takes its height.
    const bool centred = b.style != SmartScanStyle::frost;
    // This stretch and its twin after the switch share the spare height equally, which centres
    // what lies between them.
    if (centred)
        canvas->addStretch(1);
    switch (b.style) {
        case SmartScanStyle::radar: {
            // Stacked, the lens is smaller to leave height for the texts below it.
            const double side = b.sideBySide ? 460 : 280;
            QWidget* lens = b.roomy(new RoomyArt<ui::RadarLens>(b.room(kRadarRoom)), side);
            auto* block = new QWidget();
            // With a fixed width the block does not grow or shrink with its number and values, so
            // the lens beside it stays in place. A title too long for its row has to give way
            // instead.
            block->setFixedWidth(b.ipx(kRadarTextWidth));
            QVBoxLayout* blockColumn = column(block, b.px(24));
            QVBoxLayout* texts = column(b.px(8));
            b.eyebrow =
                b.text(F::eyebrow(), P::accentConfirmDeep, StageText::Change::count, Qt::AlignLeft);
            b.big = b.bigNumber(F::display(), Qt::AlignLeft);
            b.caption = b.text(F::lead(), P::textSecondary, StageText::Change::fade, Qt::AlignLeft);
            texts->addWidget(b.eyebrow);
            texts->addWidget(b.big);
            texts->addWidget(b.caption);
            blockColumn->addLayout(texts);
            b.legend = new StageLegend(StageLegend::Form::radarList, b.scale);
            blockColumn->addWidget(b.legend);
            if (b.sideBySide) {
                // Across, this needs 460 + 64 + 360 = 884 design units. The stretches at both ends
                // centre the pair.
                auto* row = new QHBoxLayout();
                row->setSpacing(b.ipx(64));
                row->addStretch(1);
                row->addWidget(lens, 0, Qt::AlignVCenter);
                row->addWidget(block, 0, Qt::AlignVCenter);
                row->addStretch(1);
                canvas->addLayout(row);
            } else {
                QVBoxLayout* stack = column(b.px(24));
                stack->addWidget(lens, 0, centre);
                stack->addWidget(block, 0, centre);
                canvas->addLayout(stack);
            }
            break;
        }
        case SmartScanStyle::mosaic: {
            auto* body = new QWidget();
            // place() sets the width of this one widget, and the header, mosaic and legend inside
            // it all follow, so their edges line up.
            b.sized = body;
            QVBoxLayout* col = column(body, b.px(32));
            auto* header = new QHBoxLayout();
            header->setContentsMargins(0, 0, 0, 0);
            QVBoxLayout* left = column(b.px(8));
            b.eyebrow =
                b.text(F::eyebrow(), P::accentConfirmDeep, StageText::Change::count, Qt::AlignLeft);
            b.big = b.bigNumber(F::display(), Qt::AlignLeft);
            left->addWidget(b.eyebrow);
            left->addWidget(b.big);
            header->addLayout(left);
            // The stretch pushes the number to the left edge and the caption to the right one,
            // where it sits on the bottom of the header.
            header->addStretch(1);
            b.caption =
                b.text(F::lead(), P::textSecondary, StageText::Change::fade, Qt::AlignRight);
            header->addWidget(b.caption, 0, Qt::AlignBottom);
            col->addLayout(header);
            b.art = new ui::GlassMosaic();
            col->addWidget(b.art);
            b.legend = new StageLegend(StageLegend::Form::row, b.scale);
            col->addWidget(b.legend);
            canvas->addWidget(body, 0, centre);
            break;
        }
        case SmartScanStyle::frost: {
            canvas->setContentsMargins(b.ipx(32), b.ipx(48), b.ipx(32), b.ipx(48));
            canvas->setSpacing(b.ipx(24));
            // The pane starts empty; refresh(), at the end of rebuild(), gives it its patches and
            // clearing.
            auto* pane = new ui::FrostPane({}, false, 0);
            b.art = pane;
            pane->setMinimumHeight(b.ipx(kFrostMinHeight));
            // Expanding, together with the stretch of 1 below, makes the pane take the height the
            // titles leave. If less than the minimum is left, the canvas grows past the window and
            // scrolls.
            pane->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            auto* content = new FrostedLines();
            QVBoxLayout* inner = column(content, b.px(8));
            inner->setContentsMargins(b.ipx(24), b.ipx(24), b.ipx(24), b.ipx(24));
            inner->addStretch(1);
            b.eyebrow =
                b.text(F::eyebrow(), P::textPrimary, StageText::Change::count, Qt::AlignHCenter);
            b.eyebrow->setTextOpacity(0.85);
            b.big = b.bigNumber(F::display(), Qt::AlignHCenter);
            b.caption =
                b.text(F::lead(), P::textSecondary, StageText::Change::fade, Qt::AlignHCenter);
            b.legend = new StageLegend(StageLegend::Form::row, b.scale);
            inner->addWidget(b.eyebrow);
            inner->addWidget(b.big);
            inner->addWidget(b.caption);
            inner->addWidget(b.legend);
            inner->addStretch(1);
            // The texts lift off the glows in the dark; in the light a shadow would only muddy
            // them.
            for (StageText* text : {b.eyebrow, b.big, b.caption})
                text->setDarkShadow(b.scale);
            pane->setContent(content);
            canvas->addWidget(pane, 1);
            QVBoxLayout* titles = column(b.px(4));
            b.title = b.label(F::screenTitle(), P::textPrimary);
            b.subtitle = b.label(F::body(), P::textSecondary);
            titles->addWidget(b.title);
            titles->addWidget(b.subtitle);
            canvas->addLayout(titles);
            break;
        }
        case SmartScanStyle::sphere: {
            canvas->setSpacing(b.ipx(48));
            auto* sphere =
                new RoomyArt<ui::LiquidSphere>(b.room(kSphereRoom), 0.72, P::accentConfirm, false);
            // The slot goes into the canvas layout while the sphere itself keeps the content, so
            // the texts move with the sphere.
            QWidget* slot = b.roomy(sphere, kSphereSide);
            auto* content = new FrostedLines();
            QVBoxLayout* inner = column(content, b.px(8));
            inner->setContentsMargins(b.ipx(32), b.ipx(32), b.ipx(32), b.ipx(32));
            inner->addStretch(1);
            b.eyebrow =
                b.text(F::eyebrow(), P::textPrimary, StageText::Change::count, Qt::AlignHCenter);
            b.eyebrow->setTextOpacity(0.7);
            b.big = b.bigNumber(F::display(), Qt::AlignHCenter);
            b.caption =
                b.text(F::body(), P::textPrimary, StageText::Change::fade, Qt::AlignHCenter);
            b.caption->setTextOpacity(0.78);
            inner->addWidget(b.eyebrow);
            inner->addWidget(b.big);
            inner->addWidget(b.caption);
            inner->addStretch(1);
            // The lines must be direct children of the content widget, as they are through its
            // layout, because the patches are placed by each line's position in its parent.
            for (StageText* line : {b.eyebrow, b.big, b.caption})
                content->backLine(line);
            sphere->setContent(content);
            canvas->addWidget(slot, 0, centre);
            QVBoxLayout* titles = column(b.px(8));
            b.title = b.label(F::heroTitle(), P::textPrimary);
            b.title->setWordWrap(false);
            b.subtitle = b.label(F::lead(), P::textSecondary);
            // Centred lines in a box of the greatest width look the same as in a hugging one.
            b.subtitle->setFixedWidth(b.ipx(kSubtitleWidth));
            titles->addWidget(b.title, 0, centre);
            titles->addWidget(b.subtitle, 0, centre);
            canvas->addLayout(titles);
            b.chips = new SphereChipStrip(b.scale);
            canvas->addWidget(b.chips, 0, centre);
            break;
        }
        case SmartScanStyle::blinds: {
            // These side margins, 32 + 32, are the 64 that place() takes off before it sizes the
            // blinds.
            canvas->setContentsMargins(b.ipx(32), 0, b.ipx(32), 0);
            canvas->setSpacing(b.ipx(32));
            auto* blinds = new ui::GlassBlinds();
            b.art = blinds;
            b.sized = blinds;
            canvas->addWidget(blinds, 0, centre);
            QVBoxLayout* texts = column(b.px(8));
            b.eyebrow =
                b.text(F::eyebrow(), P::textSecondary, StageText::Change::count, Qt::AlignHCenter);
            b.big = b.bigNumber(F::sizeNumber(), Qt::AlignHCenter);
            b.caption =
                b.text(F::lead(), P::textSecondary, StageText::Change::fade, Qt::AlignHCenter);
            texts->addWidget(b.eyebrow);
            texts->addWidget(b.big);
            texts->addWidget(b.caption);
            canvas->addLayout(texts);
            b.legend = new StageLegend(StageLegend::Form::row, b.scale);
            canvas->addWidget(b.legend);
            break;
        }
        // This style makes no eyebrow, so eyebrowText() returns null while it is shown.
        case SmartScanStyle::orbit: {
            canvas->setSpacing(b.ipx(24));
            auto* orbit = new ui::OrbitRings();
            b.art = orbit;
            orbit->setFixedSize(b.ipx(kOrbitSide), b.ipx(kOrbitSide));
            auto* content = new QWidget();
            QVBoxLayout* inner = column(content, b.px(2));
            inner->setContentsMargins(b.ipx(12), b.ipx(12), b.ipx(12), b.ipx(12));
            inner->addStretch(1);
            // Not the big number: no tracking and no count-up, only the rolling figures.
            b.big = b.text(F::stat(), P::textPrimary, StageText::Change::count, Qt::AlignHCenter);
            b.big->setTabularDigits(true);
            b.big->setMinScale(kBigMinScale);
            b.caption =
                b.text(F::caption(), P::textSecondary, StageText::Change::fade, Qt::AlignHCenter);
            inner->addWidget(b.big);
            inner->addWidget(b.caption);
            inner->addStretch(1);
            orbit->setContent(content);
            canvas->addWidget(orbit, 0, centre);
            b.legend = new StageLegend(StageLegend::Form::row, b.scale);
            canvas->addWidget(b.legend);
            break;
        }
    }
    if (centred)
        canvas->addStretch(1);
    // Both read built_, so they come after the pieces are recorded. Without the refresh a new
    // build would stay blank until the next snapshot.
    place();
    refresh();
}

// Sizes that follow the space offered without a new build.
void SmartScanStyleView::place() {
    Built& b = *built_;
    const StageRules::Fit fit = StageRules::fit(QSizeF(size()));
    const double room = 2 * b.px(StageRules::shadowRoom);
    // The canvas is at least as tall as the visible space, which gives the stretches or the frost
    // pane something to fill. The fitted canvas is in design units, so it is scaled to pixels
    // before the room, already in pixels, comes off.
    b.canvas->setMinimumHeight(qMax(0, qRound(fit.canvas.height() * b.scale - room)));
    const double inner = fit.canvas.width() * b.scale - room;
    if (b.style == SmartScanStyle::mosaic && b.sized != nullptr) {
        // The mosaic keeps its design width until the window is narrower. At scale 1 with space to
        // spare it is 760 wide and 760 / 2.4, rounded to 317, high; the lower bound of 1 keeps the
        // width positive in a tiny window.
        const int w = qMax(1, qRound(std::min(b.px(kMosaicWidth), inner)));
        b.sized->setFixedWidth(w);
        b.art->setFixedHeight(qRound(w / kMosaicAspect));
    }
    if (b.style == SmartScanStyle::blinds && b.sized != nullptr) {
        // Only the width gives way in a narrow window; the height stays at its scaled design
        // value, so the blinds do not keep an aspect.
        b.sized->setFixedSize(qMax(1, qRound(std::min(b.px(kBlindsWidth), inner - b.px(64)))),
                              b.ipx(kBlindsHeight));
    }
}

// Writes the current snapshot into the existing pieces without making or deleting any of the
// view's own. It may run as often as snapshots arrive, since StageText ignores a wording it
// already shows.
void SmartScanStyleView::refresh() {
    Built& b = *built_;
    const StageRules::StyleTexts texts = StageRules::textsFor(b.style, stage_);
    // An absent eyebrow is emptied as well as hidden, so when one returns it appears at once and
    // does not roll from old words.
    if (b.eyebrow != nullptr) {
        b.eyebrow->setVisible(texts.eyebrow.has_value());
        b.eyebrow->setText(texts.eyebrow.value_or(QString()));
    }
    b.big->setText(texts.big);
    // An absent caption is only hidden and keeps its last words, so the next one can fade over
    // from them.
    if (b.caption != nullptr) {
        b.caption->setVisible(texts.caption.has_value());
        if (texts.caption)
            b.caption->setText(*texts.caption);
    }
    if (b.title != nullptr)
        b.title->setText(texts.title.value_or(QString()));
    // Only the sphere style fixes the subtitle's width, which is what the comparison detects. The
    // height is worked out after the text is set, as new words may wrap into a different number of
    // lines.
    if (b.subtitle != nullptr) {
        b.subtitle->setText(texts.subtitle.value_or(QString()));
        // A centred box of a fixed width takes the height its wrapped lines need.
        if (b.subtitle->maximumWidth() == b.subtitle->minimumWidth())
            b.subtitle->setFixedHeight(b.subtitle->heightForWidth(b.subtitle->width()));
    }
    if (b.legend != nullptr) {
        // The legend is updated even when it is about to be hidden, so its values and actions are
        // current when it shows again. The radar list is left visible whatever the texts say.
        b.legend->setLegend(legend_);
        if (b.style != SmartScanStyle::radar)
            b.legend->setVisible(texts.legend);
    }

    const bool live = StageRules::live(stage_);
    // Each cast is unchecked and holds because rebuild() made the picture for this same style. A
    // new style needs a case in both switches.
    switch (b.style) {
        case SmartScanStyle::radar:
            static_cast<ui::RadarLens*>(b.art)->setSegments(stage_.segments);
            break;
        case SmartScanStyle::mosaic: {
            auto* mosaic = static_cast<ui::GlassMosaic*>(b.art);
            mosaic->setSegments(stage_.segments);
            mosaic->setProgress(stage_.progress);
            break;
        }
        case SmartScanStyle::frost: {
            auto* pane = static_cast<ui::FrostPane*>(b.art);
            pane->setPatches(StageRules::frostPatches(stage_));
            pane->setClearing(StageRules::frostClearing(stage_));
            break;
        }
        case SmartScanStyle::sphere:
            static_cast<ui::LiquidSphere*>(b.art)->setLevel(StageRules::sphereLevel(stage_));
            b.chips->setChips(StageRules::sphereChips(stage_, legend_));
            break;
        case SmartScanStyle::blinds: {
            auto* blinds = static_cast<ui::GlassBlinds*>(b.art);
            blinds->setSegments(stage_.segments);
            blinds->setProgress(stage_.progress);
            blinds->setDone(!stage_.scanning);
            break;
        }
        case SmartScanStyle::orbit:
            static_cast<ui::OrbitRings*>(b.art)->setSegments(stage_.segments);
            break;
    }
    b.art->setLive(live);
}

SmartScanStyle SmartScanStyleView::shownStyle() const {
    return built_->style;
}
// Worked out from the present size, so its scale may differ from the built one by up to the
// tolerance in resizeEvent().
StageRules::Fit SmartScanStyleView::shownFit() const {
    return StageRules::fit(QSizeF(size()));
}
bool SmartScanStyleView::radarSideBySide() const {
    return built_->sideBySide;
}
// For radar and sphere this widget is larger than its frame by the shadow room; pictureFrame()
// gives the frame alone.
ui::ArtView* SmartScanStyleView::picture() const {
    return built_->art;
}
QRect SmartScanStyleView::pictureFrame() const {
    // Radar and sphere have a slot that marks the frame. In the other styles the picture fills its
    // own frame, so its own rectangle serves.
    QWidget* w = built_->frame != nullptr ? built_->frame : built_->art;
    return QRect(w->mapTo(this, QPoint(0, 0)), w->size());
}
StageText* SmartScanStyleView::eyebrowText() const {
    return built_->eyebrow;
}
StageText* SmartScanStyleView::bigText() const {
    return built_->big;
}
StageText* SmartScanStyleView::captionText() const {
    return built_->caption;
}
// Null unless the style is frost or sphere, and the same holds for the subtitle.
ui::AppLabel* SmartScanStyleView::titleText() const {
    return built_->title;
}
ui::AppLabel* SmartScanStyleView::subtitleText() const {
    return built_->subtitle;
}
// Null for the sphere, which shows its parts as chips instead.
StageLegend* SmartScanStyleView::legendView() const {
    return built_->legend;
}
// Null for every style but the sphere.
SphereChipStrip* SmartScanStyleView::chipStrip() const {
    return built_->chips;
}
ui::AppScrollView* SmartScanStyleView::scrollView() const {
    return built_->scroll;
}

}  // namespace tovra::kit
