#include "app/ui/layout/AppShell.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/layout/AppGlyph.h"
#include "app/ui/layout/AppScrollBar.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::ui {
namespace {

constexpr qreal kRowRadius = 12;
constexpr qreal kRowPaddingX = 12;
constexpr int kRowMinHeight = 34;
constexpr int kListWidth = 184;  // the 200-point sidebar less 8 on each side

// A sidebar row reads as a button with the "selected" state while selected.
class SidebarButtonAccessible : public QAccessibleWidget {
  public:
    explicit SidebarButtonAccessible(SidebarButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return static_cast<SidebarButton*>(widget())->entry().title;
        }
        return QAccessibleWidget::text(t);
    }
    // Pressable by a screen reader, as the standard button interface would be.
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            static_cast<SidebarButton*>(widget())->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<SidebarButton*>(widget())->isSelected();
        return s;
    }
};

QAccessibleInterface* sidebarAccessible(const QString&, QObject* object) {
    if (auto* button = qobject_cast<SidebarButton*>(object)) {
        return new SidebarButtonAccessible(button);
    }
    return nullptr;
}

// A thin line or blank room in the sidebar list.
class Rule : public QWidget {
  public:
    Rule(int height, bool line, QWidget* parent) : QWidget(parent), line_(line) {
        setFixedHeight(height);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (line_) {
            // 12 above and 8 below the line, 12 in from both sides.
            QPainter(this).fillRect(QRectF(12, 12, width() - 24, 1),
                                    AppPalette::strokeHairline.resolve(this));
        }
    }

  private:
    bool line_;
};

QWidget* padded(QWidget* content, QMargins margins, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    layout->addWidget(content);
    return box;
}

// The entries and the footer ask for their whole height, and give way (and scroll) in a short
// sidebar.
class EntryArea : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        return widget() != nullptr ? widget()->sizeHint() : QScrollArea::sizeHint();
    }
    QSize minimumSizeHint() const override { return {0, 0}; }
};

// A box of the sidebar that keeps its own height however short the window (taller for
// wrapping text, never shorter).
QWidget* holdsHeight(QWidget* box) {
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return box;
}

}  // namespace

std::vector<SidebarLine> sidebarLines(const QList<SidebarSection>& sections,
                                      const QVariant& selection) {
    std::vector<SidebarLine> lines;
    for (const SidebarSection& section : sections) {
        if (section.title) {
            lines.push_back({SidebarLine::Kind::heading, *section.title, {}, false});
        } else if (section.divider) {
            lines.push_back({SidebarLine::Kind::divider, {}, {}, false});
        } else if (section.id != sections.front().id) {
            lines.push_back({SidebarLine::Kind::gap, {}, {}, false});
        }
        for (const SidebarEntry& entry : section.items) {
            lines.push_back({SidebarLine::Kind::row, {}, entry, entry.id == selection});
        }
    }
    return lines;
}

