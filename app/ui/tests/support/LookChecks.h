#pragma once

// What every screenshot test checks on its picture and on the widgets it shows: no label's text
// cut, no short text broken over lines, no two visible siblings overlapping, no child cut by its
// parent, text contrast measured from the pixels, and the focus ring drawn around the focused
// control.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QStackedLayout>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>
#include <QtGlobal>
#include <QtMath>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/ui/material/AppFocusRing.h"
#include "app/ui/motion/CardMotion.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui::testing {

// A widget that floats over its siblings by design (a scrim, a drag image, a ring) says so with
// this property; overlap with it is not a fault.
inline constexpr const char* kFloatsOver = "tovraFloatsOver";

// A widget whose pieces read as one group (an empty state's title and message, a list pane's
// tabs and note) says so with this property; extra height must go round the group, not between
// its pieces.
inline constexpr const char* kKeepsTogether = "tovraKeepsTogether";
// The most room between two pieces of such a group, from one's drawn text to the next.
inline constexpr int kGroupGap = 32;

// The longest text that still counts as a figure with its words ("free of 270.55 GB", a date):
// one that holds a number and breaks over lines is a fault even in a wrapping label, since the
// number then parts from its unit or its day from its month. Sentences longer than this wrap.
inline constexpr int kShortText = 32;

// Below this even the design's own colours are not text one can read (or not drawn at all).
inline constexpr double kGreyFloor = 2.0;

namespace looks {

// Which control last took focus and why: the ring shows only for the keyboard or the program, so
// only then is it owed.
struct FocusSeen : QObject {
    QPointer<QWidget> widget;
    Qt::FocusReason reason = Qt::OtherFocusReason;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window gets a focus event of its own, which is no control's.
        if (auto* w = qobject_cast<QWidget*>(watched);
            w != nullptr && event->type() == QEvent::FocusIn) {
            widget = w;
            reason = static_cast<QFocusEvent*>(event)->reason();
        }
        return false;
    }
};
inline FocusSeen& focusSeen() {
    static auto* seen = [] {
        auto* s = new FocusSeen;
        QCoreApplication::instance()->installEventFilter(s);
        return s;
    }();
    return *seen;
}

inline QString describe(const QWidget* w) {
    QString name = w->accessibleName();
    if (name.isEmpty())
        if (auto* label = qobject_cast<const QLabel*>(w))
            name = label->text().left(40);
    if (name.isEmpty())
        name = w->objectName();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), name);
}

// The part of `w` that the picture of `root` shows, in root's coordinates: its rectangle cut by
// every ancestor's.
inline QRect shownRect(const QWidget* w, const QWidget* root) {
    QRect r(w->mapTo(root, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p != nullptr && p != root; p = p->parentWidget())
        r &= QRect(p->mapTo(root, QPoint(0, 0)), p->size());
    return r & root->rect();
}

inline QString plainText(const QLabel* label) {
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

inline bool isLarge(const QFont& font) {
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    return AppContrast::isLargeText(points, font.weight() >= QFont::Bold);
}

// The commonest colour of the pixels in `area` (coarsely binned so a gradient's steps count as
// one): what the text is drawn on. With `highest`, also the highest contrast of any pixel there
// against it. Every label of every picture comes here, in the unoptimised build the tests run
// in, so a picture of 32 bits a pixel is read straight from its lines: a run of one binned
// colour is counted at once, and each stored value's colour is weighed once (read as the
// picture's own pixel() and pixelColor() read it).
inline std::pair<QColor, double> groundIn(const QImage& shot, const QRect& area, bool highest) {
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = 0;
    // A run of `length` pixels of colour `c`, as that many single pixels would count.
    auto count = [&](QRgb c, int length) {
        int& n = counts[c];
        n += length;
        if (n > bestCount) {
            bestCount = n;
            best = c;
        }
    };
    double contrast = 1;
    if (shot.depth() != 32) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count(shot.pixel(x, y) & 0xfffcfcfc, 1);
        const QColor bg = QColor::fromRgb(best | 0xff000000);
        for (int y = area.top(); highest && y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                contrast = std::max(contrast, AppContrast::ratio(shot.pixelColor(x, y), bg));
        return {bg, contrast};
    }
    // In these formats pixel() reads the stored value as it is (premultiplied, if so stored).
    const bool argb = shot.format() == QImage::Format_RGB32 ||
                      shot.format() == QImage::Format_ARGB32 ||
                      shot.format() == QImage::Format_ARGB32_Premultiplied;
    const QRgb opaque = shot.format() == QImage::Format_RGB32 ? 0xff000000 : 0;
    QImage one(1, 1, shot.format());
    auto* stored = reinterpret_cast<QRgb*>(one.scanLine(0));
    QSet<QRgb> values;
    // The last value seen in each of a few slots, so that a value met again skips the set.
    std::vector<QRgb> recent(1024);
    std::vector<char> used(recent.size());
    QRgb run = 0;
    int length = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb value = line[x] | opaque;
            QRgb pixel = value;
            if (!argb) {
                *stored = line[x];
                pixel = one.pixel(0, 0);
            }
            const QRgb binned = pixel & 0xfffcfcfc;
            if (length > 0 && binned != run) {
                count(run, length);
                length = 0;
            }
            run = binned;
            ++length;
            const std::size_t slot = (value * 2654435761u) >> 22;
            if (highest && (!used[slot] || recent[slot] != value)) {
                used[slot] = 1;
                recent[slot] = value;
                values.insert(line[x]);
            }
        }
    }
    if (length > 0)
        count(run, length);
    const QColor bg = QColor::fromRgb(best | 0xff000000);
    for (const QRgb value : values) {
        *stored = value;
        contrast = std::max(contrast, AppContrast::ratio(one.pixelColor(0, 0), bg));
    }
    return {bg, contrast};
}

