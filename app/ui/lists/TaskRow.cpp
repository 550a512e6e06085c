/*
 * Lays out and paints one task row by hand. The checkbox or status mark and the accessory are
 * child widgets, while the hover fill, texts and chips are drawn in paintEvent(). Layouts ask
 * heightForWidth() for the height, and painting places things with the same measuring helpers, so
 * a change to spacing or fonts has to reach both or the drawing no longer matches the height.
 * Title, subtitle and chips are set once, at construction; only the status changes later, through
 * setStatus(), which either updates the checkbox or has buildLeading() replace the leading widget.
 * place() positions the child widgets after such a swap and on each resize.
 */
#include "app/ui/lists/TaskRow.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QtMath>

#include "app/ui/lists/PaintedListView.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

// Texts start at 12 + 20 + 8 = 40 points from the left edge. That sum is written out in several
// methods below, which have to agree on it.
constexpr qreal kTaskRowPadX = 12;
constexpr qreal kTaskRowPadY = 8;
constexpr qreal kTaskRowSpacing = 8;
constexpr qreal kLeading = 20;
// The least room beside the chips a title keeps before the chips move under it.
constexpr qreal kTitleRoom = 140;
// Stands between the texts and the first line of chips; the chip lines themselves are
// RowChips::gap apart.
constexpr qreal kChipLineGap = 6;

// One source for the title font, shared by measuring and painting. A different font in either
// place would make the cut, the chip placement and the row height disagree with what is drawn.
QFont taskRowTitleFont() {
    return AppFont::withWeight(AppFont::body(), FontWeight::semibold);
}

}  // namespace

// The accessory may be null; otherwise the row becomes its parent and so deletes it. The first
// leading widget is built without an animation, since nothing is on screen yet to change from.
TaskRow::TaskRow(const QString& title, std::optional<QString> subtitle, TaskStatus status,
                 std::vector<CheckNode::Chip> chips, bool dimmed, std::function<void()> onToggle,
                 QWidget* accessory, QWidget* parent)
    : QWidget(parent),
      title_(title),
      subtitle_(std::move(subtitle)),
      status_(status),
      chips_(std::move(chips)),
      dimmed_(dimmed),
      onToggle_(std::move(onToggle)),
      accessory_(accessory),
      hover_(new AnimatedValue(this, 0)) {
    if (accessory_ != nullptr) {
        accessory_->setParent(this);
    }
    // Not Fixed: a fixed row is held to its one-line height even when its chips need a second.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(title);
    buildLeading(false);
}

QString TaskRow::accessibilityValue(const TaskStatus& status) {
    return status.kind == TaskStatus::Case::pick ? QString() : status.caseName();
}

// Dimming wins over the pick's own flag: a pick with pickEnabled true in a dimmed row still gives
// a disabled checkbox.
bool TaskRow::checkboxEnabled(const TaskStatus& status, bool dimmed) {
    return status.kind == TaskStatus::Case::pick && status.pickEnabled && !dimmed;
}

void TaskRow::setStatus(TaskStatus status) {
    if (status == status_) {
        return;
    }
    // Compared before status_ is overwritten. Statuses made by the TaskStatus factories differ
    // within one case only when both are picks, which is why the branch below can use box_ without
    // a null check.
    const bool caseChanged = status.kind != status_.kind;
    status_ = status;
    if (!caseChanged) {
        box_->setState(status.pickState);
        box_->setEnabled(checkboxEnabled(status_, dimmed_));
        return;
    }
    // A hidden row swaps at once, as does one under static rendering, where a half-faded frame
    // could otherwise be captured.
    buildLeading(isVisible() && !AppEnvironment::staticRendering(this));
}