SidebarButton::SidebarButton(const SidebarEntry& entry, bool selected, std::function<void()> action,
                             QWidget* parent)
    : QAbstractButton(parent),
      entry_(entry),
      selected_(selected),
      hover_(new AnimatedValue(this, 0)),
      select_(new AnimatedValue(this, selected ? 1 : 0)) {
    static const bool installed = [] {
        QAccessible::installFactory(&sidebarAccessible);
        return true;
    }();
    (void)installed;
    setText(entry.title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    AppFocusRing::setRadius(this, kRowRadius);
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

void SidebarButton::setSelected(bool selected) {
    if (selected_ == selected) {
        return;
    }
    selected_ = selected;
    select_->animateTo(selected ? 1 : 0, AppMotion::control());
    update();
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

qreal SidebarButton::hoverAmount() const {
    return hover_->value();
}

QSize SidebarButton::sizeHint() const {
    return {kListWidth, kRowMinHeight};
}

QSize SidebarButton::minimumSizeHint() const {
    return {0, kRowMinHeight};
}

void SidebarButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    hover_->animateTo(1, AppMotion::control());
    QAbstractButton::enterEvent(event);
}

void SidebarButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    hover_->animateTo(0, AppMotion::control());
    QAbstractButton::leaveEvent(event);
}

void SidebarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const QPainterPath shape = AppShape::roundedRect(box, kRowRadius);
    const qreal chosen = select_->value();
    if (hover_->value() > 0 && chosen < 1) {
        painter.fillPath(shape,
                         AppPalette::bgHover.opacity(hover_->value() * (1 - chosen)).resolve(this));
    }
    if (chosen > 0) {
        // Twice the selection fill: a hovered row (bgHover) must not pass for the selected one.
        painter.fillPath(shape, AppPalette::bgSelected.opacity(2 * chosen).resolve(this));
        // The top highlight: the outline fading out towards the middle.
        QLinearGradient fade(box.topLeft(), QPointF(box.left(), box.center().y()));
        fade.setColorAt(0, AppPalette::strokeHairline.opacity(chosen).resolve(this));
        fade.setColorAt(1, Qt::transparent);
        painter.setPen(QPen(QBrush(fade), 1));
        painter.drawPath(AppShape::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRowRadius));
    }

    const QColor color =
        (selected_ ? AppPalette::textPrimary : AppPalette::textSecondary).resolve(this);
    const QRectF content = box.adjusted(kRowPaddingX, 0, -kRowPaddingX, 0);
    const QRectF iconBox(content.left(), box.center().y() - SidebarItem::iconWidth / 2,
                         SidebarItem::iconWidth, SidebarItem::iconWidth);
    if (auto glyph = AppGlyph::shape(entry_.systemImage)) {
        const qreal inset = (SidebarItem::iconWidth - SidebarItem::glyphSide) / 2;
        painter.fillPath((*glyph)(iconBox.adjusted(inset, inset, -inset, -inset)), color);
    } else {
        const qreal side = AppSymbols::sideForPointSize(AppFont::spec(AppFont::Token::body).size);
        AppSymbols::paint(
            painter,
            QRectF(iconBox.center().x() - side / 2, iconBox.center().y() - side / 2, side, side),
            entry_.systemImage, color);
    }
    const qreal spacing = 8;  // icon to title, the label's default
    QRectF titleBox = content.adjusted(SidebarItem::iconWidth + spacing, 0, 0, 0);
    if (entry_.badge) {
        QFont badgeFont = AppFont::caption();
        painter.setFont(badgeFont);
        painter.setPen(AppPalette::textSecondary.resolve(this));
        const qreal badgeWidth = TabularText::width(badgeFont, *entry_.badge);
        TabularText::draw(painter, titleBox, Qt::AlignRight | Qt::AlignVCenter, *entry_.badge);
        titleBox.setRight(titleBox.right() - badgeWidth - spacing);
    }
    painter.setFont(AppFont::withWeight(AppFont::body(),
                                        selected_ ? FontWeight::semibold : FontWeight::regular));
    painter.setPen(color);
    painter.drawText(
        titleBox, Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(entry_.title, Qt::ElideRight, qRound(titleBox.width())));
}

