// How a row of the check list looks: its measures, the boxes of its parts, its fills and the
// painting of a node's row and of a loading line.

#include <QPainter>
#include <QtMath>

#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/lists/UpdatePieces.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

constexpr qreal kCheckGroupListPadX = 12;
constexpr qreal kCheckGroupListSpacing = 8;
constexpr qreal kDisclosure = 14;
constexpr qreal kCheckGroupListBox = 16;
// The least gap kept between a row's left-hand text and the chips or value to its right.
constexpr qreal kMinSpacer = 12;

QFont titleFont(CheckListStyle style, int depth) {
    if (style == CheckListStyle::stacked) {
        return depth == 0 ? AppFont::withWeight(AppFont::body(), FontWeight::semibold)
                          : AppFont::body();
    }
    return AppFont::withWeight(AppFont::body(),
                               depth == 0 ? FontWeight::bold : FontWeight::semibold);
}

QFont subtitleFont(CheckListStyle style, const CheckNode& node) {
    if (node.subtitleIsPath) {
        return AppFont::path();
    }
    // A path keeps its own font in both styles, yet a stacked row still reserves the height of a
    // caption line for it.
    return style == CheckListStyle::stacked ? AppFont::caption() : AppFont::body();
}

QFont valueFont(CheckListStyle style, int depth) {
    if (style == CheckListStyle::inline_ && depth == 0) {
        return AppFont::withWeight(AppFont::body(), FontWeight::bold);
    }
    return AppFont::body();
}

}  // namespace

ColorPair CheckGroupList::subtitleColorOf(const CheckNode& node) {
    // The warning's deep yellow, deepened until it reads as text on a hovered row.
    static const ColorPair warning = AppContrast::legibleOnTint(
        AppPalette::accentWarningDeep, AppPalette::bgHover, AppContrast::text);
    return node.subtitleWarning ? warning : AppPalette::textTertiary;
}

QRectF CheckGroupList::accessoryBox(const QRectF& row, qreal width) {
    // Painting and button placement both use this box, which keeps the clickable area over the
    // drawn accessory. In a row from 0 to 400, a width of 30 gives a left edge of 400 - 12 - 30 =
    // 358.
    return {row.right() - kCheckGroupListPadX - width, row.top(), width, row.height()};
}

// An empty result means that nothing is painted under the row. paintNode() asks only for the
// resting fill and blends the hover colour in by itself.
std::optional<ColorPair> CheckGroupList::rowFill(CheckListStyle style, int depth, bool hovered) {
    if (hovered) {
        return AppPalette::bgHover;
    }
    if (style == CheckListStyle::inline_ || depth == 0) {
        return std::nullopt;
    }
    return AppPalette::bgSubtle.opacity(0.35);
}

qreal CheckGroupList::rowHeight(CheckListStyle style, int depth, bool hasSubtitle) {
    const qreal titleLine = qMax(RowText::lineHeight(titleFont(style, depth)), RowChips::height());
    if (style == CheckListStyle::inline_) {
        // An inline subtitle shares the title's line, so hasSubtitle makes no difference here.
        return qMax(depth == 0 ? 52.0 : 46.0, qMax(titleLine, 22.0));
    }
    const qreal block = titleLine + (hasSubtitle ? 1 + RowText::lineHeight(AppFont::caption()) : 0);
    const qreal pad = depth == 0 ? 8 : 5;
    // With a title line of 18 and no subtitle, a root row is 16 + 22 = 38 high and a deeper one 10
    // + 18 = 28; the second operand keeps room for the icon or checkbox when the text is lower.
    return qCeil(2 * pad + qMax(block, depth == 0 ? 22.0 : kCheckGroupListBox));
}

// Lays the parts out from left to right, each centred on the row's height. The disclosure's place
// is kept even for a node that cannot expand, so checkboxes of one depth line up. For a root row
// starting at 0, the disclosure spans 12 to 26, the checkbox 34 to 50 and the icon 58 to 80, with
// text from 88, or from 58 without an icon.
CheckGroupList::RowBoxes CheckGroupList::boxes(const QRectF& row, int depth, bool showsIcon) {
    RowBoxes b;
    const qreal cy = row.center().y();
    const qreal left = row.left() + kCheckGroupListPadX + depth * indent;
    b.disclosure = QRectF(left, cy - kDisclosure / 2, kDisclosure, kDisclosure);
    b.checkbox = QRectF(b.disclosure.right() + kCheckGroupListSpacing, cy - kCheckGroupListBox / 2,
                        kCheckGroupListBox, kCheckGroupListBox);
    qreal right = b.checkbox.right();
    if (showsIcon) {
        const qreal side = depth == 0 ? 22 : 16;
        b.icon = QRectF(right + kCheckGroupListSpacing, cy - side / 2, side, side);
        right = b.icon->right();
    }
    b.textLeft = right + kCheckGroupListSpacing;
    return b;
}