inline QColor ground(const QImage& shot, const QRect& area) {
    return groundIn(shot, area, false).first;
}

// The commonest colour in `shown` (root coordinates) of the picture and the highest contrast of
// any pixel there against it.
inline std::pair<QColor, double> contrastIn(const QImage& shot, const QRect& shown, qreal scale) {
    const QRect pixels = QRect((QPointF(shown.topLeft()) * scale).toPoint(),
                               (QSizeF(shown.size()) * scale).toSize()) &
                         shot.rect();
    return groundIn(shot, pixels, true);
}

// A selected row of a list or tree: the selection's text colour against its fill as drawn (read
// from the pixels; the style's thin row text never reaches its full colour at 1×).
inline void checkSelection(const QImage& shot, const QWidget* root, qreal scale,
                           const QAbstractItemView* view, QStringList& faults) {
    const QModelIndexList rows = view->selectionModel() != nullptr
                                     ? view->selectionModel()->selectedIndexes()
                                     : QModelIndexList();
    for (const QModelIndex& index : rows.mid(0, 3)) {
        const QRect cell = view->visualRect(index);
        if (cell.isEmpty() || index.data(Qt::DisplayRole).toString().isEmpty())
            continue;
        const QRect shown = QRect(view->viewport()->mapTo(root, cell.topLeft()), cell.size()) &
                            shownRect(view->viewport(), root);
        if (shown.width() < 4 || shown.height() < 4)
            continue;
        const auto bg = contrastIn(shot, shown, scale).first;
        const double best = AppContrast::ratio(
            view->palette().color(view->hasFocus() ? QPalette::Active : QPalette::Inactive,
                                  QPalette::HighlightedText),
            bg);
        if (best + 0.05 < AppContrast::text)
            faults << QStringLiteral("%1's selected row \"%2\" has text at %3:1 on %4")
                          .arg(describe(view), index.data().toString())
                          .arg(best, 0, 'f', 2)
                          .arg(bg.name());
    }
}

// Whether `w` is still coming in: under a fade below full, or an effect whose entrance is
// waiting or running (its picture is then moved and faded from where the widget lies).
inline bool fading(const QWidget* w, const QWidget* root) {
    for (; w != nullptr && w != root; w = w->parentWidget()) {
        QGraphicsEffect* effect = w->graphicsEffect();
        if (effect == nullptr || !effect->isEnabled())
            continue;
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(effect);
            fade && fade->opacity() < 0.99)
            return true;
        for (auto* appear : effect->findChildren<StaggeredAppear*>())
            if (!appear->isShown())
                return true;
        for (auto* animation : effect->findChildren<QAbstractAnimation*>())
            if (animation->state() == QAbstractAnimation::Running)
                return true;
    }
    return false;
}

