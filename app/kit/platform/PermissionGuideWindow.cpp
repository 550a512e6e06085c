/*
 * Shows a small floating panel that explains the permission and offers the app's program as a
 * draggable tile. show() builds the panel on demand and places it, follow() places it again on
 * each call and reports whether guiding should go on, and hide() discards it, so the next show()
 * builds a new one. The geometry is worked out in placement(), which depends on nothing but its
 * arguments.
 */
#include "app/kit/platform/PermissionGuideWindow.h"

#include <QApplication>
#include <QDrag>
#include <QIcon>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "app/kit/platform/FullDiskAccess.h"
#include "app/kit/shared/L.h"
#include "app/ui/art/DragIntoListArt.h"
#include "app/ui/settings/PermissionGuide.h"

namespace tovra::kit {
namespace {

// The app icon among the kit's compiled-in pictures.
QIcon guideAppIcon() {
    return QIcon(QStringLiteral(":/tovra/images/AppIcon.svg"));
}

// The tile carries the app's own program, so it can be dropped where the permission is given.
class DragSource : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            start_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseMove) {
            auto* move = static_cast<QMouseEvent*>(event);
            // A drag starts only after the pointer has moved the platform's drag distance from the
            // press, so a slightly shaky click does not start one.
            if ((move->buttons() & Qt::LeftButton) &&
                (move->position().toPoint() - start_).manhattanLength() >=
                    QApplication::startDragDistance()) {
                auto* drag = new QDrag(watched);
                auto* data = new QMimeData();
                const QString program = QCoreApplication::applicationFilePath();
                if (!program.isEmpty()) {
                    data->setUrls({QUrl::fromLocalFile(program)});
                }
                drag->setMimeData(data);
                // Blocks until the drop or cancel. The drag owns the mime data, and Qt disposes of
                // the drag object itself.
                drag->exec(Qt::CopyAction);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QPoint start_;
};

}  // namespace

PermissionGuideWindow::PermissionGuideWindow(std::function<void()> onBack, QObject* parent)
    : QObject(parent),
      onBack_(std::move(onBack)),
      running_([] { return FullDiskAccess::isSimulated(); }),
      frame_([] { return std::optional<QRect>(); }) {}

PermissionGuideWindow::~PermissionGuideWindow() {
    delete panel_;
}

// Tries right of the settings window, then left, then overlapping it. On a 1920x1080 area with a
// 300x400 panel, settings at x 400 and 800 wide give x 1216; at x 1000 the right side would need
// 2116, so the panel goes left, to x 684.
QPoint PermissionGuideWindow::placement(const QRect& visible, const std::optional<QRect>& settings,
                                        const QSize& panel) {
    const int w = panel.width();
    const int h = panel.height();
    const int right = visible.x() + visible.width();
    const int bottom = visible.y() + visible.height();
    int x = right - w - 16;
    int y = visible.y() + 60;
    if (settings) {
        const int sLeft = settings->x();
        const int sRight = settings->x() + settings->width();
        const int sTop = settings->y();
        if (sRight + 16 + w <= right) {
            x = sRight + 16;
            y = sTop;
        } else if (sLeft - w - 16 >= visible.x()) {
            x = sLeft - w - 16;
            y = sTop;
        } else {
            // Neither side has room, so the panel covers part of the window. Settings at x 10 and
            // 1900 wide, with the same panel, give 1910 - 140 - 300 = 1470, and y is 60 below the
            // window's top.
            x = std::max(visible.x() + 16, sRight - 140 - w);
            y = sTop + 60;
        }
    }
    // Keep 16 points above the bottom edge, then never above the top.
    y = std::min(y, bottom - 16 - h);
    // This clamp comes last so that the top wins when the panel is too tall: 1100 high on a 1080
    // area gives y -36 above, then 0 here.
    y = std::max(y, visible.y());
    return {x, y};
}

QWidget* PermissionGuideWindow::makePanel() {
    // The panel stays on top without taking focus, so the user can keep working in the settings
    // window.
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint |
                                           Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAccessibleName(L::text("guide.fda.title"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 12, 12, 12);
    const QIcon icon = guideAppIcon();
    auto* tile = new ui::GuideDragTile(icon, QStringLiteral("Tovra"), L::text("guide.fda.drag"));
    // The filter is a child of the tile and is destroyed with it.
    tile->installEventFilter(new DragSource(tile));
    auto* content = new ui::PermissionGuidePanel(
        L::text("guide.fda.title"), L::text("guide.fda.message"), L::text("onboarding.fda.waiting"),
        L::text("guide.fda.back"),
        [this] {
            if (onBack_) {
                onBack_();
            }
        },
        new ui::DragIntoListArt(icon.pixmap(64, 64).toImage(), true), tile);
    layout->addWidget(content);
    // Sized before it is first shown, because place() needs the real size to compute a position.
    panel->adjustSize();
    return panel;
}

void PermissionGuideWindow::place() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !panel_) {
        return;
    }
    const QPoint to = placement(screen->availableGeometry(), frame_(), panel_->size());
    // Called again on every poll through follow(), so an unchanged position causes no move.
    if (panel_->pos() != to) {
        panel_->move(to);
    }
}

void PermissionGuideWindow::show() {
    if (!panel_) {
        panel_ = makePanel();
    }
    place();
    panel_->show();
    panel_->raise();
}

void PermissionGuideWindow::hide() {
    if (!panel_) {
        return;
    }
    panel_->hide();
    // Deletion is deferred because hide() can be reached from the panel's own back button through
    // onBack_; deleting at once would destroy the panel while its handler is still running.
    panel_->deleteLater();
    panel_ = nullptr;
}

bool PermissionGuideWindow::follow() {
    // False tells the polling guide to close.
    if (!panel_ || !running_()) {
        return false;
    }
    place();
    return true;
}

}  // namespace tovra::kit
