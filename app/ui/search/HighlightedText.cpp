#include "app/ui/search/HighlightedText.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::ui {
namespace {

const QChar kEllipsis(0x2026);

// Code units from…to−1 as a string; a surrogate whose partner lies outside shows as U+FFFD.
QString units(const QString& text, std::int64_t from, std::int64_t to) {
    QString out = text.mid(qsizetype(from), qsizetype(to - from));
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c.isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            out[i] = QChar::ReplacementCharacter;
        }
    }
    return out;
}

QFont bold(QFont font) {
    return AppFont::withWeight(std::move(font), FontWeight::bold);
}

QString joined(const std::vector<HighlightedText::Segment>& segments) {
    QString out;
    for (const auto& s : segments) {
        out += s.text;
    }
    return out;
}

// One line of runs laid out with the matched ones bold (and on `highlight` when drawn).
QTextLine layOut(QTextLayout& layout, const std::vector<HighlightedText::Segment>& segments,
                 const std::optional<QColor>& highlight) {
    QList<QTextLayout::FormatRange> formats;
    int at = 0;
    for (const auto& s : segments) {
        if (s.matched) {
            QTextCharFormat f;
            f.setFontWeight(QFont::Bold);
            if (highlight) {
                f.setBackground(*highlight);
            }
            formats.push_back({at, int(s.text.size()), f});
        }
        at += int(s.text.size());
    }
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setNumColumns(int(layout.text().size()) + 1);
    layout.endLayout();
    return line;
}

qreal runsWidth(const std::vector<HighlightedText::Segment>& segments, const QFont& font) {
    QTextLayout layout(joined(segments), font);
    return layOut(layout, segments, std::nullopt).naturalTextWidth();
}

// The ways to cut a line that does not fit around one ellipsis, keeping whole graphemes (no
// character loses its marks or half a pair) from the end or ends that `mode` keeps.
class Cuts {
  public:
    using Segment = HighlightedText::Segment;

    // `line` is `whole` laid out in `font`, bold where matched.
    Cuts(const std::vector<Segment>& whole, const QTextLine& line, const QFont& font,
         Qt::TextElideMode mode)
        : shown_(joined(whole)),
          line_(line),
          natural_(line.naturalTextWidth()),
          ellipsis_(QFontMetricsF(font).horizontalAdvance(kEllipsis)),
          mode_(mode) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, shown_);
        for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary()) {
            bounds_.push_back(at);
        }
        matched_.resize(std::size_t(shown_.size()));
        xs_.assign(std::size_t(shown_.size()) + 1, std::numeric_limits<qreal>::quiet_NaN());
        qsizetype at = 0;
        for (const auto& s : whole) {
            std::fill_n(matched_.begin() + at, s.text.size(), s.matched);
            at += s.text.size();
        }
    }

    // The most graphemes that seem to fit `width`, read off the whole line: what stays of each
    // end plus the ellipsis. Glyphs may join differently across a cut, so the caller measures it.
    std::size_t most(qreal width) const {
        std::size_t lo = 0;
        std::size_t hi = bounds_.size() - 1;
        while (lo < hi) {
            const std::size_t mid = (lo + hi + 1) / 2;
            const auto [head, tail] = ends(mid);
            const qreal w = x(int(bounds_[head])) + ellipsis_ + natural_ -
                            x(int(bounds_[bounds_.size() - 1 - tail]));
            if (w <= width) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        return lo;
    }

    // Where the kept head ends and the kept tail starts, in code units of the whole line.
    std::pair<int, int> span(std::size_t keep) const {
        const auto [head, tail] = ends(keep);
        return {int(bounds_[head]), int(bounds_[bounds_.size() - 1 - tail])};
    }
    qreal ellipsisWidth() const { return ellipsis_; }
    // The line's x at a code unit, asked of the line once per unit: the search and the cut ask
    // for the same few edges again and again.
    qreal x(int unit) const {
        qreal& at = xs_[std::size_t(unit)];
        if (std::isnan(at)) {
            at = line_.cursorToX(unit);
        }
        return at;
    }

    // The runs left when `keep` graphemes survive.
    std::vector<Segment> cut(std::size_t keep) const {
        const auto [head, tail] = ends(keep);
        std::vector<Segment> out;
        const auto add = [&](qsizetype from, qsizetype to) {
            for (qsizetype i = from; i < to;) {  // a run of units matched alike at a time
                qsizetype end = i + 1;
                while (end < to && matched_[std::size_t(end)] == matched_[std::size_t(i)]) {
                    ++end;
                }
                if (out.empty() || out.back().matched != matched_[std::size_t(i)]) {
                    out.push_back({QString(), matched_[std::size_t(i)]});
                }
                out.back().text += QStringView(shown_).mid(i, end - i);
                i = end;
            }
        };
        add(0, bounds_[head]);
        out.push_back({QString(kEllipsis), false});
        add(bounds_[bounds_.size() - 1 - tail], shown_.size());
        // Neighbouring unmatched runs join around the ellipsis.
        std::vector<Segment> merged;
        for (auto& s : out) {
            if (!merged.empty() && merged.back().matched == s.matched) {
                merged.back().text += s.text;
            } else if (!s.text.isEmpty()) {
                merged.push_back(std::move(s));
            }
        }
        return merged;
    }

  private:
    // Graphemes kept at the head and at the tail.
    std::pair<std::size_t, std::size_t> ends(std::size_t keep) const {
        if (mode_ == Qt::ElideRight) {
            return {keep, 0};
        }
        if (mode_ == Qt::ElideLeft) {
            return {0, keep};
        }
        return {(keep + 1) / 2, keep / 2};
    }

    QString shown_;
    QTextLine line_;
    qreal natural_;
    qreal ellipsis_;
    Qt::TextElideMode mode_;
    std::vector<qsizetype> bounds_;
    std::vector<bool> matched_;
    mutable std::vector<qreal> xs_;
};

}  // namespace