inline bool isDesignColour(const QLabel* label) {
    namespace P = AppPalette;
    static const ColorPair fixed[] = {P::textPrimary,
                                      P::textSecondary,
                                      P::textTertiary,
                                      P::textOnPrimaryButton,
                                      P::accentConfirm,
                                      P::accentConfirmDeep,
                                      P::accentDanger,
                                      P::accentDangerDeep,
                                      P::accentDestructive,
                                      P::accentDestructiveText,
                                      P::accentWarning,
                                      P::accentWarningDeep,
                                      P::accentInfo,
                                      P::accentInfoDeep,
                                      P::accentNeutral,
                                      P::chart3,
                                      P::chart4,
                                      P::white};
    if (auto* app = qobject_cast<const AppLabel*>(label))
        return std::find(std::begin(fixed), std::end(fixed), app->color()) != std::end(fixed);
    // A plain label in one of the greys, through its palette.
    const QColor c = label->palette().color(QPalette::WindowText);
    const bool dark = AppAppearance::isDark(label);
    return std::any_of(std::begin(fixed), std::end(fixed),
                       [&](const ColorPair& pair) { return pair.resolve(dark) == c; });
}

// Where a label draws its text inside its rectangle (its own coordinates): the lines' height,
// placed by the label's vertical alignment.
inline QRect textBox(const QLabel* label) {
    const QRect inside = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                        -label->margin(), -label->margin());
    const QFontMetrics fm(label->font());
    const int lines = int(plainText(label).count(QLatin1Char('\n'))) + 1;
    int height = label->wordWrap()
                     ? label->heightForWidth(label->width()) - (label->height() - inside.height())
                     : fm.height() * lines;
    height = std::clamp(height, 0, inside.height());
    const Qt::Alignment v = label->alignment() & Qt::AlignVertical_Mask;
    const int top = v & Qt::AlignTop      ? inside.top()
                    : v & Qt::AlignBottom ? inside.bottom() + 1 - height
                                          : inside.top() + (inside.height() - height) / 2;
    return {inside.left(), top, inside.width(), height};
}

inline void checkLabel(const QImage& shot, const QWidget* root, qreal scale, const QLabel* label,
                       QStringList& faults, QStringList& notes) {
    const QString text = plainText(label).trimmed();
    if (text.isEmpty() || label->width() <= 0 || label->height() <= 0)
        return;
    const auto* app = qobject_cast<const AppLabel*>(label);
    // Text in a colour the design fixes (its greys and accents) falls short of the minimum on
    // some surfaces; below it but still plainly drawn it is noted for the design, not failed.
    // Any other colour is held to the rule.
    const bool designColour = isDesignColour(label);
    const QFontMetricsF fm(label->font());
    const QRect inside = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                        -label->margin(), -label->margin());
    // An eliding label draws one line cut with an ellipsis by design.
    const bool elides = app != nullptr && label->property("tovraElides").toBool();
    if (!label->wordWrap() && !elides) {
        qreal widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, fm.horizontalAdvance(line));
        if (widest > inside.width() - label->indent() + 1)
            faults << QStringLiteral("%1 is cut: its text needs %2 px, it has %3")
                          .arg(describe(label))
                          .arg(qCeil(widest))
                          .arg(inside.width());
    }
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (label->height() + 1 < needed)
            faults << QStringLiteral("%1 is cut: its lines need %2 px of height, it has %3")
                          .arg(describe(label))
                          .arg(needed)
                          .arg(label->height());
        const bool figure =
            std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
        // A label capped at some lines is made to wrap that far.
        const bool capped = label->maximumHeight() < QWIDGETSIZE_MAX;
        if (figure && !capped && text.size() <= kShortText && !text.contains(QLatin1Char('\n')) &&
            fm.horizontalAdvance(text) > inside.width() + 1)
            faults << QStringLiteral("%1 breaks a figure over lines in %2 px")
                          .arg(describe(label))
                          .arg(inside.width());
    } else if (inside.height() + 2 < qFloor(fm.ascent() + fm.descent())) {
        faults << QStringLiteral("%1 is cut: its line needs %2 px of height, it has %3")
                      .arg(describe(label))
                      .arg(qCeil(fm.ascent() + fm.descent()))
                      .arg(inside.height());
    }

    // Contrast, from the pixels: the strongest pixel of the text against what it is drawn on.
    // Text still fading in (a loading line held back a moment) is not read yet. Only where its
    // lines are drawn: a label a scroll view shows in part may show only its empty margin.
    const QRect shown =
        shownRect(label, root) & textBox(label).translated(label->mapTo(root, QPoint(0, 0)));
    if (shown.width() < 4 || shown.height() < 4 || fading(label, root))
        return;
    const auto [bg, best] = contrastIn(shot, shown, scale);
    double least = !label->isEnabled()      ? AppContrast::disabled
                   : isLarge(label->font()) ? AppContrast::largeText
                                            : AppContrast::text;
    if (best + 0.05 < least)
        (designColour && best >= kGreyFloor ? notes : faults)
            << QStringLiteral("%1 at %5,%6 has text at %2:1 on %3, needs %4:1")
                   .arg(describe(label))
                   .arg(best, 0, 'f', 2)
                   .arg(bg.name())
                   .arg(least)
                   .arg(shown.x())
                   .arg(shown.y());
}