AppShell::AppShell(QList<SidebarSection> sections, ValueBinding<QVariant> selection,
                   QWidget* header, QWidget* footer, DetailBuilder detail, QWidget* parent)
    : QWidget(parent),
      sections_(std::move(sections)),
      selection_(std::move(selection)),
      detail_(std::move(detail)) {
    // The least height is the window's to hold: the menu bar above the shell takes part of it.
    setMinimumWidth(kMinimumWidth);

    // Created first, so the sidebar floats above it.
    detailHost_ = new AppPhaseSwitch(AppMotion::Moment::screenSwitch, this);

    sidebar_ = new SurfaceBox(Surface::glassy(16), this);
    auto* column = new QVBoxLayout(sidebar_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (header != nullptr) {
        column->addWidget(holdsHeight(padded(header, {16, 24, 16, 12}, sidebar_)));
    }

    // The entries and the footer under them share one scrolling area: while they fit, a stretch
    // keeps the footer at the sidebar's bottom edge; when they do not, list and footer scroll
    // together under a scroll bar that says more lies below, and a row the keyboard reaches is
    // scrolled into view.
    entryArea_ = new EntryArea(sidebar_);
    entryArea_->setFrameShape(QFrame::NoFrame);
    entryArea_->setFocusPolicy(Qt::NoFocus);  // its rows take the keyboard, not the area
    entryArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    entryArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    AppScrollBarStyle::apply(entryArea_);
    entryArea_->setWidgetResizable(true);
    entryArea_->viewport()->setAutoFillBackground(false);

    const auto fill = [this](const std::vector<SidebarLine>& lines, QWidget* list,
                             QVBoxLayout* listLayout) {
        for (const SidebarLine& line : lines) {
            switch (line.kind) {
                case SidebarLine::Kind::heading: {
                    auto* label = new AppLabel(
                        line.heading, AppFont::withWeight(AppFont::caption(), FontWeight::semibold),
                        AppPalette::textTertiary, list);
                    listLayout->addWidget(padded(label, {12, 12, 12, 2}, list));
                    break;
                }
                case SidebarLine::Kind::divider:
                    listLayout->addWidget(new Rule(21, true, list));
                    break;
                case SidebarLine::Kind::gap:
                    listLayout->addWidget(new Rule(12, false, list));
                    break;
                case SidebarLine::Kind::row: {
                    const QVariant id = line.entry.id;
                    auto* row = new SidebarButton(
                        line.entry, line.selected, [this, id] { select(id); }, list);
                    row->installEventFilter(this);
                    rows_.append(row);
                    listLayout->addWidget(row);
                    break;
                }
            }
        }
    };
    auto* content = new QWidget();
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    auto* list = new QWidget(content);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(8, 4, 8, 4);
    listLayout->setSpacing(2);
    fill(sidebarLines(sections_, selection_.get()), list, listLayout);
    contentLayout->addWidget(list);
    contentLayout->addStretch(1);
    if (footer != nullptr) {
        footer_ = padded(footer, {12, 12, 12, 12}, content);
        contentLayout->addWidget(footer_);
    }
    entryArea_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on; the glass shows through
    column->addWidget(entryArea_, 1);

    setTabStop(nullptr);
    showDetail(selection_.get());
    connect(qApp, &QApplication::focusChanged, this, &AppShell::watchFocus);
}

void AppShell::setTabStop(SidebarButton* row) {
    if (row == nullptr) {
        const auto selected = std::find_if(rows_.begin(), rows_.end(),
                                           [](SidebarButton* r) { return r->isSelected(); });
        row = selected != rows_.end() ? *selected : rows_.value(0);
    }
    // The list is one stop on the way through the window, as lists are on the desktop: the
    // row the keyboard was last on (or the selected one) takes Tab, the arrows the rest.
    for (SidebarButton* r : rows_) {
        r->setFocusPolicy(r == row ? Qt::TabFocus : Qt::NoFocus);
    }
}

SidebarButton* AppShell::tabStop() const {
    for (SidebarButton* r : rows_) {
        if (r->focusPolicy() & Qt::TabFocus) {
            return r;
        }
    }
    return nullptr;
}

SidebarButton* AppShell::rowFrom(SidebarButton* from, int key) const {
    QList<SidebarButton*> reachable;
    for (SidebarButton* r : rows_) {
        if (r->isVisibleTo(sidebar_) && r->isEnabled()) {
            reachable.append(r);
        }
    }
    if (reachable.isEmpty()) {
        return nullptr;
    }
    const qsizetype at = reachable.indexOf(from);
    switch (key) {
        case Qt::Key_Home:
            return reachable.front();
        case Qt::Key_End:
            return reachable.back();
        case Qt::Key_Up:
            return at > 0 ? reachable[at - 1] : nullptr;
        case Qt::Key_Down:
            return at >= 0 && at + 1 < reachable.size() ? reachable[at + 1] : nullptr;
        default:
            return nullptr;
    }
}

bool AppShell::eventFilter(QObject* watched, QEvent* event) {
    auto* row = qobject_cast<SidebarButton*>(watched);
    if (row == nullptr || !rows_.contains(row)) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::FocusIn) {
        setTabStop(row);
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            return false;
        }
        switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Home:
            case Qt::Key_End:
                // At either end the keyboard stays where it is: the list does not wrap.
                if (SidebarButton* next = rowFrom(row, key->key())) {
                    setTabStop(next);  // first: the ring is drawn for a Tab stop only
                    next->setFocus(Qt::TabFocusReason);
                }
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (!key->isAutoRepeat()) {
                    row->click();
                }
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

AppShell::~AppShell() {
    // Focus moves while the widgets below go; by then this is no shell to ask.
    disconnect(qApp, &QApplication::focusChanged, this, &AppShell::watchFocus);
}

void AppShell::watchFocus(QWidget* old, QWidget* now) {
    if (now != nullptr && entryArea_->widget()->isAncestorOf(now)) {
        entryArea_->ensureWidgetVisible(now, 0, 4);
    }
    // A screen that rebuilds or hides the control the keyboard was on leaves the focus to
    // the toolkit, which drops it or hands it to the next control in the window (the sidebar's
    // first button), also when the window comes back from a dialog. Once the change settled,
    // the keyboard goes back into the screen: to the control that took the old one's place,
    // else to the screen's first control. A control still there means the user left it.
    QWidget* shown = detailHost_->content();
    if (!focusEntered_ && now != nullptr && isAncestorOf(now)) {
        // The window's first focus goes to its first control, a sidebar row, where Return
        // would press the row: it starts on the screen itself instead (no control, no ring),
        // so that the screen's own keys work from the start and Tab goes on into the screen.
        focusEntered_ = true;
        if (shown != nullptr && sidebar_->isAncestorOf(now)) {
            QTimer::singleShot(0, this, [this, sidebarFocus = QPointer<QWidget>(now)] {
                QWidget* shown = detailHost_->content();
                if (shown != nullptr && QApplication::focusWidget() == sidebarFocus) {
                    shown->setFocus(Qt::ActiveWindowFocusReason);
                }
            });
        }
        return;
    }
    if (shown == nullptr) {
        return;
    }
    if (now != nullptr && (now == shown || shown->isAncestorOf(now))) {
        keyboardIn_ = now;
        keyboardName_ = now->accessibleName();
        keyboardType_ = now->metaObject()->className();
        keyboardOnScreen_ = now == shown;
        return;
    }
    if (old != nullptr && (old == shown || shown->isAncestorOf(old))) {
        keyboardIn_ = old;
        keyboardName_ = old->accessibleName();
        keyboardType_ = old->metaObject()->className();
        keyboardOnScreen_ = old == shown;
    }
    if (keyboardName_.isNull() && keyboardIn_ == nullptr) {
        return;  // the keyboard was never in this screen
    }
    QTimer::singleShot(0, this, [this] {
        const QPointer<QWidget> left = keyboardIn_;
        QWidget* focus = QApplication::focusWidget();
        if (left != nullptr && left->isVisible() && left->isEnabled()) {
            if (focus != nullptr && focus->window() == window()) {
                // The user moved on within the window (to the sidebar): left alone from now.
                keyboardIn_ = nullptr;
                keyboardName_ = QString();
            }
            return;
        }
        QWidget* shown = detailHost_->content();
        // A shell put away (another took the window's place) leaves the keyboard to that one.
        if (shown == nullptr || !isVisible() || !isActiveWindow() ||
            (focus != nullptr &&
             (focus == shown || shown->isAncestorOf(focus) || focus->window() != window()))) {
            return;
        }
        QWidget* next =
            keyboardOnScreen_ ? nullptr : focusReplacement(shown, keyboardName_, keyboardType_);
        if (next != nullptr) {
            next->setFocus(Qt::OtherFocusReason);
        } else {
            // On the screen itself: as it was, or while the screen has no control to take the
            // keyboard (all of them off during a run); Tab goes on into it from there.
            shown->setFocus(Qt::ActiveWindowFocusReason);
        }
    });
}

QWidget* AppShell::focusReplacement(QWidget* screen, const QString& name, const QByteArray& type) {
    QWidget* first = nullptr;
    QWidget* named = nullptr;
    for (QWidget* w = screen->nextInFocusChain(); w != nullptr && w != screen;
         w = w->nextInFocusChain()) {
        if (!screen->isAncestorOf(w) || !w->isVisible() || !w->isEnabled() ||
            (w->focusPolicy() & Qt::TabFocus) == 0 || w->focusProxy() != nullptr) {
            continue;
        }
        if (!name.isEmpty() && w->accessibleName() == name) {
            // A list and the button that opens it may share a name: the same kind wins.
            if (type.isEmpty() || type == w->metaObject()->className()) {
                return w;
            }
            named = named != nullptr ? named : w;
        }
        first = first != nullptr ? first : w;
    }
    return named != nullptr ? named : first;
}

QWidget* AppShell::sidebar() const {
    return sidebar_;
}

QWidget* AppShell::detail() const {
    return detailHost_->content();
}

void AppShell::select(const QVariant& id) {
    selection_.set(id);
    refresh();
}

void AppShell::refresh() {
    const QVariant current = selection_.get();
    QWidget* focus = QApplication::focusWidget();
    const bool keyboardInList = std::find(rows_.begin(), rows_.end(), focus) != rows_.end();
    for (SidebarButton* row : rows_) {
        row->setSelected(row->entry().id == current);
    }
    // The list's Tab stop is the chosen row; the keyboard in the list goes with the choice (a
    // click, a shortcut, a link), so the ring never stays on an entry whose screen is not shown.
    setTabStop(nullptr);
    if (SidebarButton* chosen = tabStop();
        chosen != nullptr && chosen->isSelected() && keyboardInList && focus != chosen) {
        chosen->setFocus(Qt::OtherFocusReason);
    }
    showDetail(current);
}

void AppShell::showDetail(const QVariant& key) {
    // Clicking the selected row again, or a refresh without a change, keeps the detail.
    if (detailHost_->content() != nullptr && key == shownKey_) {
        return;
    }
    shownKey_ = key;
    detailHost_->setPhase(key, detail_ ? detail_(key) : new QWidget());
}

void AppShell::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
}

void AppShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int leading = qRound(kSidebarWidth + 2 * kSidebarMargin);
    detailHost_->setGeometry(leading, 0, qMax(0, width() - leading), height());
    sidebar_->setGeometry(qRound(kSidebarMargin), qRound(kSidebarMargin), qRound(kSidebarWidth),
                          qMax(0, height() - qRound(2 * kSidebarMargin)));
}

}  // namespace tovra::ui