HighlightedText::HighlightedText(const QString& text, const HighlightRanges& ranges,
                                 const QFont& font, ColorPair color,
                                 std::optional<std::int64_t> maxLength,
                                 Qt::TextElideMode truncation, QWidget* parent)
    : QWidget(parent), color_(color), truncation_(truncation), maxLength_(maxLength) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    AppAccessibility::describe(this, QAccessible::StaticText, QString());
    setText(text, ranges);
}

void HighlightedText::setText(const QString& text, const HighlightRanges& ranges) {
    if (maxLength_) {
        std::tie(text_, ranges_) = clip(text, ranges, *maxLength_);
    } else {
        text_ = text;
        ranges_ = ranges;
    }
    if (whole_) {
        forgetLayouts();
        updateGeometry();
    }
    // Read as shown, ellipses included, like any static text.
    setAccessibleName(text_);
    update();
}

HighlightRanges HighlightedText::merge(const HighlightRanges& ranges, std::int64_t count) {
    HighlightRanges kept;
    for (const HighlightRange& r : ranges) {
        const std::int64_t lo = std::max<std::int64_t>(0, std::min(r.start, count));
        const std::int64_t hi = std::min(r.start + r.length, count);
        if (lo < hi) {
            kept.emplace_back(lo, hi - lo);
        }
    }
    std::stable_sort(
        kept.begin(), kept.end(),
        [](const HighlightRange& a, const HighlightRange& b) { return a.start < b.start; });
    HighlightRanges out;
    for (const HighlightRange& r : kept) {
        if (!out.empty() && out.back().start + out.back().length >= r.start) {
            out.back().length = std::max(out.back().length, r.start + r.length - out.back().start);
        } else {
            out.push_back(r);
        }
    }
    return out;
}