// Replaces the leading widget to suit status_, so status_ has to be set first. Afterwards exactly
// one of box_ and mark_ is non-null. Pointers got earlier from checkbox() or mark() dangle after
// this call.
void TaskRow::buildLeading(bool animate) {
    delete box_;
    delete mark_;
    box_ = nullptr;
    mark_ = nullptr;
    // The spoken value depends on the case alone, so refreshing it here is enough; a change inside
    // a pick leaves it empty.
    AppAccessibility::describe(this, QAccessible::ListItem, accessibilityValue(status_));
    const AppAnimation swap =
        AppAppearance::reduceMotion() ? AppMotion::reducedFade() : AppMotion::spring(0.4, 0.7);
    if (status_.kind == TaskStatus::Case::pick) {
        box_ = new TriStateCheckbox(
            status_.pickState, checkboxEnabled(status_, dimmed_), title_,
            [this] {
                if (onToggle_) {
                    onToggle_();
                }
            },
            this);
        if (animate) {
            // The box enters with a fade; it has no scale of its own to run.
            auto* fade = new QGraphicsOpacityEffect(box_);
            // The box takes ownership of the effect, so both go together at the next swap.
            box_->setGraphicsEffect(fade);
            auto* in = new AnimatedValue(box_, 0);
            // Clamped because an animated value may run past its end, while opacity is only
            // meaningful from 0 to 1.
            connect(in, &AnimatedValue::valueChanged, fade,
                    [fade](qreal v) { fade->setOpacity(qBound<qreal>(0, v, 1)); });
            // A new QGraphicsOpacityEffect starts at 0.7, so without this the box could flash
            // nearly opaque before the fade begins.
            fade->setOpacity(0);
            in->animateTo(1, swap);
        }
    } else {
        mark_ = new TaskStatusMark(status_, this);
        if (animate) {
            mark_->appear(swap);
        }
    }
    // The new widget has no position yet, and a child added to a row already on screen stays
    // hidden until show() is called.
    place();
    (box_ != nullptr ? static_cast<QWidget*>(box_) : mark_)->show();
}

// Centres the child widgets on the row's full height, even when chips take lines under the texts.
// In a row 52 high the leading square is (12, 16, 20, 20) with its centre at (22, 26), so the box
// goes to (14, 18).
void TaskRow::place() {
    const qreal cy = height() / 2.0;
    const QRectF leading(kTaskRowPadX, cy - kLeading / 2, kLeading, kLeading);
    if (box_ != nullptr) {
        box_->move(qRound(leading.center().x() - 8), qRound(leading.center().y() - 8));
    }
    if (mark_ != nullptr) {
        // An 18-point glyph whose rings may reach one point past it.
        mark_->setGeometry(leading.toRect());
    }
    if (accessory_ != nullptr) {
        const QSize s = accessory_->sizeHint();
        accessory_->setGeometry(int(width() - kTaskRowPadX - s.width()),
                                qRound(cy - s.height() / 2.0), s.width(), s.height());
    }
}

// Must give the same width as paintEvent() works out, or the subtitle wraps differently from the
// height reserved for it. With no accessory, a row 300 wide and chips 100 wide beside the texts,
// the right edge is 288 - 100 - 8 = 180, which leaves 180 - 40 = 140.
qreal TaskRow::textWidth(qreal width) const {
    const qreal left = kTaskRowPadX + kLeading + kTaskRowSpacing;
    qreal right = textsRight(width);
    if (!chips_.empty() && !chipsBelow(width))
        right = qMax(left, right - RowChips::width(chips_)) - kTaskRowSpacing;
    return qMax<qreal>(0, right - left);
}

// Measures the wrapped subtitle with the font and wrap flag that paintEvent() draws it with; the
// 1e6 height stands for no limit. With under one point of width it counts as one line, so a
// collapsed row does not grow by a line for each word.
qreal TaskRow::subtitleHeight(qreal textWidth) const {
    if (!subtitle_)
        return 0;
    const qreal line = RowText::lineHeight(AppFont::caption());
    if (textWidth < 1)
        return line;
    const QRectF wrapped = QFontMetricsF(AppFont::caption())
                               .boundingRect(QRectF(0, 0, textWidth, 1e6),
                                             Qt::TextWordWrap | Qt::AlignLeft, *subtitle_);
    return qMax(line, wrapped.height());
}

