#pragma once

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tests/support/LookChecks.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui::shots {

// A page on the window background with margins, for screenshots of one piece or several.
class Page : public QWidget {
  public:
    explicit Page(int width = 0) {
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(24, 24, 24, 24);
        layout_->setSpacing(16);
        if (width > 0) {
            setFixedWidth(width);
        }
    }
    template <typename W>
    W* add(W* widget, Qt::Alignment alignment = {}) {
        layout_->addWidget(widget, 0, alignment);
        return widget;
    }
    QVBoxLayout* column() const { return layout_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
    }

  private:
    QVBoxLayout* layout_;
};

// The colour a 2× snapshot of `page` shows at a point given in the coordinates of `w`.
inline QColor shotPixel(const QImage& shot, const QWidget* page, const QWidget* w, QPointF at) {
    const QPointF p = QPointF(w->mapTo(page, QPoint(0, 0))) + at;
    return shot.pixelColor(QPoint(int(p.x() * 2), int(p.y() * 2)));
}

// The largest difference of one colour channel between two colours.
inline int channelGap(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// The largest step of one colour channel between neighbouring pixels of a snapshot (at 2×)
// along a vertical line at `x` from `top` to `bottom`, given in the coordinates of `w`: where a
// shadow or glow is cut off, its last pixels jump to the background.
inline int hardestStep(const QImage& shot, const QWidget* page, const QWidget* w, qreal x,
                       qreal top, qreal bottom) {
    const QPointF origin = QPointF(w->mapTo(page, QPoint(0, 0)));
    const int px = int((origin.x() + x) * 2);
    int worst = 0;
    for (int y = int((origin.y() + top) * 2); y < int((origin.y() + bottom) * 2) - 1; ++y) {
        worst = std::max(worst, channelGap(shot.pixelColor(px, y), shot.pixelColor(px, y + 1)));
    }
    return worst;
}

// What is drawn over a plain `ground` inside a rectangle of `w` (its coordinates), in a
// snapshot at 2×: the snapshot columns where ink begins and ends (-1 for none) and the highest
// contrast ratio of any pixel against the ground.
struct Ink {
    int left = -1;
    int right = -1;
    double contrast = 1;
};
inline Ink inkIn(const QImage& shot, const QWidget* page, const QWidget* w, const QRectF& rect,
                 const QColor& ground) {
    const QPointF origin = QPointF(w->mapTo(page, QPoint(0, 0))) + rect.topLeft();
    Ink ink;
    for (int y = int(origin.y() * 2); y < int((origin.y() + rect.height()) * 2); ++y) {
        for (int x = int(origin.x() * 2); x < int((origin.x() + rect.width()) * 2); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (channelGap(c, ground) < 24) {
                continue;
            }
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.contrast = std::max(ink.contrast, AppContrast::ratio(c, ground));
        }
    }
    return ink;
}

// Checks a snapshot (at 2×) of the page in one appearance.
using ShotCheck = std::function<void(const QImage& shot, QWidget* page, bool dark)>;

// Builds the page once per appearance and writes <name>-light.png and <name>-dark.png.
// `prepare` runs after the page is shown (hover, focus) and before the picture is taken;
// `check` reads the picture as written.
inline void shootBoth(const QString& name, const std::function<QWidget*()>& build,
                      const std::function<void(QWidget*)>& prepare = {}, int settleMs = 400,
                      const ShotCheck& check = {}) {
    testing::watchFocus();
    for (bool dark : {false, true}) {
        AppAppearance::shared().setAppearanceSetting(dark ? AppearanceSetting::dark
                                                          : AppearanceSetting::light);
        QWidget* page = build();
        if (page->sizeHint().isValid()) {  // a page without a layout keeps the size it was given
            QSize size =
                page->sizeHint().expandedTo(page->minimumSize()).boundedTo(page->maximumSize());
            if (page->hasHeightForWidth()) {  // wrapping text grows downwards
                size.setHeight(qMax(size.height(), page->heightForWidth(size.width())));
            }
            page->resize(size);
        }
        page->show();
        if (prepare) {
            prepare(page);
        }
        QTest::qWait(settleMs);
        EXPECT_TRUE(testing::animationsEnded(page)) << name.toStdString();
        const QString path = WidgetSnapshot::save(page, name + (dark ? "-dark" : "-light"));
        EXPECT_FALSE(path.isEmpty()) << name.toStdString();
        EXPECT_GT(QFileInfo(path).size(), 1000) << name.toStdString();
        const QImage shot(path);
        testing::expectGoodLooks(shot, page, 2, name + (dark ? "-dark" : "-light"));
        if (check) {
            check(shot, page, dark);
        }
        delete page;
    }
    AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
}

}  // namespace tovra::ui::shots
