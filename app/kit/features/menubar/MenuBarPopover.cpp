#include "app/kit/features/menubar/MenuBarPopover.h"

#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/kit/features/battery/BatteryConf.h"
#include "app/kit/features/health/HealthFormat.h"
#include "app/kit/features/health/HealthStore.h"
#include "app/kit/features/menubar/MenuBarModel.h"
#include "app/kit/features/menubar/MenuBarPopoverParts.h"
#include "app/kit/features/menubar/MenuBarReading.h"
#include "app/kit/features/menubar/MenuScanCard.h"
#include "app/kit/features/menubar/MenuSeverity.h"
#include "app/kit/features/menubar/MenuVerdict.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/TovraLink.h"
#include "app/ui/charts/LevelRing.h"
#include "app/ui/charts/MetricTile.h"
#include "app/ui/charts/SignalRows.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/CardMotion.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using namespace menu_popover;

namespace {

Q_LOGGING_CATEGORY(popoverLog, "app.corvane.tovra.menu.popover", QtWarningMsg)

// What the popover will hold, in outline, while the first reading is on its way: the finding
// row, the four tiles as rings, the rest.
class LoadingShapes : public QWidget {
  public:
    LoadingShapes() { setFixedHeight(64 + 10 + 80 + 10 + 76); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fill = P::textPrimary.opacity(0.06).resolve(this);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(0, 0, width(), 64), 16, 16);
        p.drawRoundedRect(QRectF(0, 64 + 10 + 80 + 10, width(), 76), 16, 16);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(P::textPrimary.opacity(0.12).resolve(this), 5));
        const double cell = (width() - 3 * 4) / 4.0;
        for (int i = 0; i < 4; ++i) {
            const QPointF centre(i * (cell + 4) + cell / 2, 64 + 10 + 40);
            p.drawEllipse(centre, 22 - 2.5, 22 - 2.5);
        }
    }
};

QWidget* separator() {
    auto* line = new QWidget;
    line->setFixedWidth(popoverWidth - 2 * 16);
    line->setFixedHeight(1);
    line->setAutoFillBackground(false);
    line->setAttribute(Qt::WA_StyledBackground, false);
    line->setObjectName(QStringLiteral("separator"));
    return line;
}

}  // namespace

MenuBarPopover::MenuBarPopover(HealthStore& store, MenuBarModel& model, QSettings& settings,
                               const Clock& clock, OpenApp openApp, std::function<void()> quit,
                               std::function<void()> about, QWidget* parent)
    : MenuPopoverWindow(parent),
      store_(store),
      model_(model),
      settings_(settings),
      clock_(clock),
      openApp_(std::move(openApp)),
      quit_(std::move(quit)),
      about_(std::move(about)),
      processIcon_([](std::optional<std::int64_t>) { return std::optional<QIcon>(); }),
      batteryConfPath_(BatteryConf::defaultURL()),
      column_(new QVBoxLayout(this)),
      more_(new QMenu(this)) {
    setAccessibleName(QStringLiteral("Tovra"));
    setAttribute(Qt::WA_TranslucentBackground, false);
    // The window follows its rows' height; every row has the same fixed width.
    column_->setSizeConstraint(QLayout::SetFixedSize);
    column_->setContentsMargins(16, 12, 16, 12);
    column_->setSpacing(12);
    buildMoreMenu();
    column_->addWidget(buildHeader());

    loading_ = new LoadingShapes;
    loading_->setFixedWidth(contentWidth);
    loading_->setAccessibleName(L::text(QStringLiteral("health.reading")));
    column_->addWidget(loading_);
    column_->addWidget(failed_ = buildFailedNotice());

    readings_ = new QWidget;
    readings_->setFixedWidth(contentWidth);
    auto* v = new QVBoxLayout(readings_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    findingHolder_ = new QWidget;
    findingSlot_ = new QVBoxLayout(findingHolder_);
    findingSlot_->setContentsMargins(0, 0, 0, 0);
    v->addWidget(findingHolder_);
    // Shown with its first finding: empty, it would still take a row's gap above the tiles.
    findingHolder_->hide();
    v->addWidget(tilesBox_ = buildTiles());
    v->addWidget(topBox_ = buildTopList());
    v->addWidget(separator());
    v->addWidget(line_ = buildMachineLine());
    card_ = new MenuScanCard(model_, clock_, [this](const QUrl& u) { open(u); });
    card_->setFixedWidth(contentWidth);
    card_->setLayoutGate([this] { return !pressed_; });
    v->addWidget(card_);
    column_->addWidget(readings_);

    auto* openButton = new ui::PlainButton(Qt::Horizontal, [this] { open(TovraLink::open()); });
    openButton->setFixedWidth(contentWidth);
    auto* openFace = new QWidget;
    auto* openRow = new QHBoxLayout(openFace);
    openRow->setContentsMargins(0, 0, 0, 0);
    openRow->setSpacing(3);
    openRow->addStretch(1);
    openRow->addWidget(label(L::text(QStringLiteral("menu.openTovra")), 12, FontWeight::semibold,
                             P::textSecondary));
    openRow->addWidget(new ui::SymbolView(QStringLiteral("arrow.right"), 9, P::textSecondary));
    openRow->addStretch(1);
    openButton->addToFace(openFace, 1);
    openButton->setAccessibleName(L::text(QStringLiteral("menu.openTovra")));
    column_->addWidget(openButton);

    connect(&store_, &HealthStore::changed, this, &MenuBarPopover::storeChanged);
    connect(&model_, &MenuBarModel::changed, this, &MenuBarPopover::refresh);
    // Presses are seen wherever they land in the window, its rows' children included.
    qApp->installEventFilter(this);
    built_ = true;
    refresh();
}

MenuBarPopover::~MenuBarPopover() {
    qApp->removeEventFilter(this);
}

void MenuBarPopover::setProcessIcon(ProcessIcon icon) {
    processIcon_ = std::move(icon);
    refresh();
}

void MenuBarPopover::setFreeSpace(MenuBarReading::FreeSpaceReader reader) {
    freeSpace_ = std::move(reader);
    refresh();
}

void MenuBarPopover::setBatteryConfPath(QString path) {
    batteryConfPath_ = std::move(path);
    refresh();
}

QString MenuBarPopover::machineInfo(const StatusSnapshot& snapshot) {
    QStringList parts;
    if (snapshot.hardware) {
        for (const auto& part : {snapshot.hardware->model, snapshot.hardware->osVersion})
            if (part && !part->empty())
                parts << QString::fromStdString(*part);
    }
    if (snapshot.uptime && !snapshot.uptime->empty())
        parts << L::format(QStringLiteral("menu.uptime"), QString::fromStdString(*snapshot.uptime));
    return parts.join(QStringLiteral(" \u00b7 "));
}

void MenuBarPopover::markOpening() {
    opening_.start();
}

void MenuBarPopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!opening_.isValid())
        opening_.start();
    pressed_ = false;
    // Watching first: the not-live mark offers its retry only while no watch is under way.
    store_.setScreenVisible(true);
    // What the app recorded, read again (an announcement may have gone unheard), and the scan
    // card's "an hour ago" worked out for now: both move on while the popover is closed.
    model_.refreshSummary();
    card_->refresh();
    refresh();
    stagger();
}

