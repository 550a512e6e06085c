#include "app/ui/layout/Stage.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "app/ui/feedback/ChaseDots.h"
#include "app/ui/material/PaintBands.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {

StageHeader::StageHeader(const QString& title, const std::optional<QString>& subtitle,
                         const QList<QWidget*>& actions, QWidget* parent)
    : TitleRow(title,
               AppFont::system(AppMetrics::TypeScale::heroTitle.size, FontWeight::bold,
                               AppFont::Design::rounded),
               subtitle, actions, Alignment::centre, parent) {}

namespace Aurora {

double finiteEnergy(double energy) {
    return std::isfinite(energy) ? energy : 0.0;
}

double strength(double energy, bool dark) {
    return (1 + 0.35 * energy) * (dark ? 0.20 : 0.14);
}

std::vector<AuroraPool> pools(int tintCount, double strength) {
    static const AuroraPool layout[3] = {
        {{0.5, 0.38}, 0.55, 1.0}, {{0.12, 0.9}, 0.40, 0.7}, {{0.92, 0.1}, 0.40, 0.7}};
    std::vector<AuroraPool> out;
    for (int i = 0; i < qMin(tintCount, 3); ++i) {
        AuroraPool pool = layout[i];
        pool.opacity *= strength;
        out.push_back(pool);
    }
    return out;
}

int easeSteps(double from, double to) {
    const double moved = std::abs(strength(to, true) - strength(from, true));
    return std::max(1, static_cast<int>(std::ceil(moved * 255 - 1e-9)));
}

int easeStep(double t, int steps) {
    return std::clamp(static_cast<int>(std::floor(t * steps)), 0, steps);
}

QImage picture(QSize pixels, qreal scale, QSizeF size, const std::vector<AuroraPool>& pools,
               const std::vector<QColor>& colours, int bandRows) {
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    QImage fine(pixels.width(), qMin(bandRows, pixels.height()),
                QImage::Format_RGBA64_Premultiplied);
    const qreal extent = qMax(size.width(), size.height());
    for (int top = 0; top < pixels.height(); top += bandRows) {
        fine.fill(Qt::transparent);
        QPainter p(&fine);
        p.translate(0, -top);
        p.scale(scale, scale);
        for (std::size_t i = 0; i < pools.size() && i < colours.size(); ++i) {
            const AuroraPool& pool = pools[i];
            const QPointF centre(pool.centre.x() * size.width(), pool.centre.y() * size.height());
            QColor inner = colours[i];
            QColor outer = inner;
            inner.setAlphaF(static_cast<float>(inner.alphaF() * pool.opacity));
            outer.setAlphaF(0);
            QRadialGradient glow(centre, pool.radius * extent);
            glow.setColorAt(0, inner);
            glow.setColorAt(1, outer);
            p.fillRect(QRectF(QPointF(0, 0), size), glow);
        }
        p.end();
        // Bands start on a multiple of the dither's rows, so its pattern runs on unbroken.
        const QImage band = ditheredTo8Bit(fine);
        const int rows = qMin(bandRows, pixels.height() - top);
        for (int y = 0; y < rows; ++y)
            std::memcpy(out.scanLine(top + y), band.constScanLine(y),
                        static_cast<std::size_t>(out.bytesPerLine()));
    }
    return out;
}

}  // namespace Aurora

void AuroraBackdrop::setTints(QList<ColorPair> tints) {
    if (tints == tints_)
        return;
    tints_ = std::move(tints);
    update();
}

AuroraBackdrop::AuroraBackdrop(QList<ColorPair> tints, double energy, QWidget* parent)
    : QWidget(parent),
      tints_(std::move(tints)),
      energy_(Aurora::finiteEnergy(energy)),
      shown_(energy_),
      ease_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    AppMotion::easeInOut(0.8).applyTo(ease_);
    connect(ease_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        // The whole window lies on the backdrop: a tick that moves the glow by less than a
        // level would repaint every widget for a picture that looks the same.
        const double from = ease_->startValue().toDouble();
        const double to = ease_->endValue().toDouble();
        const int step =
            from == to ? easeSteps_ : Aurora::easeStep((shown_ - from) / (to - from), easeSteps_);
        if (step != shownStep_) {
            shownStep_ = step;
            update();
        }
    });
}

