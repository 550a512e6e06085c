#include "app/kit/features/optimize/TaskInfoButton.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "app/kit/shared/L.h"
#include "app/ui/controls/AppPopover.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace P = ui::AppPalette;
using ui::operator""_sym;

TaskInfoButton::TaskInfoButton(QString title, QString detail, QStringList notes, bool isProtected,
                               bool canProtect, std::function<void()> onProtect, QWidget* parent)
    : QAbstractButton(parent),
      title_(std::move(title)),
      detail_(std::move(detail)),
      notes_(std::move(notes)),
      protected_(isProtected),
      canProtect_(canProtect),
      onProtect_(std::move(onProtect)) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(L::format(QStringLiteral("optimize.about"), title_));
    setToolTip(accessibleName());
    connect(this, &QAbstractButton::clicked, this, [this] { setShown(!shown()); });
}

TaskInfoButton::~TaskInfoButton() {
    if (popover_)
        popover_->deleteLater();
}

QString TaskInfoButton::protectTitle(bool isProtected) {
    return L::text(isProtected ? QStringLiteral("optimize.allowAgain")
                               : QStringLiteral("optimize.neverRun"));
}

bool TaskInfoButton::hitButton(const QPoint& pos) const {
    const QPointF c = QRectF(rect()).center();
    const QPointF d = QPointF(pos) - c;
    return d.x() * d.x() + d.y() * d.y() <= (side / 2.0) * (side / 2.0);
}

void TaskInfoButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (hasFocus()) {
        p.setPen(QPen(P::accentInfo.resolve(this), 2));
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    } else {
        p.setPen(QPen(P::strokeHairline.resolve(this), 1));
        p.drawEllipse(r);
    }
    const qreal glyph =
        ui::AppSymbols::sideForPointSize(QFontInfo(ui::AppFont::caption()).pointSizeF());
    ui::AppSymbols::paint(
        p, QRectF(r.center().x() - glyph / 2, r.center().y() - glyph / 2, glyph, glyph), "info"_sym,
        P::textSecondary.resolve(this));
}

// The system closes a popover on a click outside it; it is then no longer shown, though it is
// deleted only later.
bool TaskInfoButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popover_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close))
        popover_ = nullptr;
    // Without a compositor a translucent window shows black: the corners are cut instead, at
    // whatever height the wrapped texts give it.
    if (event->type() == QEvent::Resize && watched->isWidgetType()) {
        auto* pop = static_cast<QWidget*>(watched);
        if (pop->parent() == this && pop->isWindow())
            pop->setMask(QRegion(
                ui::AppShape::roundedRect(QRectF(pop->rect()), 12).toFillPolygon().toPolygon()));
    }
    return QAbstractButton::eventFilter(watched, event);
}

void TaskInfoButton::setShown(bool on) {
    if (on == shown())
        return;
    if (!on) {
        QWidget* pop = popover_;
        popover_ = nullptr;
        pop->close();
        return;
    }
    ui::AppPopover* pop = buildPopover();
    popover_ = pop;
    pop->adjustSize();
    // Beside the button's trailing edge; on its leading side when the window ends first.
    const QRect room = window()->geometry();
    const QPoint anchor = mapToGlobal(QPoint(width() + 6, height() / 2));
    QPoint at(anchor.x(), anchor.y() - pop->height() / 2);
    if (at.x() + pop->width() > room.right())
        at.setX(mapToGlobal(QPoint(-6, 0)).x() - pop->width());
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - pop->height())));
    pop->move(at);
    // Keys reach the popover: Space on its button protects or allows the task.
    pop->popUp(nullptr);
    pop->setAnchor(this);
}

ui::AppPopover* TaskInfoButton::buildPopover() {
    // A popover rather than a pop-up, so a screen reader reaches its texts and button.
    auto* pop = new ui::AppPopover(this);
    pop->setAccessibleName(title_);
    pop->installEventFilter(this);
    // The glass is drawn over the window colour: a popover window has nothing behind it.
    QPalette base = pop->palette();
    base.setColor(QPalette::Window, P::bgWindow.resolve(this));
    pop->setPalette(base);
    pop->setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(pop);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new ui::SurfaceBox(ui::Surface::glassy(12), pop);
    outer->addWidget(panel);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(8);
    auto wrapping = [&](const QString& text, const QFont& font, ui::ColorPair color) {
        auto* label = new ui::AppLabel(text, font, color, panel);
        label->setWordWrap(true);
        label->setFixedWidth(popoverWidth - 32);
        label->setAccessibleName(text);
        v->addWidget(label);
    };
    wrapping(title_, ui::AppFont::cardTitle(), P::textPrimary);
    wrapping(detail_, ui::AppFont::body(), P::textSecondary);
    for (const QString& note : notes_)
        wrapping(note, ui::AppFont::caption(), P::textTertiary);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* protect =
        new ui::SecondaryButton(protectTitle(protected_), ui::ButtonSize::regular, [this] {
            // The row may be rebuilt by the action: close
            // first, then act.
            auto action = onProtect_;
            setShown(false);
            if (action)
                action();
        });
    protect->setAccessibleName(protectTitle(protected_));
    protect->setEnabled(canProtect_);
    row->addWidget(protect);
    v->addLayout(row);
    pop->setFixedWidth(popoverWidth);
    pop->adjustSize();
    return pop;
}

}  // namespace tovra::kit
