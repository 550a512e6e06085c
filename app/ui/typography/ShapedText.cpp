#include "app/ui/typography/ShapedText.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QThread>

namespace tovra::ui::ShapedText {
namespace {

// A font draws at the resolution of the device it is set on, so the device's takes part.
struct ShapeKey {
    QFont font;
    int dpi = 0;
    bool rightToLeft = false;
    QString text;
    friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};

size_t qHash(const ShapeKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.font, key.dpi, key.rightToLeft, key.text);
}

struct ShapedLine {
    QList<QGlyphRun> runs;
    qreal ascent = 0;
};

// Figures change, so what is kept is bounded: past this many lines it starts again.
constexpr qsizetype kShapedTextKeep = 2048;

struct ShapedTextStore {
    QHash<ShapeKey, ShapedLine> lines;
    QHash<ShapeKey, qreal> advances;
    quint64 shapings = 0;
};

// Glyph runs hold the application's font engines, so they go with the application.
ShapedTextStore* store() {
    static ShapedTextStore* kept = [] {
        auto* s = new ShapedTextStore;
        qAddPostRoutine([] {
            kept->lines.clear();
            kept->advances.clear();
        });
        return s;
    }();
    return kept;
}

bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

ShapedLine shape(QPainter& painter, const QString& text) {
    QTextLayout layout(text, painter.font(), painter.device());
    // Kept past the layout, or the glyph runs would shape the line a second time.
    layout.setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(painter.layoutDirection());
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return {};
    return {line.glyphRuns(), line.ascent()};
}

}  // namespace

qreal advance(const QFont& font, const QString& text) {
    if (!onMainThread())
        return QFontMetricsF(font).horizontalAdvance(text);
    ShapedTextStore& s = *store();
    ShapeKey key{font, 0, false, text};
    if (const auto it = s.advances.constFind(key); it != s.advances.constEnd())
        return *it;
    if (s.advances.size() >= kShapedTextKeep)
        s.advances.clear();
    ++s.shapings;
    const qreal width = QFontMetricsF(font).horizontalAdvance(text);
    s.advances.insert(std::move(key), width);
    return width;
}

void draw(QPainter& painter, QPointF baseline, const QString& text) {
    if (text.isEmpty())
        return;
    // Under a scale (2x) the painter places glyphs apart from where kept runs would land.
    if (!onMainThread() || !painter.device() ||
        painter.deviceTransform().type() > QTransform::TxTranslate) {
        painter.drawText(baseline, text);
        return;
    }
    ShapedTextStore& s = *store();
    ShapeKey key{painter.font(), painter.device()->logicalDpiY(),
                 painter.layoutDirection() == Qt::RightToLeft, text};
    auto it = s.lines.constFind(key);
    if (it == s.lines.constEnd()) {
        if (s.lines.size() >= kShapedTextKeep)
            s.lines.clear();
        ++s.shapings;
        it = s.lines.insert(std::move(key), shape(painter, text));
    }
    // The runs' glyphs sit on a baseline one ascent below the line's top.
    const QPointF origin(baseline.x(), baseline.y() - it->ascent);
    for (const QGlyphRun& run : it->runs)
        painter.drawGlyphRun(origin, run);
}

quint64 shapings() {
    return store()->shapings;
}

}  // namespace tovra::ui::ShapedText
