/*
 * Draws the small parts of an update's display: a version change, a running dot, an app icon and
 * release notes that fold to a line limit. The first three are single widgets whose paintEvent
 * hands its fields and the current theme to a paint function, which works from its arguments
 * alone. ExpandableNotes instead stacks a label over a button. Its toggle and each resize lead to
 * fitCollapsed, which caps the label's height, and to showsButton, which decides whether the
 * button is needed. The label, the line counts and the height all start from the same split in
 * lines, so they agree on where a line ends.
 */
#include "app/ui/lists/UpdatePieces.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::ui {
namespace {

// Shared by the width and paint functions below; measuring and drawing must use the same values,
// or the text would no longer fit the size the widget asks for.
constexpr qreal kArrowPoints = 9;
constexpr qreal kUpdatePiecesGap = 4;
constexpr qreal kDot = 6;

QFont versionFont(FontWeight weight) {
    return AppFont::withWeight(AppFont::caption(), weight);
}

// Counts characters as a reader sees them, so a letter with a combining accent is one. The finder
// returns -1 past the last boundary, which ends the loop; an empty text gives 0.
int graphemes(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

}  // namespace

// The more/less button: a text in the caption font, no chrome.
class NotesButton : public QAbstractButton {
  public:
    explicit NotesButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFont(AppFont::withWeight(AppFont::caption(), FontWeight::medium));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Follows the current text, so the button's width changes when refresh swaps the more and less
    // labels.
    QSize sizeHint() const override {
        QFontMetricsF fm(font());
        return {qCeil(fm.horizontalAdvance(text())) + 1, qCeil(fm.height())};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(AppPalette::textSecondary.resolve(this));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

VersionChange::VersionChange(const QString& from, const QString& to, QWidget* parent)
    : QWidget(parent), from_(from), to_(to) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The arrow is only painted, so the spoken name joins the two versions with a comma instead:
    // "1.2, 1.3".
    setAccessibleName(from + QStringLiteral(", ") + to);
}

QSize VersionChange::sizeHint() const {
    return {qCeil(width(from_, to_)) + 1, qCeil(QFontMetricsF(AppFont::caption()).height())};
}

// Adds up the same pieces in the same order as paint, so a change to one needs the other. With
// texts 30 and 40 wide and an arrow 10 wide, this is 30 + 4 + 10 + 4 + 40 = 88, and sizeHint asks
// for 89.
qreal VersionChange::width(const QString& from, const QString& to) {
    return TabularText::width(versionFont(FontWeight::regular), from) + kUpdatePiecesGap +
           AppSymbols::sideForPointSize(kArrowPoints) + kUpdatePiecesGap +
           TabularText::width(versionFont(FontWeight::semibold), to);
}

void VersionChange::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, 0, height() / 2.0, from_, to_, AppAppearance::isDark(this));
}

// Works from a left edge and a vertical centre, and takes the theme as a flag, so it needs no
// widget. The painter is saved and restored, so the caller's font, pen and hints survive.
void VersionChange::paint(QPainter& painter, qreal left, qreal centerY, const QString& from,
                          const QString& to, bool dark) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal lineHeight = QFontMetricsF(AppFont::caption()).height();
    const qreal top = centerY - lineHeight / 2;
    qreal x = left;
    auto text = [&](const QString& s, FontWeight weight, const ColorPair& color) {
        const QFont font = versionFont(weight);
        painter.setFont(font);
        painter.setPen(color.resolve(dark));
        const qreal w = TabularText::width(font, s);
        // The box is one unit wider than the measured text, but x moves on by the bare width, so
        // the spare unit doesn't push the later pieces to the right.
        TabularText::draw(painter, QRectF(x, top, w + 1, lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter, s);
        x += w;
    };
    text(from, FontWeight::regular, AppPalette::textSecondary);
    x += kUpdatePiecesGap;
    const qreal side = AppSymbols::sideForPointSize(kArrowPoints);
    AppSymbols::paint(painter, QRectF(x, centerY - side / 2, side, side), "arrow.right"_sym,
                      AppPalette::textTertiary.resolve(dark));
    x += side + kUpdatePiecesGap;
    text(to, FontWeight::semibold, AppPalette::textPrimary);
    painter.restore();
}

RunningDot::RunningDot(const std::optional<QString>& label, const QString& accessibilityText,
                       QWidget* parent)
    : QWidget(parent), label_(label) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(accessibilityText);
}