// A label with text that draws none of it: laid out with no room, or elided down to its
// ellipsis (a bar's summary that its buttons left no width). Only where the label's place shows:
// a group folded away shows none of its labels by design.
inline void checkDrawsText(const QWidget* root, const QLabel* label, QStringList& faults) {
    const QString text = plainText(label).trimmed();
    const QWidget* place = label->parentWidget();
    if (text.isEmpty() || place == nullptr ||
        shownRect(place, root).height() < QFontMetrics(label->font()).height())
        return;
    bool none = label->width() <= 0 || label->height() <= 0;
    if (!none && label->property("tovraElides").toBool()) {
        const QRect inside = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                            -label->margin(), -label->margin());
        const QString drawn =
            QFontMetricsF(label->font()).elidedText(text, Qt::ElideRight, inside.width());
        none = drawn.isEmpty() || drawn == QString(QChar(0x2026));
    }
    if (none)
        faults << QStringLiteral("%1 draws none of its text in %2×%3")
                      .arg(describe(label))
                      .arg(label->width())
                      .arg(label->height());
}

inline bool floats(const QWidget* w) {
    if (w->property(kFloatsOver).toBool() || w->testAttribute(Qt::WA_TransparentForMouseEvents))
        return true;
    // Pieces stacked all at once (a second chart line over the first) lie over each other.
    auto* stack = w->parentWidget() != nullptr
                      ? qobject_cast<QStackedLayout*>(w->parentWidget()->layout())
                      : nullptr;
    return stack != nullptr && stack->stackingMode() == QStackedLayout::StackAll;
}

inline void checkChildren(const QWidget* root, const QWidget* parent, QStringList& faults) {
    QList<const QWidget*> shown;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<const QWidget*>(o);
        if (w != nullptr && !w->isWindow() && w->isVisibleTo(root) && !w->size().isEmpty())
            shown << w;
    }
    // A scroll area's content is larger than its viewport by design.
    const bool scrolls =
        qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) != nullptr &&
        static_cast<const QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent;
    for (int i = 0; i < shown.size(); ++i) {
        const QWidget* a = shown[i];
        if (!scrolls && !floats(a) &&
            !parent->rect().adjusted(-1, -1, 1, 1).contains(a->geometry()))
            faults << QStringLiteral("%1 is cut by %2: it lies at %3,%4 %5×%6 in %7×%8")
                          .arg(describe(a), describe(parent))
                          .arg(a->x())
                          .arg(a->y())
                          .arg(a->width())
                          .arg(a->height())
                          .arg(parent->width())
                          .arg(parent->height());
        for (int j = i + 1; j < shown.size(); ++j) {
            const QWidget* b = shown[j];
            if (floats(a) || floats(b))
                continue;
            // A pixel of shared edge is a layout's rounding, not an overlap.
            const QRect both = a->geometry().adjusted(1, 1, -1, -1) & b->geometry();
            if (!both.isEmpty())
                faults << QStringLiteral("%1 and %2 overlap by %3×%4")
                              .arg(describe(a), describe(b))
                              .arg(both.width())
                              .arg(both.height());
        }
    }
    for (const QWidget* w : shown)
        checkChildren(root, w, faults);
}