void MenuBarPopover::hideEvent(QHideEvent* event) {
    // A popover can lose the focus and close within moments of opening; the window test reads
    // this line to know it has to open it again. A hide that the window system sends (a
    // minimise) is no close.
    if (!event->spontaneous())
        qCInfo(popoverLog) << "popover closed";
    store_.setScreenVisible(false);
    pressed_ = false;
    QWidget::hideEvent(event);
}

void MenuBarPopover::stagger() {
    // Each opening, the sections come in one after the other; drawn through an effect, so
    // nothing moves in the layout meanwhile.
    const std::array<QWidget*, 5> sections{findingHolder_, tilesBox_, topBox_, line_, card_};
    for (std::size_t i = 0; i < sections.size(); ++i) {
        delete entrances_[i].data();
        entrances_[i] = ui::StaggeredAppear::attach(sections[i], int(i), 12);
        if (entrances_[i])
            connect(entrances_[i], &ui::StaggeredAppear::entered, this, [this, sections] {
                // Sections hidden in this reading enter when they first show; the visible ones
                // tell when the popover has come to rest (the window test's screenshots wait
                // for this line).
                for (std::size_t k = 0; k < sections.size(); ++k)
                    if (entrances_[k] && !entrances_[k]->hasEntered() && sections[k]->isVisible())
                        return;
                qCInfo(popoverLog) << "popover entered";
            });
    }
}

void MenuBarPopover::paintEvent(QPaintEvent*) {
    // How long a click takes to show: the benchmark reads this line.
    if (opening_.isValid()) {
        qCInfo(popoverLog).noquote() << QStringLiteral("popover first frame %1 ms")
                                            .arg(opening_.nsecsElapsed() / 1e6, 0, 'f', 1);
        opening_.invalidate();
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), P::bgWindow.resolve(this));
    p.setPen(P::strokeHairline.resolve(this));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // Separators are drawn here so that they follow the look without a palette of their own.
    const QColor hairline = P::textSecondary.resolve(this);
    for (QWidget* line : findChildren<QWidget*>(QStringLiteral("separator"))) {
        if (!line->isVisibleTo(this))
            continue;
        QColor c = hairline;
        c.setAlphaF(0.35);
        p.fillRect(QRect(line->mapTo(this, QPoint(0, 0)), line->size()), c);
    }
}

bool MenuBarPopover::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* row = qobject_cast<ui::IconValueRow*>(watched);
        if (row && opensContextMenu(key->key(), key->modifiers())) {
            QMenu menu;
            menu.addActions(row->actions());
            menu.exec(row->mapToGlobal(QPoint(0, row->height())));
            return true;
        }
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this)
            pressed_ = true;
    } else if (type == QEvent::MouseButtonRelease && pressed_) {
        // Wherever the release goes (a grab, a menu), the last button up ends the press. The
        // rows move only after the release has been delivered.
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
            pressed_ = false;
            QTimer::singleShot(0, this, &MenuBarPopover::released);
        }
    }
    return false;
}

bool MenuBarPopover::opensContextMenu(int key, Qt::KeyboardModifiers modifiers) {
    return key == Qt::Key_Menu || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

void MenuBarPopover::released() {
    if (pressed_)
        return;
    card_->refresh();
    if (pending_)
        refresh();
}

void MenuBarPopover::storeChanged() {
    const auto& snapshot = store_.snapshot();
    // Live readings move the menu-bar text too, but only new ones, and never to no reading.
    if (isVisible() && snapshot && snapshot != shown_)
        model_.update(*snapshot);
    refresh();
}

void MenuBarPopover::showApps() {
    // Without a process monitor on this desktop, the app's own health screen lists them.
    if (!MenuVerdict::openActivityMonitor())
        open(TovraLink::screen(TovraScreen::health));
    else
        close();
}

void MenuBarPopover::open(const QUrl& link) {
    qCInfo(linkLog) << "link" << link << "chosen in the popover";
    close();
    openApp_(link);
}

}  // namespace tovra::kit