// The 2 is the gap between title and subtitle; paintEvent() repeats it when it moves down to the
// subtitle.
qreal TaskRow::textBlockHeight(qreal width) const {
    return RowText::lineHeight(taskRowTitleFont()) +
           (subtitle_ ? 2 + subtitleHeight(textWidth(width)) : 0);
}

// The right edge of the texts and chips: the row less its padding and accessory.
qreal TaskRow::textsRight(qreal width) const {
    qreal right = width - kTaskRowPadX;
    if (accessory_ != nullptr) {
        right -= accessory_->sizeHint().width() + kTaskRowSpacing;
    }
    return right;
}

// The texts claim their unwrapped width, but no more than kTitleRoom, so a long title does not
// push the chips down by itself. With chips 100 wide, a long title and no accessory, 100 + 8 + 140
// = 248 has to fit: a row of 300 has room for 288 - 40 = 248 and keeps them beside, one of 299
// moves them below.
bool TaskRow::chipsBelow(qreal width) const {
    if (chips_.empty()) {
        return false;
    }
    const qreal room = textsRight(width) - (kTaskRowPadX + kLeading + kTaskRowSpacing);
    const QFontMetricsF title(taskRowTitleFont());
    qreal texts = title.horizontalAdvance(title_);
    if (subtitle_) {
        texts = qMax(texts, QFontMetricsF(AppFont::caption()).horizontalAdvance(*subtitle_));
    }
    return RowChips::width(chips_) + kTaskRowSpacing + qMin(texts, kTitleRoom) > room;
}

// Fills lines greedily and keeps the chips in order. With room for 100, a chip of 40 followed by
// one of 50 needs 40 + 4 + 50 = 94 and shares the line; followed by one of 60 it needs 104 and a
// new line starts. A chip wider than the room still gets a line, which paintEvent() clips.
std::vector<std::vector<CheckNode::Chip>> TaskRow::chipLines(qreal room) const {
    std::vector<std::vector<CheckNode::Chip>> lines;
    for (const CheckNode::Chip& chip : chips_) {
        if (lines.empty() ||
            RowChips::width(lines.back()) + RowChips::gap + RowChips::width({chip}) > room) {
            lines.emplace_back();
        }
        lines.back().push_back(chip);
    }
    return lines;
}

qreal TaskRow::chipLinesHeight(qreal width) const {
    const auto lines =
        qreal(chipLines(textsRight(width) - (kTaskRowPadX + kLeading + kTaskRowSpacing)).size());
    // The qMax keeps the gap count from going negative when there are no lines.
    return lines * RowChips::height() + qMax<qreal>(0, lines - 1) * RowChips::gap;
}

QSize TaskRow::sizeHint() const {
    const qreal accessory = accessory_ != nullptr ? accessory_->sizeHint().height() : 0;
    const qreal content =
        qMax(qMax(textBlockHeight(480), kLeading), qMax(accessory, RowChips::height()));
    return {480, qCeil(qMax(minimumHeight, content + 2 * kTaskRowPadY))};
}

// Chips below add to the text block's height, while chips beside only compete with it for the
// tallest. A text block of 34 with two chip lines of 18 takes 34 + 6 + 40 = 80, and 96 with
// padding. Rounding up keeps a fraction of a point from being cut off.
int TaskRow::heightForWidth(int width) const {
    const qreal accessory = accessory_ != nullptr ? accessory_->sizeHint().height() : 0;
    const qreal content =
        chipsBelow(width)
            ? qMax(qMax(kLeading, accessory),
                   textBlockHeight(width) + kChipLineGap + chipLinesHeight(width))
            : qMax(qMax(textBlockHeight(width), kLeading), qMax(accessory, RowChips::height()));
    return qCeil(qMax(minimumHeight, content + 2 * kTaskRowPadY));
}