// A group that keeps together: no more than kGroupGap between the drawn parts of two pieces
// one under the other.
inline void checkGroups(const QWidget* root, QStringList& faults) {
    for (const QWidget* group : root->findChildren<QWidget*>())
        if (group->property(kKeepsTogether).toBool() && group->isVisibleTo(root)) {
            QList<std::pair<QRect, const QWidget*>> pieces;
            for (QObject* o : group->children()) {
                auto* w = qobject_cast<const QWidget*>(o);
                if (w == nullptr || w->isWindow() || !w->isVisibleTo(root) || w->size().isEmpty())
                    continue;
                auto* label = qobject_cast<const QLabel*>(w);
                if (label != nullptr && plainText(label).trimmed().isEmpty())
                    continue;
                const QRect drawn = label != nullptr ? textBox(label) : w->rect();
                pieces.append({drawn.translated(w->pos()), w});
            }
            std::sort(pieces.begin(), pieces.end(),
                      [](const auto& a, const auto& b) { return a.first.top() < b.first.top(); });
            for (int i = 1; i < pieces.size(); ++i) {
                const int gap = pieces[i].first.top() - pieces[i - 1].first.bottom() - 1;
                if (gap > kGroupGap)
                    faults << QStringLiteral("%1 and %2 lie %3 px apart in %4")
                                  .arg(describe(pieces[i - 1].second), describe(pieces[i].second))
                                  .arg(gap)
                                  .arg(describe(group));
            }
        }
}

inline void checkFocusRing(const QImage& shot, const QWidget* root, qreal scale,
                           QStringList& faults) {
    QWidget* focus = QApplication::focusWidget();
    const FocusSeen& seen = focusSeen();
    const bool keyboard =
        seen.reason == Qt::TabFocusReason || seen.reason == Qt::BacktabFocusReason ||
        seen.reason == Qt::ShortcutFocusReason || seen.reason == Qt::OtherFocusReason;
    if (focus == nullptr || seen.widget != focus || !keyboard || focus == root ||
        !root->isAncestorOf(focus) || !focus->isVisibleTo(root) ||
        AppFocusRing::drawsOwnFocus(focus) || !(focus->focusPolicy() & Qt::TabFocus))
        return;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(focus->parentWidget());
        area != nullptr && area->viewport() == focus)
        focus = area;
    // Pixels near the ring's colour in the band the ring is drawn in, outside the control or
    // just inside its edge where the parent leaves no room.
    const QColor ring = AppFocusRing::color(AppAppearance::isDark(focus));
    const QRect at(focus->mapTo(root, QPoint(0, 0)), focus->size());
    const int out = qCeil(AppFocusRing::width + AppFocusRing::gap) + 1;
    const QRect band = QRect((QPointF(at.topLeft() - QPoint(out, out)) * scale).toPoint(),
                             (QSizeF(at.size() + QSize(2 * out, 2 * out)) * scale).toSize()) &
                       shot.rect();
    const QRect core = QRect((QPointF(at.topLeft() + QPoint(out, out)) * scale).toPoint(),
                             (QSizeF(at.size() - QSize(2 * out, 2 * out)) * scale).toSize());
    int near = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) {
            if (core.contains(x, y))
                continue;
            const QColor c = shot.pixelColor(x, y);
            near += std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) +
                                std::abs(c.blue() - ring.blue()) <
                            60
                        ? 1
                        : 0;
        }
    // The ring runs all round: at least its perimeter once in pixels of its colour.
    const int perimeter = int(2 * (at.width() + at.height()) * scale);
    if (near < perimeter)
        faults << QStringLiteral("%1 has focus but its ring shows %2 of %3 pixels")
                      .arg(describe(focus))
                      .arg(near)
                      .arg(perimeter);
}

}  // namespace looks

// Starts noting why controls take focus; before the first control a checked picture shows does.
inline void watchFocus() {
    looks::focusSeen();
}

// Every fault the picture `shot` (taken of `root` at `scale`) shows; design-grey text below the
// contrast minimum goes to `notes` when given, else counts as a fault.
inline QStringList lookFaults(const QImage& shot, QWidget* root, qreal scale,
                              QStringList* notes = nullptr) {
    QStringList faults;
    QStringList& noted = notes != nullptr ? *notes : faults;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root))
            continue;
        looks::checkDrawsText(root, label, faults);
        if (!looks::shownRect(label, root).isEmpty())
            looks::checkLabel(shot, root, scale, label, faults, noted);
    }
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>())
        if (view->isVisibleTo(root))
            looks::checkSelection(shot, root, scale, view, faults);
    looks::checkChildren(root, root, faults);
    looks::checkGroups(root, faults);
    looks::checkFocusRing(shot, root, scale, faults);
    return faults;
}