std::pair<QString, HighlightRanges> HighlightedText::clip(const QString& text,
                                                          const HighlightRanges& ranges,
                                                          std::int64_t maxLength) {
    const auto n = std::int64_t(text.size());
    const std::int64_t m = maxLength;
    if (m < 3 || n <= m) {
        return {text, ranges};
    }
    const HighlightRanges merged = merge(ranges, n);
    const std::int64_t f = merged.empty() ? 0 : merged.front().start;
    const std::int64_t s = std::min(f - m / 3, n - m);
    const std::int64_t w = std::max<std::int64_t>(s, 0);
    const QString prefix = w > 0 ? QString(kEllipsis) : QString();
    const QString suffix = w + m < n ? QString(kEllipsis) : QString();
    const auto p = std::int64_t(prefix.size());
    HighlightRanges moved;
    for (const HighlightRange& r : merged) {
        const std::int64_t a = std::max(r.start, w);
        const std::int64_t b = std::min(r.start + r.length, w + m);
        if (a < b) {
            moved.emplace_back(a - w + p, b - a);
        }
    }
    return {prefix + units(text, w, w + m) + suffix, moved};
}

std::vector<HighlightedText::Segment> HighlightedText::segments(const QString& text,
                                                                const HighlightRanges& ranges) {
    const auto n = std::int64_t(text.size());
    std::vector<Segment> out;
    std::int64_t c = 0;
    for (const HighlightRange& r : merge(ranges, n)) {
        if (c < r.start) {
            out.push_back({units(text, c, r.start), false});
        }
        out.push_back({units(text, r.start, r.start + r.length), true});
        c = r.start + r.length;
    }
    if (c < n || out.empty()) {
        out.push_back({units(text, c, n), false});
    }
    return out;
}

std::vector<HighlightedText::Segment> HighlightedText::fitted(const QString& text,
                                                              const HighlightRanges& ranges,
                                                              const QFont& font, qreal width,
                                                              Qt::TextElideMode mode) {
    std::vector<Segment> whole = segments(text, ranges);
    if (mode == Qt::ElideNone) {
        return whole;
    }
    QTextLayout layout(joined(whole), font);
    layout.setCacheEnabled(true);
    const QTextLine line = layOut(layout, whole, std::nullopt);
    if (line.naturalTextWidth() <= width) {
        return whole;
    }
    const Cuts cuts(whole, line, font, mode);
    std::size_t keep = cuts.most(width);
    std::vector<Segment> out = cuts.cut(keep);
    while (keep > 0 && runsWidth(out, font) > width) {
        out = cuts.cut(--keep);
    }
    return out;
}

void HighlightedText::setColor(ColorPair color) {
    color_ = color;
    update();
}

HighlightedText::Laid HighlightedText::layOutRuns(std::vector<Segment> runs, bool drawable) const {
    Laid laid{std::move(runs), AppPalette::accentHighlight.resolve(this), nullptr, {}, {}, 0, 0};
    laid.layout = std::make_shared<QTextLayout>(joined(laid.runs), font());
    laid.layout->setCacheEnabled(true);  // else the glyphs are shaped a second time for the runs
    const QTextLine line = layOut(*laid.layout, laid.runs, laid.highlight);
    laid.width = line.naturalTextWidth();
    laid.height = line.height();
    if (drawable) {
        makeDrawable(laid);
    }
    return laid;
}

void HighlightedText::makeDrawable(Laid& laid) const {
    const QTextLine line = laid.layout->lineAt(0);
    laid.glyphs = line.glyphRuns();
    laid.drawable = true;
    int at = 0;
    for (const Segment& s : laid.runs) {
        const int end = at + int(s.text.size());
        if (s.matched) {
            const qreal x = line.cursorToX(at);
            laid.marks.push_back(QRectF(x, 0, line.cursorToX(end) - x, laid.height));
        }
        at = end;
    }
}

const HighlightedText::Laid& HighlightedText::whole() const {
    if (whole_ && whole_->highlight != AppPalette::accentHighlight.resolve(this)) {
        whole_.reset();  // another look: the runs are laid out again with its highlight
    }
    if (!whole_) {
        // Drawn with its line breaks and direction controls shown, run by run, so that each
        // match keeps its own characters.
        std::vector<Segment> runs = segments(text_, ranges_);
        for (Segment& run : runs) {
            run.text = visibleName(run.text);
        }
        whole_ = layOutRuns(std::move(runs), false);
    }
    return *whole_;
}

void HighlightedText::forgetLayouts() {
    whole_.reset();
    cut_.reset();
}

void HighlightedText::forgetFontShapes() {
    forgetLayouts();
    ellipsis_.reset();
}