int CheckGroupList::lineHeight(const CheckTreeLine& line) const {
    // Measured once and then reused for every row, so a change of style or font takes effect only
    // after heights_ has been emptied.
    if (heights_.empty()) {
        // Root and deeper rows, without and with a subtitle, and the loading line.
        heights_ = {qCeil(rowHeight(style_, 0, false)), qCeil(rowHeight(style_, 0, true)),
                    qCeil(rowHeight(style_, 1, false)), qCeil(rowHeight(style_, 1, true)),
                    qCeil(RowText::lineHeight(AppFont::caption()) + 8)};
    }
    if (line.loading) {
        return heights_[4];
    }
    // For a row of a run, line.node is the node that holds the run, and its subtitles flag gives
    // the height without making the row's own node.
    const bool subtitle = line.run ? line.node->run->subtitles : line.node->subtitle.has_value();
    // All depths below the root share one pair of heights: a row at depth 2 with a subtitle reads
    // entry 2 + 1 = 3.
    return heights_[(line.depth == 0 ? 0 : 2) + (subtitle ? 1 : 0)];
}

QSize CheckGroupList::rowSize(const QModelIndex& index) const {
    // lines_ is not indexed by row, so the row has to go through lineOf() first.
    return {1, lineHeight(lines_[lineOf(std::size_t(index.row()))])};
}

// Leaves the painter's opacity, translation, pen and font changed, so a caller that paints several
// rows with one painter must save and restore it around each call.
void CheckGroupList::paintRow(QPainter& painter, const QRectF& rect, const QModelIndex& index) {
    const CheckTreeLine line = this->line(std::size_t(index.row()));
    painter.setRenderHint(QPainter::Antialiasing);
    // The appearing rows are a half-open range: first is included, second is not. appear_ must
    // exist while the range is set.
    if (appearing_ && std::size_t(index.row()) >= appearing_->first &&
        std::size_t(index.row()) < appearing_->second) {
        const qreal t = appear_->value();
        painter.setOpacity(t);
        // The row starts 8 above its place and slides down as it fades in: at t = 0.25 it is 6 too
        // high. Under reduced motion it only fades.
        const qreal offset = AppAppearance::reduceMotion() ? 0 : -8 * (1 - t);
        painter.translate(0, offset);
    }
    if (isLeaving(index.row())) {
        // Replaces the opacity set for an appearing row instead of multiplying it, so leaving wins
        // if both apply.
        painter.setOpacity(leave_->value());
    }
    if (line.loading) {
        paintLoading(painter, rect, line);
    } else {
        paintNode(painter, rect, line);
    }
    if (hasFocus() && index == currentIndex()) {
        // The keyboard's row: the focus ring, inside the row so that neighbours do not cover it.
        const qreal inset = AppFocusRing::width / 2 + 1;
        // Undoes the fade, so the ring shows at full strength on a row that is still appearing;
        // the slide's translation stays, which keeps the ring on the row.
        painter.setOpacity(1);
        painter.setPen(QPen(AppFocusRing::color(dark()), AppFocusRing::width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), 6, 6);
    }
}

void CheckGroupList::paintLoading(QPainter& painter, const QRectF& rect,
                                  const CheckTreeLine& line) {
    painter.setFont(AppFont::caption());
    painter.setPen(AppPalette::textTertiary.resolve(dark()));
    const qreal left = rect.left() + loadingIndent(line.depth);
    // The 4 above and 4 below use up the 8 that lineHeight() adds to the caption's line height.
    RowText::draw(painter, QRectF(left, rect.top() + 4, rect.right() - left, rect.height() - 8),
                  loadingText_, Qt::AlignLeft | Qt::AlignVCenter);
}