QSize RunningDot::sizeHint() const {
    // The rounding up and the extra pixel keep the label whole at this size. A label 40.3 wide
    // gives 6 + 4 + 40.3 = 50.3, so 52 is asked for; paint then has 52 - 10 = 42 left for the text
    // and cuts nothing.
    return {qCeil(width(label_)) + 1,
            qCeil(label_ ? QFontMetricsF(AppFont::caption()).height() : kDot)};
}

qreal RunningDot::width(const std::optional<QString>& label) {
    return kDot +
           (label ? kUpdatePiecesGap + QFontMetricsF(AppFont::caption()).horizontalAdvance(*label)
                  : 0);
}

void RunningDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), label_, AppAppearance::isDark(this));
}

// The dot sits at the left edge, centred vertically. In a narrow rect the label gives way by
// ending in an ellipsis, while the dot keeps its size.
void RunningDot::paint(QPainter& painter, const QRectF& rect, const std::optional<QString>& label,
                       bool dark) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(
        AppShape::circle(QRectF(rect.left(), rect.center().y() - kDot / 2, kDot, kDot)),
        AppPalette::chart3.resolve(dark));
    if (label) {
        painter.setFont(AppFont::caption());
        painter.setPen(AppPalette::textSecondary.resolve(dark));
        const QRectF area(rect.left() + kDot + kUpdatePiecesGap, rect.top(),
                          rect.width() - kDot - kUpdatePiecesGap, rect.height());
        painter.drawText(
            area, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(AppFont::caption()).elidedText(*label, Qt::ElideRight, area.width()));
    }
    painter.restore();
}

AppIcon::AppIcon(const QImage& image, qreal size, QWidget* parent)
    : QWidget(parent), image_(image), size_(size) {
    setFixedSize(qCeil(size), qCeil(size));
    // Presses pass through to the widget beneath, so the icon doesn't block a click meant for what
    // holds it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize AppIcon::sizeHint() const {
    return {qCeil(size_), qCeil(size_)};
}

void AppIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(0, 0, size_, size_), image_, AppAppearance::isDark(this));
}

void AppIcon::paint(QPainter& painter, const QRectF& rect, const QImage& image, bool dark) {
    const qreal side = qMin(rect.width(), rect.height());
    // The largest centred square in the rect; both the image and the placeholder are placed inside
    // it.
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image.isNull() && image.width() > 0 && image.height() > 0) {
        // Keeps the proportions and centres what is left over: a 200 by 100 image in a 32 square
        // becomes 32 by 16, starting 8 below the top. Smaller images are enlarged to fit.
        QSizeF fitted = QSizeF(image.size()).scaled(square.size(), Qt::KeepAspectRatio);
        const QRectF target(square.center().x() - fitted.width() / 2,
                            square.center().y() - fitted.height() / 2, fitted.width(),
                            fitted.height());
        painter.drawImage(target, image);
    } else {
        painter.fillPath(AppShape::roundedRect(square, placeholderRadius(side)),
                         AppPalette::bgSubtle.resolve(dark));
        // The app placeholder, drawn as lines so it is sharp at any size: a dashed rounded
        // square half the side.
        const qreal glyph = 0.5 * side;
        // At side 32 the line is 1.44 thick; at side 16 it would be 0.72, so the minimum of 1
        // keeps it visible.
        const qreal line = qMax<qreal>(1, 0.045 * side);
        QPen pen(AppPalette::textTertiary.resolve(dark), line, Qt::SolidLine, Qt::RoundCap);
        // Dash lengths count in pen widths, so the pattern scales with the line. Setting it also
        // replaces the solid style given to the pen.
        pen.setDashPattern({2.2, 2.0});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(AppShape::roundedRect(
            QRectF(square.center().x() - glyph / 2, square.center().y() - glyph / 2, glyph, glyph),
            0.26 * glyph));
    }
    painter.restore();
}

ExpandableNotes::ExpandableNotes(const QString& text, int lineLimit, const QString& moreLabel,
                                 const QString& lessLabel, QWidget* parent)
    : QWidget(parent),
      text_(text),
      lineLimit_(lineLimit),
      moreLabel_(moreLabel),
      lessLabel_(lessLabel),
      // Every kind of line end becomes a line feed, so the label breaks where the count does.
      notes_(new AppLabel(lines(text).join(QLatin1Char('\n')), AppFont::caption(),
                          AppPalette::textSecondary, this)),
      button_(new NotesButton(this)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    notes_->setWordWrap(true);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notes_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    stack->addWidget(notes_);
    stack->addWidget(button_, 0, Qt::AlignLeft);
    QObject::connect(button_, &QAbstractButton::clicked, this, [this] { toggle(); });
    // Needs the label, the button and the stack in place: it sets the button's first text and the
    // label's first height cap.
    refresh();
}