void AuroraBackdrop::setEnergy(double requested) {
    const double energy = Aurora::finiteEnergy(requested);
    if (energy == energy_) {
        return;
    }
    energy_ = energy;
    ease_->stop();
    if (!painted_) {
        // Nothing on screen to ease from: the first frame shows the new glow, and only its
        // picture is drawn (a window-sized render and dither, dear at a screen's first frame).
        shown_ = energy;
        update();
        return;
    }
    ease_->setStartValue(shown_);
    ease_->setEndValue(energy);
    easeSteps_ = Aurora::easeSteps(shown_, energy);
    shownStep_ = 0;
    ease_->start();
}

const QImage& AuroraBackdrop::pictureAt(double energy, double keep, QSize pixels, qreal scale,
                                        bool dark) {
    const size_t key = qHashMulti(0, pixels.width(), pixels.height(), dark);
    const auto holds = [&](const Picture& picture, double e) {
        return !picture.image.isNull() && picture.key == key && picture.energy == e &&
               picture.tints == tints_;
    };
    for (Picture& picture : pictures_) {
        if (holds(picture, energy)) {
            picture.used = ++uses_;
            return picture.image;
        }
    }
    // Faint glows spread over hundreds of pixels step through few 8-bit levels and show rings;
    // they are drawn finer and dithered down.
    std::vector<QColor> colours;
    for (const ColorPair& tint : tints_)
        colours.push_back(tint.resolve(dark));
    QImage image = Aurora::picture(
        pixels, scale, size(),
        Aurora::pools(static_cast<int>(tints_.size()), Aurora::strength(energy, dark)), colours);
    ++renders_;
    // The least lately used, never the other end of a running ease.
    Picture* slot = nullptr;
    for (Picture& picture : pictures_) {
        if (!holds(picture, keep) && (!slot || picture.used < slot->used)) {
            slot = &picture;
        }
    }
    *slot = {key, tints_, energy, std::move(image), ++uses_};
    return slot->image;
}

void AuroraBackdrop::paintBehind(QPainter& painter, const QRect& area) {
    const QRect here(mapFrom(window(), area.topLeft()), area.size());
    painter.fillRect(QRect(QPoint(0, 0), area.size()), AppPalette::bgWindow.resolve(this));
    render(&painter, QPoint(0, 0), QRegion(here), QWidget::DrawChildren);
}

