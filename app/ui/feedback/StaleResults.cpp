/*
 * Presents results that no longer match the current input: a banner, a full-pane state and a
 * dimming of existing views. StaleResultsBanner and StaleState put their widgets into the content
 * of StaleFadeIn, which fades and slides that content into place whenever it is shown. The banner
 * also switches between a one-row and a two-row grid by width. Apart from these, setStale disables
 * and dims any widget, keeping its state in dynamic properties on the widget that isStale reads
 * back.
 */
#include "app/ui/feedback/StaleResults.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/ui/controls/KitButton.h"
#include "app/ui/layout/CappedWidth.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/layout/SymbolDisc.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/motion/InnerEffects.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

constexpr const char* kStaleProperty = "tovraStale";
// Whether the caller had already disabled the widget when it was marked stale.
constexpr const char* kStaleWasDisabled = "tovraStaleWasDisabled";

}  // namespace

// The look at the start of the fade: settled at once when shown or rendered statically, otherwise
// invisible and moved by rise. Reduced motion keeps the fade but drops the movement.
StaleFadeIn::Frame StaleFadeIn::frame(bool shown, bool staticRendering, bool reduceMotion,
                                      qreal rise) {
    if (shown || staticRendering) {
        return {1, 0};
    }
    return {0, reduceMotion ? 0 : rise};
}

StaleFadeIn::StaleFadeIn(qreal rise, QWidget* parent, std::optional<AppAnimation> animation)
    : QWidget(parent),
      rise_(rise),
      animation_(std::move(animation)),
      content_(new QWidget(this)),
      fade_(new QVariantAnimation(this)) {
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const qreal p = v.toDouble();
        const Frame start = frame(false, false, AppAppearance::reduceMotion(), rise_);
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect())) {
            effect->setOpacity(p);
        }
        // The offset shrinks as the opacity grows: with a rise of 8 and progress 0.25, the content
        // is a quarter opaque and 6 pixels below its place.
        place(start.offset * (1 - p));
    });
    connect(fade_, &QVariantAnimation::finished, this, [this] {
        // Removing the effect deletes it, and the content paints directly again. A fade stopped
        // midway does not get here, so its effect stays until the next show replaces it.
        content_->setGraphicsEffect(nullptr);
        InnerEffects::hold(content_, false);
        place(0);
    });
}

// The content is placed by hand, not by a layout, so the size questions are passed on to it;
// otherwise a parent layout would see an empty widget.
QSize StaleFadeIn::sizeHint() const {
    return content_->sizeHint();
}

QSize StaleFadeIn::minimumSizeHint() const {
    return content_->minimumSizeHint();
}

bool StaleFadeIn::hasHeightForWidth() const {
    return content_->hasHeightForWidth();
}

int StaleFadeIn::heightForWidth(int width) const {
    return content_->heightForWidth(width);
}

void StaleFadeIn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const bool still = AppEnvironment::staticRendering(this);
    const bool reduce = AppAppearance::reduceMotion();
    const Frame start = frame(false, still, reduce, rise_);
    // Static rendering has no running animation, so the content must be in its final place at
    // once, without an effect.
    if (still) {
        shown_ = true;
        place(0);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(content_);
    effect->setOpacity(start.opacity);
    // Setting a new effect deletes the one left over from an interrupted fade. Effect and offset
    // are in place before the animation starts, so the content is not painted at full opacity
    // first.
    content_->setGraphicsEffect(effect);
    InnerEffects::hold(content_, true);
    place(start.offset);
    shown_ = true;
    (reduce ? AppMotion::reducedFade() : animation_.value_or(AppMotion::easeOut(0.3)))
        .applyTo(fade_);
    fade_->start();
}

void StaleFadeIn::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Shown again later, it fades in again.
    fade_->stop();
    shown_ = false;
}

void StaleFadeIn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Takes the new size but keeps the current offset, so a resize during the fade does not make
    // the content jump.
    place(content_->y());
}

void StaleFadeIn::place(qreal offset) {
    // Only the position moves; the size stays that of this widget, so sliding does not lay out the
    // content again.
    content_->setGeometry(0, qRound(offset), width(), height());
}