void CheckGroupList::paintNode(QPainter& painter, const QRectF& rect, const CheckTreeLine& line) {
    const CheckNode& node = *line.node;
    const int depth = line.depth;
    const bool dk = dark();
    const bool stacked = style_ == CheckListStyle::stacked;
    const qreal radius = stacked ? 0 : 10;
    const QPainterPath shape = AppShape::roundedRect(rect, radius);
    // The hover fill takes the place of the resting fill as it fades in.
    const qreal hover = hoverAmount(node.id);
    // The two fills cross-fade: at a hover amount of 0.25 the resting fill is painted with
    // opacity(0.75) and the hover fill with opacity(0.25).
    if (std::optional<ColorPair> resting = rowFill(style_, depth, false)) {
        painter.fillPath(shape, resting->opacity(1 - hover).resolve(dk));
    }
    if (hover > 0) {
        painter.fillPath(shape, AppPalette::bgHover.opacity(hover).resolve(dk));
    }
    if (depth == 0) {
        if (stacked) {
            // The shifts add up to rect.bottom() - 1, which puts the hairline inside the row's
            // lower edge, where the next row does not paint over it.
            painter.fillRect(
                QRectF(rect.left(), rect.bottom() - 1 + 1, rect.width(), 1).translated(0, -1),
                AppPalette::strokeHairline.resolve(dk));
        } else if (nodes_.empty() || nodes_.front().id != node.id) {
            // Inline root rows are divided by a line on top, left out for the first node, which
            // has nothing above it. The empty() test has to come first because front() needs an
            // element.
            painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1),
                             AppPalette::strokeHairline.opacity(0.6).resolve(dk));
        }
    }

    const RowBoxes b = boxes(rect, depth, node.showsIcon);
    const bool expanded = expandedNow_.contains(node.id);
    if (node.expandable) {
        qreal angle = expanded ? 90 : 0;
        if (turning_ == node.id) {
            const qreal t = turn_->value();
            // expandedNow_ already holds the state being turned to, so both directions run t from
            // 0 to 1: at t = 0.25 an expanding chevron stands at 22.5 degrees and a collapsing one
            // at 67.5.
            angle = expanded ? 90 * t : 90 * (1 - t);
        }
        painter.save();
        // Moves the origin to the disclosure's centre so that the chevron turns about its own
        // middle; the symbol's box is therefore centred on 0, 0.
        painter.translate(b.disclosure.center());
        painter.rotate(angle);
        const qreal side = AppSymbols::sideForPointSize(10);
        AppSymbols::paint(painter, QRectF(-side / 2, -side / 2, side, side), "chevron.right"_sym,
                          AppPalette::textTertiary.resolve(dk));
        painter.restore();
    }
    // Only the node named in boxChange_ animates. Every other box gets a progress of 1 and its own
    // state for both state arguments.
    const bool boxAnimates = boxChange_ && boxChange_->first == node.id && box_->value() < 1;
    TriStateCheckbox::paint(painter, b.checkbox.topLeft(), node.state, checkboxEnabled(node), dk,
                            boxAnimates ? box_->value() : 1,
                            boxAnimates ? boxChange_->second : node.state);
    if (b.icon) {
        painter.save();
        // Multiplies the current opacity, because setting 0.5 outright would make a dimmed icon
        // ignore the row's fade: halfway through, it is painted at 0.25.
        painter.setOpacity(painter.opacity() * (node.dimmed ? 0.5 : 1));
        AppIcon::paint(painter, *b.icon, icon_ ? icon_(node) : QImage(), dk);
        painter.restore();
    }

    qreal right = rect.right() - kCheckGroupListPadX;
    if (accessory_) {
        if (std::optional<Accessory> acc = accessory_(node); acc && acc->paint) {
            const QRectF box = accessoryBox(rect, acc->width);
            // The callback may change the painter freely, as the row's remaining parts are drawn
            // after the restore.
            painter.save();
            acc->paint(painter, box, dk);
            painter.restore();
        }
    }
    // The column is taken off every row, with or without an accessory of its own, so that values
    // line up down the list. With a right edge of 388 and a column of 30, values end at 350.
    if (accessoryColumn_ > 0) {
        right -= accessoryColumn_ + kCheckGroupListSpacing;
    }
    const ColorPair titleColor = node.dimmed ? AppPalette::textTertiary : AppPalette::textPrimary;
    const ColorPair subtitleColor = subtitleColorOf(node);
    const QFont tFont = titleFont(style_, depth);
    const QFont vFont = valueFont(style_, depth);
    const qreal valueWidth = RowText::width(vFont, node.valueText, true);
    const qreal cy = rect.center().y();
    const qreal titleWidth = RowText::width(tFont, node.title);
    const qreal chipsWidth = RowChips::width(node.chips);
    const bool reduceGlass = AppEnvironment::reduceGlass(this);

    if (stacked) {
        const ColorPair valueColor =
            node.dimmed ? AppPalette::textTertiary : AppPalette::textSecondary;
        const QRectF valueBox(right - valueWidth, rect.top(), valueWidth, rect.height());
        painter.setFont(vFont);
        painter.setPen(valueColor.resolve(dk));
        RowText::draw(painter, valueBox, node.valueText, Qt::AlignRight | Qt::AlignVCenter,
                      Qt::ElideRight, true);
        const qreal available = valueBox.left() - kMinSpacer - b.textLeft;
        const qreal titleLine = qMax(RowText::lineHeight(tFont), RowChips::height());
        const qreal subH = node.subtitle ? 1 + RowText::lineHeight(AppFont::caption()) : 0;
        // Centres title and subtitle as one block. With lines of 18 and 14 the block is 33, so in
        // a root row of 49 it starts at 24.5 - 16.5 = 8, the padding rowHeight() allowed.
        const qreal top = cy - (titleLine + subH) / 2;
        const qreal chipsRoom = node.chips.empty() ? 0 : chipsWidth + 4;
        // The title gives way before the chips do: with 228 available and chips of 50, a title of
        // 200 is cut to 174, and the chips still end where the available width does.
        const qreal tw = qMax<qreal>(0, qMin(titleWidth, available - chipsRoom));
        painter.setFont(tFont);
        painter.setPen(titleColor.resolve(dk));
        RowText::draw(painter, QRectF(b.textLeft, top, tw, titleLine), node.title,
                      Qt::AlignLeft | Qt::AlignVCenter);
        if (!node.chips.empty()) {
            painter.save();
            // Once the title has shrunk to nothing, chips can still be too wide; the clip cuts
            // them off before they reach the value.
            painter.setClipRect(
                QRectF(b.textLeft, rect.top(), qMax<qreal>(0, available), rect.height()));
            RowChips::paint(painter, b.textLeft + tw + 4, top + titleLine / 2, node.chips, dk,
                            reduceGlass);
            painter.restore();
        }
        if (node.subtitle) {
            painter.setFont(subtitleFont(style_, node));
            painter.setPen(subtitleColor.resolve(dk));
            // The subtitle has a line to itself, so it may use the full available width, chips or
            // not. Eliding in the middle keeps both ends of a path readable.
            RowText::draw(painter,
                          QRectF(b.textLeft, top + titleLine + 1, qMax<qreal>(0, available),
                                 RowText::lineHeight(AppFont::caption())),
                          *node.subtitle, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
        }
        return;
    }

    // Inline: title, subtitle, spacer, chips, value, accessory on one line.
    const ColorPair valueColor = node.dimmed  ? AppPalette::textTertiary
                                 : depth == 0 ? AppPalette::textPrimary
                                              : AppPalette::textSecondary;
    // Short values share a box of 70, which gives the chips and text beside them a common right
    // limit; a value of 90 widens its own box.
    const qreal valueBoxWidth = qMax<qreal>(70, valueWidth);
    const QRectF valueBox(right - valueBoxWidth, rect.top(), valueBoxWidth, rect.height());
    painter.setFont(vFont);
    painter.setPen(valueColor.resolve(dk));
    RowText::draw(painter, valueBox, node.valueText, Qt::AlignRight | Qt::AlignVCenter,
                  Qt::ElideRight, true);
    qreal end = valueBox.left() - kCheckGroupListSpacing;
    if (!node.chips.empty()) {
        // Chips sit against the value but never start left of the text. With end at 310 and chips
        // of 50 they start at 260, and that becomes the new limit for title and subtitle.
        const qreal chipsLeft = qMax(b.textLeft, end - chipsWidth);
        painter.save();
        painter.setClipRect(QRectF(chipsLeft, rect.top(), end - chipsLeft, rect.height()));
        RowChips::paint(painter, chipsLeft, cy, node.chips, dk, reduceGlass);
        painter.restore();
        end = chipsLeft;
    }
    const qreal available = qMax<qreal>(0, end - kMinSpacer - b.textLeft);
    // Deeper rows reserve at least 120 for the title, so subtitles after short titles start in one
    // column: a title of 80 puts its subtitle at textLeft + 128, if there is room.
    const qreal wantTitle = depth > 0 ? qMax<qreal>(120, titleWidth) : titleWidth;
    const qreal tw = qMin(wantTitle, available);
    painter.setFont(tFont);
    painter.setPen(titleColor.resolve(dk));
    RowText::draw(painter, QRectF(b.textLeft, rect.top(), tw, rect.height()), node.title,
                  Qt::AlignLeft | Qt::AlignVCenter);
    if (node.subtitle) {
        const qreal left = b.textLeft + tw + kCheckGroupListSpacing;
        painter.setFont(subtitleFont(style_, node));
        painter.setPen(subtitleColor.resolve(dk));
        // A title that fills the available width leaves -8 here, which the qMax turns into an
        // empty box.
        RowText::draw(
            painter,
            QRectF(left, rect.top(), qMax<qreal>(0, end - kMinSpacer - left), rect.height()),
            *node.subtitle, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
    }
}

}  // namespace tovra::ui
