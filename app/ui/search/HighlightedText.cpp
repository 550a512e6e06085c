#include "app/ui/search/HighlightedText.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>

#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/typography/AppFont.h"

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
    fitted_.reset();
    if (hint_) {
        hint_.reset();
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
    if (mode == Qt::ElideNone || runsWidth(whole, font) <= width) {
        return whole;
    }
    // Cuts fall on grapheme boundaries so that no character loses its marks or half a pair.
    const QString shown = joined(whole);
    std::vector<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, shown);
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary()) {
        bounds.push_back(at);
    }
    std::vector<bool> matched(std::size_t(shown.size()));
    {
        qsizetype at = 0;
        for (const auto& s : whole) {
            std::fill_n(matched.begin() + at, s.text.size(), s.matched);
            at += s.text.size();
        }
    }
    // The runs left when `keep` graphemes survive around one ellipsis.
    const auto cut = [&](std::size_t keep) {
        const std::size_t total = bounds.size() - 1;
        std::size_t head = 0;
        std::size_t tail = 0;
        if (mode == Qt::ElideRight) {
            head = keep;
        } else if (mode == Qt::ElideLeft) {
            tail = keep;
        } else {
            head = (keep + 1) / 2;
            tail = keep / 2;
        }
        std::vector<Segment> out;
        const auto add = [&](qsizetype from, qsizetype to) {
            for (qsizetype i = from; i < to; ++i) {
                if (out.empty() || out.back().matched != matched[std::size_t(i)]) {
                    out.push_back({QString(), matched[std::size_t(i)]});
                }
                out.back().text += shown[i];
            }
        };
        add(0, bounds[head]);
        out.push_back({QString(kEllipsis), false});
        add(bounds[total - tail], shown.size());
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
    };
    std::size_t lo = 0;
    std::size_t hi = bounds.size() - 1;
    while (lo < hi) {  // the most graphemes that fit
        const std::size_t mid = (lo + hi + 1) / 2;
        if (runsWidth(cut(mid), font) <= width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return cut(lo);
}

void HighlightedText::setColor(ColorPair color) {
    color_ = color;
    update();
}

QSize HighlightedText::sizeHint() const {
    if (!hint_) {
        const QFontMetricsF metrics(bold(font()));
        hint_ = QSize(qCeil(runsWidth(segments(text_, ranges_), font())), qCeil(metrics.height()));
    }
    return *hint_;
}

void HighlightedText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        fitted_.reset();
        hint_.reset();
    }
    QWidget::changeEvent(event);
}

QSize HighlightedText::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void HighlightedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!fitted_ || fitted_->first != width()) {
        fitted_.emplace(width(), fitted(text_, ranges_, font(), width(), truncation_));
    }
    const std::vector<Segment>& runs = fitted_->second;
    QTextLayout layout(joined(runs), font());
    const QTextLine line = layOut(layout, runs, AppPalette::accentHighlight.resolve(this));
    painter.setPen(color_.resolve(this));
    const qreal y = (height() - line.height()) / 2;
    layout.draw(&painter, QPointF(0, y));
}

}  // namespace tovra::ui