// Adds up one row: the 32 mark, a gap, the text, two gaps around a 12 wide spacer column, and the
// button. Text of 200 and a button of 100 need 380. The grid's side margins are not in this sum,
// so the caller takes them off the available width first.
bool staleBannerIsWide(qreal textWidth, qreal buttonWidth, qreal available) {
    return 32 + 12 + textWidth + 12 + 12 + 12 + buttonWidth <= available;
}

StaleResultsBanner::StaleResultsBanner(const QString& title, const std::optional<QString>& message,
                                       const QString& actionTitle, const QString& systemImage,
                                       std::function<void()> action, QWidget* parent)
    : StaleFadeIn(-6, parent) {
    auto* outer = new QVBoxLayout(content());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* glass = new SurfaceBox(Surface::glassy(16), content());
    outer->addWidget(glass);
    grid_ = new QGridLayout(glass);
    grid_->setContentsMargins(16, 12, 16, 12);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(12);

    mark_ = new SymbolDisc(systemImage, 32, 15, AppPalette::accentInfoDeep,
                           Surface::filled(AppPalette::accentInfo.opacity(0.16), 0), glass);
    copy_ = new QWidget(glass);
    auto* copy = new QVBoxLayout(copy_);
    copy->setContentsMargins(0, 0, 0, 0);
    copy->setSpacing(2);
    copy->addWidget(new AppLabel(title, AppFont::withWeight(AppFont::body(), FontWeight::semibold),
                                 AppPalette::textPrimary, copy_));
    if (message) {
        copy->addWidget(
            new AppLabel(*message, AppFont::caption(), AppPalette::textSecondary, copy_));
    }
    button_ = new ConfirmButton(actionTitle, false, ButtonSize::regular, std::move(action), glass);
    button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The width is not known yet; resizeEvent changes the arrangement when the real width calls
    // for it.
    arrange(true);
}

// Places the same three widgets anew for either form: all in one row, or the button in a second
// row across all four columns. On the first call they are not in the grid yet and removing them
// does nothing.
void StaleResultsBanner::arrange(bool wide) {
    wide_ = wide;
    grid_->removeWidget(mark_);
    grid_->removeWidget(copy_);
    grid_->removeWidget(button_);
    grid_->addWidget(mark_, 0, 0, wide ? Qt::AlignVCenter : Qt::AlignTop);
    grid_->addWidget(copy_, 0, 1, wide ? Qt::AlignVCenter : Qt::AlignTop);
    grid_->setColumnStretch(1, 1);
    if (wide) {
        grid_->setColumnMinimumWidth(2, 12);
        grid_->addWidget(button_, 0, 3, Qt::AlignVCenter);
    } else {
        // Column 2 is the spacer before the button. Its minimum outlives the widgets, so the
        // narrow form has to reset it.
        grid_->setColumnMinimumWidth(2, 0);
        grid_->addWidget(button_, 1, 0, 1, 4, Qt::AlignLeft);
    }
}

bool StaleResultsBanner::wideAt(int width) const {
    // The copy's one-line width decides, as its ideal size would.
    qreal textWidth = 0;
    for (auto* label : copy_->findChildren<AppLabel*>()) {
        textWidth =
            qMax<qreal>(textWidth, QFontMetricsF(label->font()).horizontalAdvance(label->text()));
    }
    return staleBannerIsWide(textWidth, button_->sizeHint().width(), width - 32);
}

// Repeats by hand the sums of the grid that arrange would build at this width, so margins, gaps
// and mark size must change in both places. With copy 40 and button 32 high, the wide form gives
// 24 + 40 = 64 and the narrow one 24 + 40 + 12 + 32 = 108.
int StaleResultsBanner::heightForWidth(int width) const {
    const int inner = width - 32;
    const int button = button_->sizeHint().height();
    if (wideAt(width)) {
        const int copy =
            copy_->heightForWidth(qMax(0, inner - 32 - 12 - 12 - 12 - button_->sizeHint().width()));
        return 24 + qMax(qMax(32, copy), button);
    }
    const int copy = copy_->heightForWidth(qMax(0, inner - 32 - 12));
    return 24 + qMax(32, copy) + 12 + button;
}

void StaleResultsBanner::resizeEvent(QResizeEvent* event) {
    const bool wide = wideAt(width());
    if (wide != wide_) {
        arrange(wide);
        // The two forms differ in height, so the parent layout has to ask for it again.
        updateGeometry();
    }
    StaleFadeIn::resizeEvent(event);
}