void AuroraBackdrop::paintEvent(QPaintEvent* event) {
    if (tints_.isEmpty()) {
        return;
    }
    painted_ = true;
    QPainter painter(this);
    const bool dark = AppAppearance::isDark(this);
    const qreal scale = AppSymbols::deviceScale(painter);
    const QSize pixels = (QSizeF(size()) * scale).toSize();
    // Only the part being redrawn: a figure that changes on a card repaints the glow under it,
    // in bands that keep the copy on this thread.
    const QRect area = event->rect() & rect();
    QList<QRect> parts = PaintBands::of(event->region() & rect(), scale);
    if (parts.isEmpty())
        parts = {area};
    const auto copy = [&](const QImage& picture) {
        for (const QRect& part : parts)
            painter.drawImage(QRectF(part), picture,
                              QRectF(QPointF(part.topLeft()) * scale, QSizeF(part.size()) * scale));
    };
    const double from = ease_->startValue().toDouble();
    const double to = energy_;
    if (ease_->state() != QAbstractAnimation::Running || from == to || shown_ == to) {
        copy(pictureAt(to, from, pixels, scale, dark));
        return;
    }
    // Part-way through an ease the pictures of its two ends are mixed rather than drawn anew
    // for every frame (a full-window render and dither costs far more than a frame at 2x).
    // Each pool's strength is linear in the energy, so the mix is the glow of that energy.
    // Only the parts being redrawn are mixed, each in a picture of its own size: a window-sized
    // mix would be held beside the two ends for the whole ease.
    const QImage& start = pictureAt(from, to, pixels, scale, dark);
    const QImage& end = pictureAt(to, from, pixels, scale, dark);
    // The step reached, not the exact value: a part repainted for a child between two steps
    // matches the frame around it.
    const double t = double(shownStep_) / easeSteps_;
    for (const QRect& part : parts) {
        const QRectF source(QPointF(part.topLeft()) * scale, QSizeF(part.size()) * scale);
        const QRect pixelsOf = source.toAlignedRect() & QRect(QPoint(), pixels);
        if (pixelsOf.isEmpty()) {
            continue;
        }
        QImage mix(pixelsOf.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter blend(&mix);
        blend.setCompositionMode(QPainter::CompositionMode_Source);
        blend.drawImage(QPoint(), start, pixelsOf);
        // With an opacity, Source mixes: end × t + start × (1 − t).
        blend.setOpacity(t);
        blend.drawImage(QPoint(), end, pixelsOf);
        blend.end();
        painter.drawImage(QRectF(part), mix, source.translated(-QPointF(pixelsOf.topLeft())));
    }
}

namespace {

// For each 16-bit level: the 8-bit level below it (high byte) and how far it lies towards the
// next one, 0…255 (low byte).
const std::array<quint16, 65536>& ditherSteps() {
    static const std::array<quint16, 65536> steps = [] {
        std::array<quint16, 65536> table{};
        for (int v = 0; v < 65536; ++v) {
            // v / 257 is the exact 8-bit level; its fraction decides against the threshold.
            const int scaled = v * 255;
            const int level = scaled / 65535;
            const int fraction = (scaled % 65535) * 256 / 65535;
            table[static_cast<std::size_t>(v)] = static_cast<quint16>(level << 8 | fraction);
        }
        return table;
    }();
    return steps;
}

}  // namespace

QImage ditheredTo8Bit(const QImage& picture) {
    // A 4 × 4 Bayer matrix: thresholds spread evenly over one 8-bit step.
    static constexpr int bayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const std::array<quint16, 65536>& steps = ditherSteps();
    const QImage source = picture.convertToFormat(QImage::Format_RGBA64_Premultiplied);
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgba64*>(source.constScanLine(y));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int threshold = bayer[y & 3][x & 3] * 16 + 8;  // 0…255 of one step
            const auto down = [&steps, threshold](quint16 v) {
                const int step = steps[v];
                return qMin(255, (step >> 8) + ((step & 0xff) > threshold ? 1 : 0));
            };
            const QRgba64 c = in[x];
            const int a = down(c.alpha());
            // Premultiplied colour never exceeds its alpha.
            line[x] =
                qRgba(qMin(a, down(c.red())), qMin(a, down(c.green())), qMin(a, down(c.blue())), a);
        }
    }
    return out;
}

QString barLoaderPercent(double progress, const QLocale& locale) {
    const double clamped = std::isnan(progress) ? 0.0 : qBound(0.0, progress, 1.0);
    return locale.toString(qRound(clamped * 100)) + locale.percent();
}

BarLoader::BarLoader(const QString& label, std::optional<double> progress, QWidget* parent)
    : QWidget(parent), labelText_(label) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new ChaseLoader(18, ChaseTint::accents(), true, this));
    label_ = new AppLabel(label, AppFont::system(AppMetrics::ActionBar::textSize),
                          AppPalette::textSecondary, this);
    label_->setElide(Qt::ElideMiddle);
    label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // natural width, shrinks
    // The label and its percentage read as one line of text: one space apart.
    auto* text = new QHBoxLayout();
    text->setSpacing(qRound(
        QFontMetricsF(AppFont::system(AppMetrics::ActionBar::textSize)).horizontalAdvance(' ')));
    text->addWidget(label_);
    percent_ = new AppLabel({}, AppFont::system(AppMetrics::ActionBar::textSize),
                            AppPalette::textSecondary, this);
    percent_->setTabularDigits(true);
    text->addWidget(percent_);
    row->addLayout(text);
    row->addStretch(1);
    setProgress(progress);
}

void BarLoader::setProgress(std::optional<double> progress) {
    progress_ = progress;
    percent_->setVisible(progress.has_value());
    percent_->setText(progress ? QStringLiteral("· ") + barLoaderPercent(*progress) : QString());
    percent_->updateGeometry();
    describe();
}

void BarLoader::setLabel(const QString& label) {
    if (label == labelText_) {
        return;
    }
    labelText_ = label;
    label_->setText(label);
    label_->updateGeometry();
    describe();
}

void BarLoader::describe() {
    setAccessibleName(progress_ ? labelText_ + QStringLiteral(", ") + barLoaderPercent(*progress_)
                                : labelText_);
}

}  // namespace tovra::ui