QSize TaskRow::minimumSizeHint() const {
    return {200, sizeHint().height()};
}

void TaskRow::resizeEvent(QResizeEvent*) {
    place();
}

void TaskRow::enterEvent(QEnterEvent*) {
    hovered_ = true;
    hover_->animateTo(1, AppMotion::easeOut(0.18));
}

// Compares two results of RowText::line() rather than the line with title_ itself: line breaks
// show as escapes, so such a title would differ from its line even when it fits.
bool TaskRow::titleCut() const {
    const QFont font = taskRowTitleFont();
    const qreal whole = 1e6;  // wider than any line
    return RowText::line(font, title_, textWidth(width()), Qt::ElideRight) !=
           RowText::line(font, title_, whole, Qt::ElideRight);
}

bool TaskRow::event(QEvent* event) {
    // A cut title shows whole on hover; the accessible name always holds all of it.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // Works only while no tooltip is set on the row; one that is set goes to QWidget::event()
        // instead.
        if (titleCut())
            QToolTip::showText(help->globalPos(), title_, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void TaskRow::leaveEvent(QEvent*) {
    hovered_ = false;
    hover_->animateTo(0, AppMotion::easeOut(0.18));
}

void TaskRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dk = AppAppearance::isDark(this);
    const QRectF all(rect());
    if (hover_->value() > 0) {
        painter.fillPath(AppShape::roundedRect(all, 8),
                         AppPalette::bgHover.opacity(hover_->value()).resolve(dk));
    }
    const qreal cy = all.center().y();
    const qreal left = kTaskRowPadX + kLeading + kTaskRowSpacing;
    qreal right = textsRight(all.width());
    const qreal block = textBlockHeight(all.width());
    const bool below = chipsBelow(all.width());
    // Centres texts and chip lines as one block. In a row 96 high with 80 of content, y is 48 - 40
    // = 8, which is kTaskRowPadY.
    qreal y = cy - (below ? block + kChipLineGap + chipLinesHeight(all.width()) : block) / 2;
    if (below) {
        // Line by line under the texts; only a single chip wider than the row is cut.
        painter.save();
        painter.setClipRect(QRectF(left, all.top(), right - left, all.height()));
        qreal lineTop = y + block + kChipLineGap;
        for (const auto& line : chipLines(right - left)) {
            RowChips::paint(painter, left, lineTop + RowChips::height() / 2, line, dk,
                            AppEnvironment::reduceGlass(this));
            lineTop += RowChips::height() + RowChips::gap;
        }
        painter.restore();
    } else if (!chips_.empty()) {
        const qreal chipsLeft = qMax(left, right - RowChips::width(chips_));
        painter.save();
        painter.setClipRect(QRectF(chipsLeft, all.top(), right - chipsLeft, all.height()));
        RowChips::paint(painter, chipsLeft, cy, chips_, dk, AppEnvironment::reduceGlass(this));
        // Lifts the clip to the chips' area, which would otherwise hide the texts drawn next.
        painter.restore();
        right = chipsLeft - kTaskRowSpacing;
    }
    const qreal textWidth = qMax<qreal>(0, right - left);
    painter.setFont(taskRowTitleFont());
    painter.setPen((dimmed_ ? AppPalette::textTertiary : AppPalette::textPrimary).resolve(dk));
    RowText::draw(painter, QRectF(left, y, textWidth, RowText::lineHeight(taskRowTitleFont())),
                  title_, Qt::AlignLeft | Qt::AlignVCenter);
    if (subtitle_) {
        y += RowText::lineHeight(taskRowTitleFont()) + 2;
        painter.setFont(AppFont::caption());
        painter.setPen(AppPalette::textTertiary.resolve(dk));
        painter.drawText(QRectF(left, y, textWidth, subtitleHeight(textWidth)),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, *subtitle_);
    }
}

}  // namespace tovra::ui