// Splits at every line end it knows, taking a carriage return plus line feed as one. "a\r\nb"
// gives "a" and "b", and a final line end leaves an empty last line. The result is never empty: an
// empty text gives one empty line.
QStringList ExpandableNotes::lines(const QString& text) {
    QStringList out;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool crlf = c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n';
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) ||
            c == QChar(0x85)) {
            out << current;
            current.clear();
            i += crlf ? 1 : 0;
        } else {
            current += c;
        }
    }
    out << current;
    return out;
}

// Estimates without a font or width, taking 80 characters to a line, rounded up, with an empty
// line counting as one. With a limit of 6, a single line of 480 characters gives 6 and is not
// long; 481 gives 7 and is.
bool ExpandableNotes::isLong(const QString& text, int lineLimit) {
    qint64 total = 0;
    for (const QString& line : lines(text)) {
        total += qMax<qint64>(1, (graphemes(line) + 79) / 80);
    }
    return lineLimit < total;
}

int ExpandableNotes::laidOutLines(const QString& text, const QFont& font, qreal width) {
    int count = 0;
    for (const QString& line : lines(text)) {
        QTextLayout layout(line, font);
        layout.beginLayout();
        int here = 0;
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            // The width is kept at 1 or more, so a column with no room yet can still be laid out.
            l.setLineWidth(qMax<qreal>(1, width));
            ++here;
        }
        layout.endLayout();
        count += qMax(1, here);
    }
    return count;
}

// Returns the bottom edge of line number `count`, or of the last line when the text has fewer. A
// count of 0 gives 0.
qreal ExpandableNotes::linesHeight(const QString& text, const QFont& font, qreal width, int count) {
    // Laid out as the label lays out its plain text, so the cut falls between two lines.
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setPlainText(lines(text).join(QLatin1Char('\n')));
    document.setTextWidth(qMax<qreal>(1, width));
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    qreal bottom = 0;
    int seen = 0;
    for (QTextBlock block = document.begin(); block.isValid() && seen < count;
         block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block);
        const QTextLayout* lines = block.layout();
        for (int i = 0; i < lines->lineCount() && seen < count; ++i, ++seen) {
            // A line's rect is relative to its block, so the block's top is added to get a
            // position in the whole document.
            bottom = box.top() + lines->lineAt(i).rect().bottom();
        }
    }
    return bottom;
}

// For example, one line of 300 characters is estimated at 4 lines and passes a limit of 6, but in
// a column that holds 30 it wraps to 10, so the button shows.
bool ExpandableNotes::showsButton() const {
    // The estimate alone can miss notes that wrap in a narrow column; a text that does not fit
    // its lines at the width it has always gets the button, so its end stays readable.
    return isLong(text_, lineLimit_) ||
           (notes_->width() > 0 &&
            laidOutLines(text_, notes_->font(), notes_->contentsRect().width()) > lineLimit_);
}

void ExpandableNotes::toggle() {
    expanded_ = !expanded_;
    refresh();
}

// A new width changes where the notes wrap, so both the height cap and the need for the button are
// worked out again.
void ExpandableNotes::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitCollapsed();
    const bool shown = showsButton();
    if (shown != button_->isVisible()) {
        button_->setVisible(shown);
    }
}

// Expanded notes get Qt's largest widget size, which lifts the cap. Folded ones are capped at the
// bottom of the last allowed line, rounded up so that line isn't clipped; a negative limit counts
// as 0.
void ExpandableNotes::fitCollapsed() {
    const int height =
        expanded_ ? QWIDGETSIZE_MAX
                  : qCeil(linesHeight(text_, notes_->font(), notes_->contentsRect().width(),
                                      qMax(0, lineLimit_)));
    if (notes_->maximumHeight() != height) {
        notes_->setMaximumHeight(height);
    }
}

// Brings the widgets in line with expanded_, so it must run after each change of that flag. The
// closing updateGeometry tells the parent's layout that the wanted height may have changed.
void ExpandableNotes::refresh() {
    fitCollapsed();
    button_->setText(expanded_ ? lessLabel_ : moreLabel_);
    AppAccessibility::describe(button_, QAccessible::Button, QString());
    button_->setVisible(showsButton());
    updateGeometry();
}

}  // namespace tovra::ui