QSize HighlightedText::sizeHint() const {
    const QFontMetricsF metrics(bold(font()));
    return {qCeil(whole().width), qCeil(metrics.height())};
}

void HighlightedText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        forgetFontShapes();
    }
    QWidget::changeEvent(event);
}

QSize HighlightedText::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

HighlightedText::Laid HighlightedText::cutToWidth(const Laid& whole, int width) const {
    const QTextLine line = whole.layout->lineAt(0);
    const Cuts cuts(whole.runs, line, font(), truncation_);
    std::size_t keep = cuts.most(width);
    const QString& text = whole.layout->text();
    const bool rightToLeft = std::any_of(text.begin(), text.end(), [](QChar c) {
        const QChar::Direction d = c.direction();
        return d == QChar::DirR || d == QChar::DirAL || d == QChar::DirRLE || d == QChar::DirRLO ||
               d == QChar::DirRLI;
    });
    if (rightToLeft) {
        // Runs of the other direction reorder the line: the cut is laid out on its own.
        Laid laid = layOutRuns(cuts.cut(keep), false);
        while (keep > 0 && laid.width > width) {
            laid = layOutRuns(cuts.cut(--keep), false);
        }
        makeDrawable(laid);
        return laid;
    }
    // Left to right, the cut is the whole line's own glyphs: the head as it stands, the
    // ellipsis after it and the tail moved up to them. Shaping the cut again would lay out
    // every new cut row twice.
    const auto [headEnd, tailStart] = cuts.span(keep);
    const qreal headWidth = cuts.x(headEnd);
    const qreal shift = headWidth + cuts.ellipsisWidth() - cuts.x(tailStart);
    Laid laid{cuts.cut(keep), whole.highlight, nullptr, {}, {}, 0, whole.height, true};
    if (headEnd > 0) {
        laid.glyphs = line.glyphRuns(0, headEnd);
    }
    if (!ellipsis_) {
        QTextLayout dots{QString(kEllipsis), font()};
        dots.setCacheEnabled(true);
        ellipsis_ = layOut(dots, {{QString(kEllipsis), false}}, std::nullopt).glyphRuns();
    }
    const auto moved = [](QGlyphRun run, qreal dx) {
        QList<QPointF> at = run.positions();
        for (QPointF& p : at) {
            p.rx() += dx;
        }
        run.setPositions(at);
        return run;
    };
    for (const QGlyphRun& run : *ellipsis_) {
        laid.glyphs.push_back(moved(run, headWidth));
    }
    if (tailStart < text.size()) {
        for (const QGlyphRun& run : line.glyphRuns(tailStart, int(text.size()) - tailStart)) {
            laid.glyphs.push_back(moved(run, shift));
        }
    }
    // The fills of the matches, cut like the glyphs.
    int at = 0;
    for (const Segment& s : whole.runs) {
        const int end = at + int(s.text.size());
        if (s.matched) {
            const auto mark = [&](int from, int to, qreal dx) {
                if (from < to) {
                    const qreal x = cuts.x(from);
                    laid.marks.push_back(QRectF(x + dx, 0, cuts.x(to) - x, whole.height));
                }
            };
            mark(at, std::min(end, headEnd), 0);
            mark(std::max(at, tailStart), end, shift);
        }
        at = end;
    }
    laid.width = headWidth + cuts.ellipsisWidth() + whole.width - cuts.x(tailStart);
    return laid;
}

void HighlightedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Laid* shown = &whole();
    if (truncation_ != Qt::ElideNone && shown->width > width()) {
        if (!cut_ || cut_->first != width() || cut_->second.highlight != shown->highlight) {
            cut_.emplace(width(), cutToWidth(*shown, width()));
        }
        shown = &cut_->second;
    } else if (!whole_->drawable) {
        makeDrawable(*whole_);
    }
    const QPointF origin(0, (height() - shown->height) / 2);
    for (const QRectF& mark : shown->marks) {
        painter.fillRect(mark.translated(origin), shown->highlight);
    }
    painter.setPen(color_.resolve(this));
    for (const QGlyphRun& run : shown->glyphs) {
        painter.drawGlyphRun(origin, run);
    }
}

}  // namespace tovra::ui