StaleClockMark::StaleClockMark(QWidget* parent)
    : SymbolDisc("clock.arrow.circlepath"_sym, 84, 34, AppPalette::accentInfoDeep,
                 Surface::filled(AppPalette::accentInfo.opacity(0.14), 0)
                     .outlined(AppPalette::accentInfo.opacity(0.28), 1),
                 parent) {}

StaleState::StaleState(const QString& title, const std::optional<QString>& message,
                       const QString& actionTitle, std::function<void()> action, QWidget* mark,
                       QWidget* parent)
    : StaleFadeIn(8, parent) {
    auto* outer = new QHBoxLayout(content());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* capped = new QWidget();
    outer->addWidget(new CappedWidth(capped, 460, true, content()));
    auto* column = new QVBoxLayout(capped);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // A mark from the caller replaces the default clock; either one is then owned by the column's
    // widget.
    QWidget* shownMark = mark != nullptr ? mark : new StaleClockMark();
    shownMark->setParent(capped);
    column->addWidget(shownMark, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto* heading = new AppLabel(title, AppFont::screenTitle(), AppPalette::textPrimary, capped);
    heading->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(heading);
    if (message) {
        auto* text = new AppLabel(*message, AppFont::body(), AppPalette::textSecondary, capped);
        text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        column->addWidget(text);
    }
    // A large button's glow reaches past it and is drawn only inside its parent: a holder with
    // that much room around it lets the glow fade out instead of ending at the button's edge.
    const QMargins glow = buttonShadowRoom(ButtonSize::large);
    // The room above the button counts toward the 12 pixel gap: a glow of 5 leaves 7 to add, and
    // one of 12 or more leaves nothing.
    column->addSpacing(qMax(0, 12 - glow.top()));
    auto* holder = new QWidget(capped);
    auto* room = new QHBoxLayout(holder);
    room->setContentsMargins(glow);
    room->addWidget(new ConfirmButton(actionTitle, false, ButtonSize::large, std::move(action)));
    column->addWidget(holder, 0, Qt::AlignHCenter);
}

void setStale(QWidget* widget, bool stale) {
    // Besides saving work, this protects the saved flag: marking a stale view stale again would
    // record our own disabling as the caller's.
    if (isStale(widget) == stale) {
        return;
    }
    widget->setProperty(kStaleProperty, stale);
    // A view its caller had disabled stays disabled when it is fresh again.
    if (stale) {
        // WA_ForceDisabled is set only when the widget itself was disabled. isEnabled would also
        // be false under a disabled parent, and the view would then stay disabled for good. It
        // must be read before setEnabled(false), which sets it.
        widget->setProperty(kStaleWasDisabled, widget->testAttribute(Qt::WA_ForceDisabled));
        widget->setEnabled(false);
    } else {
        widget->setEnabled(!widget->property(kStaleWasDisabled).toBool());
    }
    // A dim still in place is reused, so turning fresh halfway through the dimming continues from
    // the opacity reached.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (dim == nullptr) {
        dim = new QGraphicsOpacityEffect(widget);
        dim->setOpacity(1);
        widget->setGraphicsEffect(dim);
    }
    InnerEffects::hold(widget, true);
    // No start value is set, so the animation begins at the effect's current opacity. It is a
    // child of the effect and goes away with it.
    auto* ease = new QPropertyAnimation(dim, "opacity", dim);
    (AppAppearance::reduceMotion() ? AppMotion::reducedFade() : AppMotion::easeOut(0.25))
        .applyTo(ease);
    ease->setEndValue(stale ? 0.42 : 1.0);
    if (!stale) {
        // Fresh again: the view draws without the dim's layer, its own effects with it.
        QObject::connect(ease, &QPropertyAnimation::finished, widget, [widget] {
            // Marked stale again in the meantime, the view still needs its dim.
            if (isStale(widget))
                return;
            widget->setGraphicsEffect(nullptr);
            InnerEffects::hold(widget, false);
        });
    }
    ease->start(QAbstractAnimation::DeleteWhenStopped);
}

// A widget that was never marked has no such property, and the invalid value reads as false.
bool isStale(const QWidget* widget) {
    return widget->property(kStaleProperty).toBool();
}

}  // namespace tovra::ui