// Waits until every fade, slide or spring under `root` has come to its end once, as a busy
// machine runs them late, and then for those that the ended ones started. Endless ones (spinners,
// pulses) are shot as they are; one that starts itself again at its end counts as ended then.
// Layouts asked for by what just ended (a reveal that took its last room, a resize) are done:
// each level's new geometry asks its parent again, so a few rounds reach the top.
inline void layoutsDone() {
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

inline bool animationsEnded(const QWidget* root) {
    QSet<const QAbstractAnimation*> seen;
    for (int round = 0; round < 8; ++round) {
        struct Watch {
            QPointer<QAbstractAnimation> animation;
            std::shared_ptr<bool> ended;
            QMetaObject::Connection connection;
        };
        std::vector<Watch> watches;
        for (QAbstractAnimation* a : root->findChildren<QAbstractAnimation*>()) {
            // A loader runs for long stretches or for ever; a fade or a slide ends in seconds.
            if (a->state() != QAbstractAnimation::Running || a->totalDuration() < 0 ||
                a->totalDuration() > 10000 || seen.contains(a))
                continue;
            seen.insert(a);
            auto ended = std::make_shared<bool>(false);
            auto connection =
                QObject::connect(a, &QAbstractAnimation::finished, [ended] { *ended = true; });
            watches.push_back({a, ended, connection});
        }
        if (watches.empty()) {
            layoutsDone();
            return true;
        }
        const bool over = eventually([&] {
            return std::all_of(watches.begin(), watches.end(), [](const Watch& w) {
                return !w.animation || *w.ended ||
                       w.animation->state() != QAbstractAnimation::Running;
            });
        });
        for (const Watch& w : watches)
            QObject::disconnect(w.connection);
        if (!over)
            return false;
    }
    layoutsDone();
    return true;
}

// What Qt says, while it is installed, of a painter that did not begin or was used without
// having begun: such a paint draws nothing (an effect's picture left blank, a widget painted on a
// device another painter holds), so a picture taken then is not the screen's. Other messages go
// on to the handler that was there before.
class PainterWarnings {
  public:
    PainterWarnings() : previous_(qInstallMessageHandler(&PainterWarnings::handle)) {
        const QMutexLocker lock(&mutex());
        current() = this;
    }
    ~PainterWarnings() {
        qInstallMessageHandler(previous_);
        const QMutexLocker lock(&mutex());
        current() = nullptr;
    }
    PainterWarnings(const PainterWarnings&) = delete;
    PainterWarnings& operator=(const PainterWarnings&) = delete;

    static bool isPainterWarning(const QString& message) {
        return message.startsWith(QLatin1String("QPainter::")) ||
               message.contains(QLatin1String("Painter not active"));
    }
    // The distinct warnings since the last call, in the order they first came.
    QStringList take() {
        const QMutexLocker lock(&mutex());
        QStringList out;
        out.swap(seen_);
        out.removeDuplicates();
        return out;
    }

  private:
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static PainterWarnings*& current() {
        static PainterWarnings* watcher = nullptr;
        return watcher;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        QtMessageHandler previous = nullptr;
        {
            const QMutexLocker lock(&mutex());
            if (current() == nullptr)
                return;
            previous = current()->previous_;
            if (isPainterWarning(message))
                current()->seen_ << message;
        }
        if (previous != nullptr)
            previous(type, context, message);
    }

    QtMessageHandler previous_;
    QStringList seen_;
};

// Fails the running test once per fault, naming the picture; notes go to look-notes.txt beside
// the pictures, to be read with them.
inline void expectGoodLooks(const QImage& shot, QWidget* root, qreal scale, const QString& name) {
    QStringList notes;
    for (const QString& fault : lookFaults(shot, root, scale, &notes))
        ADD_FAILURE() << name.toStdString() << ": " << fault.toStdString();
    if (notes.isEmpty())
        return;
    QFile file(WidgetSnapshot::screenshotFolder() + QStringLiteral("/look-notes.txt"));
    if (file.open(QIODevice::Append | QIODevice::Text))
        for (const QString& note : notes)
            file.write((name + QStringLiteral(": ") + note + QLatin1Char('\n')).toUtf8());
}

}  // namespace tovra::ui::testing
