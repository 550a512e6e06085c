/*
 * Builds a row of tilted icons with captions above a drawn glass board, plus a label that counts
 * the items left out. The constructor splits the list by the cap, makes one column widget for each
 * shown item and puts the board underneath. All of this is laid out once, at construction, and the
 * split stays readable afterwards. Icons and board are painted by their own widgets, while titles
 * and subtitles are child labels placed below the painted icon.
 */
#include "app/ui/art/GlassShelf.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/art/ArtKit.h"
#include "app/ui/data/AppStrings.h"
#include "app/ui/motion/CardMotion.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

constexpr double kGlassShelfIcon = 88;
constexpr int kColumn = 110;
// Room beside and above the icon for its tilt and its shadow (radius 15, 16 down); the shadow
// falls over the title below, as it would on a shelf. Columns are widened by the side room and
// the row's spacing narrowed by as much, so they stand where 110-point columns would.
constexpr int kSide = 14;
constexpr int kAbove = 8;

class ShelfColumn : public QWidget {
  public:
    ShelfColumn(QImage icon, double degrees, QWidget* parent)
        : QWidget(parent), icon_(std::move(icon)), degrees_(degrees) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF frame((width() - kGlassShelfIcon) / 2, kAbove, kGlassShelfIcon,
                           kGlassShelfIcon);
        // Turns the painter about the icon's centre, not the widget's corner. The last translate
        // acts on the points first: the centre moves to the origin, the rotation happens there,
        // and the first translate brings it back.
        painter.translate(frame.center());
        painter.rotate(degrees_);
        painter.translate(-frame.center());
        artIcon(painter, icon_, frame, 15, QColor::fromRgbF(0, 0, 0, 0.45f), {0, 16});
    }

  private:
    QImage icon_;
    double degrees_;
};

class ShelfBoard : public QWidget {
  public:
    explicit ShelfBoard(QWidget* parent) : QWidget(parent) {
        setFixedHeight(20 + 40);  // the board and the room its shadow takes below
        setMaximumWidth(520 + 2 * 30);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The board is added with a horizontal alignment, so the layout gives it no more than this
    // width; a plain QWidget without a layout would have no valid hint to offer.
    QSize sizeHint() const override { return {520 + 2 * 30, 20 + 40}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppAppearance::isDark(this);
        // The 30 points on either side stay clear for the shadow, so a 580-wide widget shows a
        // 520-wide board. The board fills the top 20 of the 60 points of height.
        const QRectF board(30, 0, width() - 60, 20);
        const QPainterPath path = artRoundedRect(board.x(), board.y(), board.width(), 20, 10);
        artGlow(painter, board, 10, 20, QColor::fromRgbF(0, 0, 0, 0.45f), {0, 20});
        QLinearGradient fill(board.topLeft(), board.bottomLeft());
        fill.setColorAt(0, artColor(AppPalette::textPrimary, dark, 0.14));
        fill.setColorAt(1, artColor(AppPalette::textPrimary, dark, 0.04));
        painter.fillPath(path, fill);
        artStroke(painter, path, artColor(AppPalette::textPrimary, dark, 0.14), 1);
    }
};

}  // namespace

// The two parts add up to count: 12 items with a cap of 5 give 5 shown and 7 hidden, and 3 items
// with the same cap give 3 and 0.
GlassShelf::Split GlassShelf::split(int count, int maxShown) {
    const int cap = std::max(0, maxShown);  // a negative cap shows nothing
    const int shown = std::min(count, cap);
    return {shown, count - shown};
}

GlassShelf::GlassShelf(std::vector<ShelfItem> items, int maxShown, QWidget* parent)
    : QWidget(parent), split_(split(int(items.size()), maxShown)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    // Comes to 0: two neighbours bring 14 points of side room each, which already makes the
    // 28-point gap. The outer margins drop from 40 to 26 for the same reason.
    row->setSpacing(28 - 2 * kSide);
    row->setContentsMargins(40 - kSide, 0, 40 - kSide, 0);
    row->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    for (int i = 0; i < split_.shown; ++i) {
        const ShelfItem& item = items[std::size_t(i)];
        auto* cell = new ShelfColumn(item.icon, tilt(i), this);
        cell->setFixedWidth(kColumn + 2 * kSide);
        auto* stack = new QVBoxLayout(cell);
        // ShelfColumn paints the icon itself, so its layout has to start below it, at 8 + 88 + 6 =
        // 102 points.
        stack->setContentsMargins(kSide, kAbove + int(kGlassShelfIcon) + 6, kSide, 0);
        stack->setSpacing(6);
        auto* title =
            new AppLabel(item.title, AppFont::withWeight(AppFont::body(), FontWeight::semibold),
                         AppPalette::textPrimary, cell);
        title->setElide(Qt::ElideRight);
        title->setAlignment(Qt::AlignHCenter);
        title->setFixedWidth(kColumn);
        stack->addWidget(title, 0, Qt::AlignHCenter);
        if (item.subtitle) {
            auto* subtitle =
                new AppLabel(*item.subtitle, AppFont::caption(), AppPalette::textTertiary, cell);
            subtitle->setAlignment(Qt::AlignHCenter);
            subtitle->setFixedWidth(kColumn);
            stack->addWidget(subtitle, 0, Qt::AlignHCenter);
        }
        // Bottom alignment puts the columns' lower edges on one line, so a column without a
        // subtitle has its icon lower than one with.
        row->addWidget(cell, 0, Qt::AlignBottom);
        StaggeredAppear::attach(cell, i, 12);
    }
    if (split_.hidden > 0) {
        const QString format = AppStrings::text(QStringLiteral("+%lld"));
        // The looked-up text is used only if it has a %1 to fill; without one, arg would leave the
        // number out, so a plain "+7" form takes over.
        auto* more = new AppLabel(
            format.contains(QLatin1String("%1")) ? format.arg(split_.hidden)
                                                 : QStringLiteral("+%1").arg(split_.hidden),
            AppFont::system(22, FontWeight::heavy), AppPalette::textSecondary, this);
        more->setAlignment(Qt::AlignCenter);
        // The box is 88 by 128 with the lower 40 points given to margin, which leaves a square of
        // the icon's size for the number.
        more->setFixedSize(int(kGlassShelfIcon), int(kGlassShelfIcon) + 40);
        more->setContentsMargins(0, 0, 0, 40);
        row->addWidget(more, 0, Qt::AlignBottom);
    }
    column->addLayout(row);
    column->addWidget(new ShelfBoard(this), 0, Qt::AlignHCenter);
}

}  // namespace tovra::ui
