#pragma once

#include <QGlyphRun>
#include <QList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/ui/tokens/AppPalette.h"

class QTextLayout;

namespace tovra::ui {

// One search match: start and length in UTF-16 code units. Any numbers are allowed; merge()
// puts a list of them into a clean form.
struct HighlightRange {
    std::int64_t start = 0;
    std::int64_t length = 0;
    HighlightRange() = default;
    HighlightRange(std::int64_t s, std::int64_t l) : start(s), length(l) {}
    friend bool operator==(const HighlightRange&, const HighlightRange&) = default;
};

using HighlightRanges = std::vector<HighlightRange>;

// One line of text whose matches stand out in bold on the highlight colour. A long text can be
// cut, once when made, to a window of `maxLength` code units around its first match, with "…"
// on each cut side. All positions are UTF-16 code units, never bytes or visible characters.
class HighlightedText : public QWidget {
    Q_OBJECT
  public:
    struct Segment {
        QString text;
        bool matched = false;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // `truncation` is where the line is cut when it does not fit: ElideLeft (head), ElideMiddle
    // or ElideRight (tail).
    HighlightedText(const QString& text, const HighlightRanges& ranges, const QFont& font,
                    ColorPair color, std::optional<std::int64_t> maxLength = std::nullopt,
                    Qt::TextElideMode truncation = Qt::ElideRight, QWidget* parent = nullptr);

    // Ranges clamped to 0…count, empty ones dropped, sorted, overlapping and touching ones joined.
    static HighlightRanges merge(const HighlightRanges& ranges, std::int64_t count);
    // The window of `maxLength` units a third of it before the first match, with its ellipses,
    // and the ranges moved into it. Below 3, or when the text fits, nothing changes.
    static std::pair<QString, HighlightRanges> clip(const QString& text,
                                                    const HighlightRanges& ranges,
                                                    std::int64_t maxLength);
    // Matched and unmatched runs in order; a surrogate pair cut by a run's edge shows as U+FFFD.
    static std::vector<Segment> segments(const QString& text, const HighlightRanges& ranges);
    // The runs as drawn into `width` in `font`: cut with "…" at the side `mode` names when the
    // line does not fit, never inside a character, matches kept where they survive.
    static std::vector<Segment> fitted(const QString& text, const HighlightRanges& ranges,
                                       const QFont& font, qreal width, Qt::TextElideMode mode);

    QString text() const { return text_; }
    const HighlightRanges& ranges() const { return ranges_; }
    // Another text with its matches, cut to the same window as the first (a reused row).
    void setText(const QString& text, const HighlightRanges& ranges);
    void setColor(ColorPair color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // A line laid out for drawing: the runs it shows, their glyphs and the fills behind the
    // matches, in the highlight of the look it was made in.
    struct Laid {
        std::vector<Segment> runs;
        QColor highlight;
        std::shared_ptr<QTextLayout> layout;  // kept with its glyphs: where a cut would fall
        QList<QGlyphRun> glyphs;
        QList<QRectF> marks;
        qreal width = 0;
        qreal height = 0;
        bool drawable = false;  // glyphs and marks filled in
    };
    // Measured only, unless `drawable`: most names a grid shows are drawn cut, so the glyphs of
    // their whole line would be made for nothing.
    Laid layOutRuns(std::vector<Segment> runs, bool drawable) const;
    void makeDrawable(Laid& laid) const;
    // The whole line cut to `width` around one ellipsis, at the side `truncation_` names.
    Laid cutToWidth(const Laid& whole, int width) const;
    // The whole text laid out once per text: its width is the natural width, and it is what is
    // drawn whenever it fits. A list repaints every row at each scroll step, so a line is shaped
    // only when its row is new, resized or restyled.
    const Laid& whole() const;
    void forgetLayouts();
    void forgetFontShapes();

    mutable std::optional<Laid> whole_;
    // The line as cut to the width last painted, when the whole one did not fit.
    mutable std::optional<std::pair<int, Laid>> cut_;
    // The ellipsis of a cut in this font: the same glyph for every text the view shows.
    mutable std::optional<QList<QGlyphRun>> ellipsis_;

    QString text_;
    HighlightRanges ranges_;
    ColorPair color_;
    Qt::TextElideMode truncation_;
    std::optional<std::int64_t> maxLength_;
};

}  // namespace tovra::ui
