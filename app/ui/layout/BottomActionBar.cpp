#include "app/ui/layout/BottomActionBar.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QVariantAnimation>
#include <QtMath>
#include <algorithm>
#include <cmath>

#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/motion/InnerEffects.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppMetrics.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/ShapedText.h"

namespace tovra::ui {
namespace {

namespace Bar = AppMetrics::ActionBar;
constexpr qreal kSideMargin = 24;

QFont barFont(FontWeight weight = FontWeight::regular) {
    return AppFont::system(Bar::textSize, weight);
}

}  // namespace

qreal actionBarWidth(qreal contentWidth, qreal maxWidth, qreal offeredWidth) {
    const qreal room = qMax<qreal>(0, offeredWidth - 2 * kSideMargin);
    return std::isinf(maxWidth) ? qMin(contentWidth, room) : qMin(maxWidth, room);
}

BottomActionBar::BottomActionBar(qreal maxWidth, bool, QWidget* leading,
                                 const QList<QWidget*>& trailing, QWidget* parent)
    : QWidget(parent), maxWidth_(maxWidth) {
    capsule_ = new SurfaceBox(
        Surface::glassy(AppMetrics::Radius::full).outlined(AppPalette::white.opacity(0.12), 1),
        this);
    auto* row = new QHBoxLayout(capsule_);
    row->setContentsMargins(qRound(Bar::paddingLeading), qRound(Bar::padding), qRound(Bar::padding),
                            qRound(Bar::padding));
    row->setSpacing(qRound(Bar::gap));
    if (leading != nullptr) {
        leading->setFont(barFont());
        // One line, cut short where the buttons leave too little room. An eliding label asks for
        // no width of its own, which in a capsule sized to its content leaves it none: here it
        // asks for its whole line and gives way below it.
        if (auto* label = qobject_cast<AppLabel*>(leading)) {
            label->setElide(Qt::ElideRight);
        }
        QList<AppLabel*> labels = leading->findChildren<AppLabel*>();
        if (auto* label = qobject_cast<AppLabel*>(leading))
            labels.prepend(label);
        for (AppLabel* label : labels) {
            if (!label->property("tovraElides").toBool())
                continue;
            QSizePolicy policy = label->sizePolicy();
            policy.setHorizontalPolicy(QSizePolicy::Preferred);
            label->setSizePolicy(policy);
        }
        row->addWidget(leading, 1);
    } else {
        row->addStretch(1);
    }
    // The buttons sit in the capsule itself, so their shadows have its padding to fall into.
    for (QWidget* button : trailing) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(button, 0, Qt::AlignVCenter);
        if (button != trailing.back()) {
            row->addSpacing(8 - qRound(Bar::gap));
        }
    }
    AppEnvironment::setButtonSizeOverride(capsule_, ButtonSize::bar);
    capsule_->setMinimumHeight(qRound(Bar::height));
    capsule_->installEventFilter(this);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool BottomActionBar::eventFilter(QObject* watched, QEvent* event) {
    // The capsule is placed by hand, so nothing lays it out again when its content asks for
    // more room (a loader's label that grows from "Looking…" to a section name): its layout's
    // request is the moment to fit it to the new width.
    if (watched == capsule_ && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeCapsule(rise_, scale_);
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* BottomActionBar::capsule() const {
    return capsule_;
}

QSize BottomActionBar::sizeHint() const {
    const QSize content = capsule_->sizeHint();
    const int width = std::isinf(maxWidth_) ? content.width() : qCeil(maxWidth_);
    return {width + qRound(2 * kSideMargin),
            qMax(content.height(), qRound(Bar::height)) + qRound(Bar::bottomMargin)};
}

QSize BottomActionBar::minimumSizeHint() const {
    return {qRound(2 * kSideMargin), sizeHint().height()};
}

void BottomActionBar::paintEvent(QPaintEvent*) {
    // The capsule's shadow, of its shape only: a shadow effect on the capsule would also
    // shadow its text, which shows through the translucent glass.
    const QRect capsule = capsule_->geometry();
    if (capsule.isEmpty()) {
        return;
    }
    constexpr int blur = 20;
    constexpr int shrink = 8;  // blurring by scaling down and up again
    if (shadow_.size() != capsule.size() + QSize(2 * blur, 2 * blur)) {
        QImage shape(capsule.size() + QSize(2 * blur, 2 * blur),
                     QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            QPainter p(&shape);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(AppShape::capsule(QRectF(blur, blur, capsule.width(), capsule.height())),
                       QColor(0, 0, 0, qRound(0.3 * 255)));
        }
        shadow_ =
            shape.scaled(shape.size() / shrink, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(shape.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The shadow reaches further down than the bar's bottom margin; it is faded out over that
    // margin so it ends softly at the bar's edge instead of being cut there.
    const QPoint at = capsule.topLeft() + QPoint(-blur, 14 - blur);
    // Faded once per place: the bar repaints under every change of its summary.
    if (faded_.isNull() || fadedFor_ != capsule || fadedHeight_ != height() ||
        faded_.size() != shadow_.size()) {
        faded_ = shadow_.copy();
        QPainter f(&faded_);
        f.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(QPointF(0, capsule.bottom() + 1 - at.y()),
                             QPointF(0, height() - at.y()));
        fade.setColorAt(0, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        f.fillRect(faded_.rect(), fade);
        f.end();
        fadedFor_ = capsule;
        fadedHeight_ = height();
    }
    QPainter painter(this);
    painter.drawImage(at, faded_);
}

void BottomActionBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCapsule(rise_, scale_);
}

void BottomActionBar::placeCapsule(qreal rise, qreal scale) {
    rise_ = rise;
    scale_ = scale;
    // Scaled about its bottom centre while it appears.
    // Where the side margins leave too little room the capsule takes some of them rather than
    // squeeze its buttons below their size.
    const qreal least = qMin(capsule_->minimumSizeHint().width(), width());
    const qreal w =
        qMax(actionBarWidth(capsule_->sizeHint().width(), maxWidth_, width()), least) * scale;
    const qreal h = qMax(capsule_->sizeHint().height(), qRound(Bar::height)) * scale;
    const qreal bottom = height() - Bar::bottomMargin + rise;
    const QRect place(qRound((width() - w) / 2), qRound(bottom - h), qRound(w), qRound(h));
    // The shadow follows the capsule; a capsule that stays put needs nothing redrawn around it.
    if (place == capsule_->geometry())
        return;
    capsule_->setGeometry(place);
    update();
}

void BottomActionBar::appear() {
    if (AppEnvironment::staticRendering(this)) {
        return;
    }
    const bool reduce = AppAppearance::reduceMotion();
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    InnerEffects::hold(this, true);
    auto* run = new QVariantAnimation(this);
    (reduce ? AppMotion::reducedFade() : AppMotion::Curve::standard()).applyTo(run);
    run->setStartValue(0.0);
    run->setEndValue(1.0);
    const qreal travel = reduce ? 0 : height();
    placeCapsule(travel, travel > 0 ? 0.92 : 1);  // the first frame, before the clock ticks
    connect(run, &QVariantAnimation::valueChanged, this, [this, fade, travel](const QVariant& v) {
        const qreal p = v.toDouble();
        fade->setOpacity(p);
        placeCapsule((1 - p) * travel, travel > 0 ? 0.92 + 0.08 * p : 1);
    });
    connect(run, &QVariantAnimation::finished, this, [this] {
        setGraphicsEffect(nullptr);
        InnerEffects::hold(this, false);
        placeCapsule(0, 1);
    });
    run->start(QAbstractAnimation::DeleteWhenStopped);
}

QString actionBarDetailText(const QStringList& details) {
    QString text;
    for (const QString& part : details) {
        if (!part.isEmpty()) {
            text += QStringLiteral(" \u00B7 ") + part;
        }
    }
    return text;
}

ActionBarSummary::ActionBarSummary(const QString& count, const QStringList& details,
                                   QWidget* parent)
    : QWidget(parent), count_(count) {
    setDetails(details);
    setAccessibleName(count_ + actionBarDetailText(details_));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ActionBarSummary::setDetails(const QStringList& details) {
    QStringList kept;
    for (const QString& part : details) {
        if (!part.isEmpty()) {
            kept.append(part);
        }
    }
    if (kept == details_) {
        return;
    }
    // Details of the same width (a score that moved by a point) leave the bar where it is.
    const QSize before = sizeHint();
    details_ = kept;
    if (holdsWidest_)
        widest_ = std::max(widest_, qCeil(naturalWidth()) + 1);
    setAccessibleName(count_ + actionBarDetailText(details_));
    if (sizeHint() != before)
        updateGeometry();
    update();
}

void ActionBarSummary::setHoldsWidest(bool on) {
    holdsWidest_ = on;
    widest_ = on ? qCeil(naturalWidth()) + 1 : 0;
    updateGeometry();
}

qreal ActionBarSummary::naturalWidth() const {
    // Asked for on every layout pass; the few texts a bar shows are measured once each.
    return ShapedText::advance(barFont(FontWeight::bold), count_) +
           ShapedText::advance(barFont(), actionBarDetailText(details_));
}

QSize ActionBarSummary::sizeHint() const {
    return {std::max(widest_, qCeil(naturalWidth()) + 1),
            qCeil(QFontMetricsF(barFont(FontWeight::bold)).height())};
}

QSize ActionBarSummary::minimumSizeHint() const {
    // Room for the count (or its start) at least: squeezed to nothing the summary would vanish.
    constexpr int kLeast = 96;
    const int count = qCeil(ShapedText::advance(barFont(FontWeight::bold), count_)) + 1;
    return {qMin(count, kLeast), sizeHint().height()};
}

void ActionBarSummary::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFont bold = barFont(FontWeight::bold);
    const QFont regular = barFont();
    // One line: the count shortened only when not even it fits, the details after it.
    const QString count = QFontMetricsF(bold).elidedText(count_, Qt::ElideRight, width());
    const qreal countWidth = ShapedText::advance(bold, count);
    painter.setFont(bold);
    painter.setPen(AppPalette::textPrimary.resolve(this));
    painter.drawText(QRectF(0, 0, countWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     count);
    const qreal rest = width() - countWidth;
    if (rest > 0) {
        painter.setFont(regular);
        painter.setPen(AppPalette::textSecondary.resolve(this));
        const QString detail =
            QFontMetricsF(regular).elidedText(actionBarDetailText(details_), Qt::ElideRight, rest);
        painter.drawText(QRectF(countWidth, 0, rest, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         detail);
    }
}

ActionBarMenu::ActionBarMenu(const QString& label, const std::function<void(QMenu*)>& items,
                             QWidget* parent)
    : QAbstractButton(parent), menu_(new QMenu(this)) {
    setToolTip(label);
    setAccessibleName(label);
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    if (items) {
        items(menu_);
    }
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The bar sits at the foot of the window, so the menu opens upwards.
        const QSize size = menu_->sizeHint();
        menu_->popup(mapToGlobal(QPoint(width() - size.width(), -size.height() - 4)));
    });
}

bool ActionBarMenu::hitButton(const QPoint& pos) const {
    return AppShape::circle(QRectF(rect())).contains(pos);
}

void ActionBarMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::bgSelected.resolve(this));
    painter.drawEllipse(QRectF(rect()));
    const qreal side = AppSymbols::sideForPointSize(Bar::buttonFontSize);
    AppSymbols::paint(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                      "ellipsis"_sym, AppPalette::textSecondary.resolve(this));
}

}  // namespace tovra::ui
