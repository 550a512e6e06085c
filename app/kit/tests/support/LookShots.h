#pragma once

// Screenshot tests of a screen in each look: light and dark, at 1× and 2×. A test sets the look
// through its parameter and writes `<prefix>-<name>-<light|dark>-<scale>x.png` to be looked at.

#include <gtest/gtest.h>

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QMenuBar>
#include <QSize>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/kit/shell/TovraRootView.h"
#include "app/ui/layout/AppShell.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tests/support/LookChecks.h"
#include "app/ui/tokens/AppAppearance.h"

namespace tovra::kit::testing {

struct ShotLook {
    bool dark;
    qreal scale;
};

inline auto allShotLooks() {
    return ::testing::Values(ShotLook{false, 1}, ShotLook{true, 1}, ShotLook{false, 2},
                             ShotLook{true, 2});
}

inline std::string shotLookName(const ::testing::TestParamInfo<ShotLook>& info) {
    return std::string(info.param.dark ? "Dark" : "Light") + (info.param.scale > 1 ? "2x" : "1x");
}

// The window sizes every screen is shot at besides its own: the smallest the window accepts and
// a common laptop one.
struct WindowSize {
    QSize size;
    QString name;
};
inline QList<WindowSize> windowSizes() {
    return {
        {QSize(ui::AppShell::kMinimumWidth, ui::AppShell::kMinimumHeight), QStringLiteral("min")},
        {QSize(1080, 720), QStringLiteral("1080x720")}};
}

// The main window as the host makes it: no smaller than the app accepts, the root view's commands
// in the menu bar above it.
class MainWindowFrame {
  public:
    explicit MainWindowFrame(RootViewArgs args) : root_(new TovraRootView(std::move(args))) {
        window_.setMinimumSize(ui::AppShell::kMinimumWidth, ui::AppShell::kMinimumHeight);
        root_->installCommands(window_.menuBar());
        window_.setCentralWidget(root_);
    }
    QMainWindow& window() { return window_; }
    TovraRootView* root() const { return root_; }
    void showAt(QSize size) {
        window_.resize(size);
        window_.show();
        ui::testing::layoutsDone();
    }

  private:
    QMainWindow window_;
    TovraRootView* root_;
};

// The detail pane a screen gets in a window of `window`'s size: what that window shows of the
// shell's detail area, beside the sidebar and below the menu bar (whose height is the style's and
// the font's, so it is measured, not assumed).
inline QSize paneOf(QSize window) {
    static QMap<std::pair<int, int>, QSize> measured;
    const std::pair<int, int> key{window.width(), window.height()};
    if (!measured.contains(key)) {
        MainWindowFrame frame{RootViewArgs{}};
        frame.showAt(window);
        const QWidget* detail = frame.root()->shell()->detail();
        measured[key] = detail != nullptr
                            ? ui::testing::looks::shownRect(detail, &frame.window()).size()
                            : QSize();
    }
    return measured.value(key);
}

// Whether the whole of `w` shows in the picture of `root` as it opens, nothing scrolled: a button
// below a scroll view's fold is laid out but out of sight.
inline bool shownWhole(const QWidget* w, const QWidget* root) {
    return w->isVisibleTo(root) &&
           ui::testing::looks::shownRect(w, root) == QRect(w->mapTo(root, QPoint(0, 0)), w->size());
}

// The inked part of `area` (in points) of a picture taken at `scale`, in the picture's pixels:
// the pixels that differ clearly from the area's top-left corner.
inline QRect inkIn(const QImage& picture, const QRect& area, qreal scale) {
    const QRect pixels =
        QRect((QPointF(area.topLeft()) * scale).toPoint(), (QSizeF(area.size()) * scale).toSize()) &
        picture.rect();
    if (pixels.isEmpty())
        return {};
    const QColor ground = picture.pixelColor(pixels.topLeft());
    QRect ink;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue()) >
                60)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

class LookShots : public ::testing::TestWithParam<ShotLook> {
  protected:
    void SetUp() override {
        ui::testing::watchFocus();
        painterWarnings_ = std::make_unique<ui::testing::PainterWarnings>();
        ui::AppAppearance::shared().setAppearanceSetting(
            GetParam().dark ? ui::AppearanceSetting::dark : ui::AppearanceSetting::light);
    }
    void TearDown() override {
        ui::AppAppearance::shared().setAppearanceSetting(ui::AppearanceSetting::system);
        expectNoPainterWarnings(QStringLiteral("after the last picture"));
        painterWarnings_.reset();
    }
    // A paint that Qt refused since the last look: the picture may lack what it skipped.
    void expectNoPainterWarnings(const QString& name) {
        for (const QString& warning : painterWarnings_->take())
            ADD_FAILURE() << name.toStdString() << ": " << warning.toStdString();
    }
    // Shows `widget`, lets its fades settle for `settleMs` and then until none is still under
    // way (a busy machine runs them late), saves the picture and checks it.
    QImage shootAs(QWidget* widget, const QString& prefix, const QString& name, int settleMs) {
        widget->show();
        QTest::qWait(settleMs);
        EXPECT_TRUE(ui::testing::animationsEnded(widget))
            << prefix.toStdString() << "-" << name.toStdString() << ": an animation never ended";
        const QString path =
            ui::WidgetSnapshot::save(widget,
                                     QStringLiteral("%1-%2-%3-%4x")
                                         .arg(prefix, name, GetParam().dark ? "dark" : "light")
                                         .arg(GetParam().scale),
                                     GetParam().scale);
        EXPECT_FALSE(path.isEmpty());
        QImage shot(path);
        ui::testing::expectGoodLooks(shot, widget, GetParam().scale,
                                     QStringLiteral("%1-%2").arg(prefix, name));
        expectNoPainterWarnings(QStringLiteral("%1-%2").arg(prefix, name));
        return shot;
    }
    // Shoots `widget` as the detail pane of the smallest window the app accepts and of a
    // 1080×720 one, then gives it back its size: `<name>-min` and `<name>-1080x720`. `atSize`
    // checks more of each picture's state, given the picture's name.
    void shootAtWindowSizes(QWidget* widget, const QString& prefix, const QString& name,
                            int settleMs, const std::function<void(const QString&)>& atSize = {}) {
        const QSize before = widget->size();
        for (const WindowSize& window : windowSizes()) {
            ASSERT_FALSE(paneOf(window.size).isEmpty()) << window.name.toStdString();
            widget->resize(paneOf(window.size));
            // A screen whose least size exceeds the pane would be laid out past the window's
            // edges and cut there.
            EXPECT_EQ(widget->size(), paneOf(window.size))
                << (prefix + QLatin1Char('-') + name).toStdString();
            shootAs(widget, prefix, name + QLatin1Char('-') + window.name, settleMs);
            if (atSize)
                atSize(name + QLatin1Char('-') + window.name);
        }
        widget->resize(before);
    }

  private:
    std::unique_ptr<ui::testing::PainterWarnings> painterWarnings_;
};

}  // namespace tovra::kit::testing
