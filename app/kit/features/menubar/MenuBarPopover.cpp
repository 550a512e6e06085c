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
#include "app/kit/features/menubar/MenuBarReading.h"
#include "app/kit/features/menubar/MenuScanCard.h"
#include "app/kit/features/menubar/MenuVerdict.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/TovraLink.h"
#include "app/ui/charts/LevelRing.h"
#include "app/ui/charts/MetricTile.h"
#include "app/ui/charts/SignalRows.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {
namespace {

Q_LOGGING_CATEGORY(popoverLog, "app.corvane.tovra.menu.popover", QtWarningMsg)

namespace P = ui::AppPalette;
using ui::AppLabel;
using ui::FontWeight;
using ui::MeterLevel;

constexpr int popoverWidth = 340;
const char* const graphKey = "menu.graph";
const char* const topSortKey = "menu.topSort";
const char* const showTopKey = "menu.show.top";
const char* const showSpaceKey = "menu.show.space";

std::int64_t capped(std::uint64_t bytes) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(bytes, max));
}

MeterLevel levelOf(double fraction, double high, double critical) {
    if (fraction >= critical)
        return MeterLevel::critical;
    if (fraction >= high)
        return MeterLevel::high;
    return MeterLevel::fine;
}

MeterLevel memoryLevel(const StatusSnapshot& s) {
    if (!s.memory)
        return MeterLevel::fine;
    if (s.memory->pressure == "critical")
        return MeterLevel::critical;
    if (s.memory->pressure == "warn")
        return MeterLevel::high;
    if (!s.memory->usedPercent)
        return MeterLevel::fine;
    return levelOf(*s.memory->usedPercent / 100, 0.7, 0.9);
}

MeterLevel findingLevel(const MenuVerdict& v) {
    if (std::holds_alternative<MenuVerdict::Runaway>(v.value) ||
        std::holds_alternative<MenuVerdict::DiskFull>(v.value))
        return MeterLevel::critical;
    if (std::holds_alternative<MenuVerdict::Fine>(v.value))
        return MeterLevel::fine;
    return MeterLevel::high;
}

AppLabel* label(const QString& text, double size, FontWeight weight, ui::ColorPair color) {
    auto* l = new AppLabel(text, ui::AppFont::system(size, weight), color);
    return l;
}

// The badge's level dot.
class Dot : public QWidget {
  public:
    explicit Dot(ui::ColorPair color) : color_(color) { setFixedSize(7, 7); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_.resolve(this));
        p.drawEllipse(rect());
    }

  private:
    ui::ColorPair color_;
};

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
      column_(new QVBoxLayout(this)),
      more_(new QMenu(this)) {
    setAccessibleName(QStringLiteral("Tovra"));
    setAttribute(Qt::WA_TranslucentBackground, false);
    // The window follows its rows' height; the header, always there, holds the width.
    column_->setSizeConstraint(QLayout::SetFixedSize);
    column_->setContentsMargins(16, 12, 16, 12);
    column_->setSpacing(12);
    buildMoreMenu();
    connect(&store_, &HealthStore::changed, this, &MenuBarPopover::storeChanged);
    rebuild();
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
    // Laid out afresh at each opening: the scan card's "an hour ago" moves on while closed.
    rebuild();
    store_.setScreenVisible(true);
}

void MenuBarPopover::hideEvent(QHideEvent* event) {
    store_.setScreenVisible(false);
    QWidget::hideEvent(event);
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
        QColor c = hairline;
        c.setAlphaF(0.35);
        p.fillRect(QRect(line->mapTo(this, QPoint(0, 0)), line->size()), c);
    }
}

void MenuBarPopover::storeChanged() {
    const auto& snapshot = store_.snapshot();
    // Live readings move the menu-bar text too, but only new ones, and never to no reading.
    if (isVisible() && snapshot && snapshot != shown_)
        model_.update(*snapshot);
    rebuildWhenReleased();
}

void MenuBarPopover::rebuildWhenReleased() {
    // A reading that lands between a press and its release would take the pressed control
    // away, and the click with it: the new rows wait for the button to come up.
    if (QApplication::mouseButtons() != Qt::NoButton) {
        if (!rebuildPending_) {
            rebuildPending_ = true;
            QTimer::singleShot(50, this, [this] {
                rebuildPending_ = false;
                rebuildWhenReleased();
            });
        }
        return;
    }
    rebuild();
}

void MenuBarPopover::showApps() {
    // Without a process monitor on this desktop, the app's own health screen lists them.
    if (!MenuVerdict::openActivityMonitor())
        open(TovraLink::screen(TovraScreen::health));
    else
        close();
}

void MenuBarPopover::open(const QUrl& link) {
    close();
    openApp_(link);
}

void MenuBarPopover::rebuild() {
    shown_ = store_.snapshot();
    while (QLayoutItem* item = column_->takeAt(0)) {
        // Out of the tree at once, so that nothing finds the old rows; deleted once the event
        // that may be running in one of them is over.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    column_->addWidget(header());
    if (shown_) {
        body_ = Body::readings;
        const StatusSnapshot& s = *shown_;
        // Free space has its own tile; the row names the first other finding.
        for (const MenuVerdict& v : MenuVerdict::all(s)) {
            if (std::holds_alternative<MenuVerdict::DiskFull>(v.value))
                continue;
            const auto fix = v.fix();
            std::function<void()> act;
            if (fix && fix->link)
                act = [this, link = *fix->link] { open(link); };
            else if (fix)
                act = [this] { showApps(); };
            // The whole row is the fix, so that the sentence keeps the row's width to itself.
            auto* row = new ui::PlainButton(Qt::Horizontal, act);
            row->addToFace(
                new ui::AlertRow(v.sentence(), v.detail(), findingLevel(v), std::nullopt, nullptr),
                1);
            row->setEnabled(fix.has_value());
            row->setToolTip(fix ? fix->title : QString());
            row->setAccessibleName(v.sentence());
            column_->addWidget(row);
            break;
        }
        column_->addWidget(tiles(s));
        if (settings_.value(showTopKey, true).toBool() && s.topProcesses &&
            !s.topProcesses->empty())
            column_->addWidget(topList(s));
        column_->addWidget(separator());
        if (settings_.value(showSpaceKey, true).toBool())
            if (QWidget* line = machineLine(s))
                column_->addWidget(line);
        column_->addWidget(new MenuScanCard(model_, clock_, [this](const QUrl& u) { open(u); }));
    } else if (store_.phase().kind == HealthStore::Phase::Kind::failed) {
        body_ = Body::failed;
        column_->addWidget(failedNotice());
    } else {
        body_ = Body::loading;
        column_->addWidget(loading());
    }
    auto* openButton = new ui::PlainButton(Qt::Horizontal, [this] { open(TovraLink::open()); });
    openButton->addToFace(
        label(L::text(QStringLiteral("menu.openTovra")) + QStringLiteral(" \u2192"), 12,
              FontWeight::semibold, P::textSecondary),
        1, Qt::AlignHCenter);
    openButton->setAccessibleName(L::text(QStringLiteral("menu.openTovra")));
    column_->addWidget(openButton);
    adjustSize();
    update();
}

QWidget* MenuBarPopover::header() {
    auto* row = new QWidget;
    row->setFixedWidth(popoverWidth - 2 * 16);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(label(QStringLiteral("Tovra"), 13, FontWeight::bold, P::textPrimary));
    h->addStretch(1);
    if (shown_ && shown_->healthScore) {
        const auto score = *shown_->healthScore;
        const HealthLevel level = healthLevel(score);
        const ui::ColorPair dot = level == HealthLevel::good   ? P::accentConfirm
                                  : level == HealthLevel::fair ? P::accentWarning
                                                               : P::accentDanger;
        auto* badge = new QWidget;
        auto* b = new QHBoxLayout(badge);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(5);
        b->addWidget(new Dot(dot));
        const QFont font = ui::AppFont::system(12, FontWeight::semibold);
        auto* text = new AppLabel(
            HealthFormat::levelText(level) + QStringLiteral(" \u00b7 ") + QString::number(score),
            font, level == HealthLevel::poor ? P::accentDangerDeep : P::textSecondary);
        b->addWidget(text);
        badge->setToolTip(machineInfo(*shown_));
        badge->setAccessibleName(L::format(QStringLiteral("health.scoreA11y %lld"), score));
        text->setAccessibleName(badge->accessibleName());
        h->addWidget(badge);
    }
    auto* more = new QToolButton;
    more->setText(QStringLiteral("\u2026"));
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setMenu(more_);
    more->setFixedSize(28, 28);
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    more->setAccessibleName(L::text(QStringLiteral("menu.more")));
    h->addWidget(more);
    return row;
}

QWidget* MenuBarPopover::tiles(const StatusSnapshot& s) {
    const QString graph = settings_.value(graphKey).toString();
    const QString selected =
        graph == QLatin1String("memory") || graph == QLatin1String("network") ? graph : "cpu";
    auto* grid = new QWidget;
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(8);

    const std::optional<double> cpu = s.cpu ? s.cpu->usage : std::nullopt;
    const std::optional<double> hot = s.hottest();
    g->addWidget(new ui::MetricTile(
                     L::text(QStringLiteral("health.cpu")), HealthFormat::percent(cpu),
                     store_.cpuHistory(), ui::ChartMath::ClosedRange{0, 100}, 60,
                     cpu ? levelOf(*cpu / 100, 0.7, 0.9) : MeterLevel::fine, selected == "cpu",
                     hot ? std::optional(HealthFormat::temp(*hot)) : std::nullopt,
                     [this] { pick(QStringLiteral("cpu")); }),
                 0, 0);

    const std::optional<double> mem = s.memory ? s.memory->usedPercent : std::nullopt;
    std::optional<QString> swap;
    if (s.memory && s.memory->swapUsed)
        swap = L::format(QStringLiteral("menu.swap"),
                         ui::SizeText::format(capped(*s.memory->swapUsed)));
    g->addWidget(new ui::MetricTile(
                     L::text(QStringLiteral("health.memory")), HealthFormat::percent(mem),
                     store_.memoryHistory(), ui::ChartMath::ClosedRange{0, 100}, 60, memoryLevel(s),
                     selected == "memory", swap, [this] { pick(QStringLiteral("memory")); }),
                 0, 1);

    const QString diskTitle = L::text(QStringLiteral("menu.tile.diskFree"));
    const auto disk = s.bootDisk();
    if (disk && disk->used && disk->total && *disk->total != 0 && *disk->total >= *disk->used) {
        const double fraction = double(*disk->used) / double(*disk->total);
        const MeterLevel level = levelOf(fraction, 0.8, 0.9);
        const QString detail =
            level == MeterLevel::fine
                ? L::format(QStringLiteral("menu.tile.ofTotal"),
                            ui::SizeText::format(capped(*disk->total)))
                : L::text(QStringLiteral("menu.verdict.cleanUp")) + QStringLiteral(" \u2192");
        g->addWidget(
            new ui::MetricTile(diskTitle, ui::SizeText::format(capped(*disk->total - *disk->used)),
                               detail, level, false, L::text(QStringLiteral("menu.clean")),
                               [this] { open(TovraLink::clean()); }),
            1, 0);
    } else {
        g->addWidget(new ui::MetricTile(diskTitle, QStringLiteral("\u2014"), QString(),
                                        MeterLevel::fine, false, std::nullopt, nullptr),
                     1, 0);
    }

    const auto [rx, tx] = s.networkTotals();
    g->addWidget(
        new ui::MetricTile(L::text(QStringLiteral("health.network")), HealthFormat::rate(rx + tx),
                           QStringLiteral("\u2193 ") + HealthFormat::rate(rx) +
                               QStringLiteral(" \u00b7 \u2191 ") + HealthFormat::rate(tx),
                           MeterLevel::fine, selected == "network", std::nullopt,
                           [this] { pick(QStringLiteral("network")); }),
        1, 1);
    return grid;
}

void MenuBarPopover::pick(const QString& graph) {
    settings_.setValue(graphKey, graph);
    if (graph != QLatin1String("network"))
        settings_.setValue(topSortKey, graph);
    rebuild();
}

QWidget* MenuBarPopover::topList(const StatusSnapshot& s) {
    const bool byMemory = settings_.value(topSortKey).toString() == QLatin1String("memory");
    std::vector<StatusSnapshot::Process> list = *s.topProcesses;
    std::stable_sort(list.begin(), list.end(), [byMemory](const auto& a, const auto& b) {
        if (byMemory)
            return a.memoryBytes.value_or(0) > b.memoryBytes.value_or(0);
        return a.cpu.value_or(0) > b.cpu.value_or(0);  // NaN never compares greater
    });
    if (list.size() > 3)
        list.resize(3);
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* title = new QHBoxLayout;
    title->addWidget(label(L::text(QStringLiteral("menu.usingMost")), 12, FontWeight::semibold,
                           P::textSecondary));
    title->addStretch(1);
    title->addWidget(
        label(L::text(byMemory ? QStringLiteral("health.memory") : QStringLiteral("health.cpu")),
              12, FontWeight::semibold, P::textSecondary));
    v->addLayout(title);
    v->addSpacing(2);
    for (const auto& p : list) {
        const QString name = p.name ? QString::fromStdString(*p.name) : QStringLiteral("\u2014");
        QString value;
        std::optional<ui::ColorPair> color;
        if (byMemory) {
            value = ui::SizeText::format(capped(p.memoryBytes.value_or(0)));
        } else {
            const double cpu = p.cpu.value_or(0);
            value = HealthFormat::percent(cpu);
            color = ui::Meter::text(levelOf(cpu / 100, 0.5, 0.9));
        }
        auto* row =
            new ui::IconValueRow(std::nullopt, QStringLiteral("gearshape"), name, value, color);
        row->setAccessibleName(name + QStringLiteral(" ") + value);
        row->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* show = new QAction(L::text(QStringLiteral("menu.verdict.showApps")), row);
        connect(show, &QAction::triggered, this, &MenuBarPopover::showApps);
        row->addAction(show);
        v->addWidget(row);
    }
    return box;
}

QWidget* MenuBarPopover::machineLine(const StatusSnapshot& s) {
    const auto batteries = s.presentBatteries();
    const std::optional<StatusSnapshot::Battery> battery =
        batteries.empty() ? std::nullopt : std::optional(batteries.front());
    const std::uint64_t trash = s.trashSize.value_or(0);
    if (!battery && trash == 0)
        return nullptr;
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    if (battery) {
        const double percent = battery->percent.value_or(0);
        const bool charging =
            QString::fromStdString(battery->status.value_or("")).toLower() == "charging";
        auto* b = label(
            (charging ? QStringLiteral("\u26a1") : QString()) +
                L::text(QStringLiteral("health.battery")) + QStringLiteral(" ") +
                HealthFormat::percent(percent),
            12, FontWeight::medium,
            1 - percent / 100 >= 0.85 ? ui::Meter::text(MeterLevel::critical) : P::textSecondary);
        b->setToolTip(QString::fromStdString(battery->timeLeft.value_or("")));
        h->addWidget(b);
        // Read on each showing: the helper may have changed the policy since.
        if (const auto conf = BatteryConf::read(BatteryConf::defaultURL())) {
            if (const auto policy = conf->menuLine()) {
                h->addWidget(label(QStringLiteral("\u00b7 ") + *policy, 12, FontWeight::medium,
                                   P::textSecondary));
                if (conf->mode == QLatin1String("maintain") && trash == 0) {
                    h->addStretch(1);
                    auto* charge = new ui::PlainButton(
                        Qt::Horizontal, [this] { open(TovraLink::batteryChargeFull()); });
                    charge->addToFace(label(L::text(QStringLiteral("battery.chargeFull")), 12,
                                            FontWeight::semibold, P::textSecondary));
                    charge->setAccessibleName(L::text(QStringLiteral("battery.chargeFull")));
                    h->addWidget(charge);
                }
            }
        }
    }
    if (battery && trash > 0)
        h->addWidget(label(QStringLiteral("\u00b7"), 12, FontWeight::medium, P::textSecondary));
    if (trash > 0)
        h->addWidget(
            label(L::format(QStringLiteral("menu.trash"),
                            ui::SizeText::format(capped(trash)) +
                                (s.trashApprox.value_or(false) ? QStringLiteral("+") : QString())),
                  12, FontWeight::medium, P::textSecondary));
    h->addStretch(1);
    if (trash > 0) {
        auto* empty = new ui::PlainButton(Qt::Horizontal, [this] { open(TovraLink::clean()); });
        empty->addToFace(label(L::text(QStringLiteral("menu.empty")), 12, FontWeight::semibold,
                               P::textSecondary));
        empty->setAccessibleName(L::text(QStringLiteral("menu.empty")));
        h->addWidget(empty);
    }
    return line;
}

QWidget* MenuBarPopover::failedNotice() {
    auto* box = new QWidget;
    box->setMinimumHeight(80);
    auto* v = new QVBoxLayout(box);
    v->setSpacing(8);
    v->setAlignment(Qt::AlignCenter);
    auto* title = new AppLabel(L::text(QStringLiteral("health.failed")), ui::AppFont::caption(),
                               P::textSecondary);
    title->setAlignment(Qt::AlignHCenter);
    v->addWidget(title);
    // Why, in the engine's own words: the model's reason first (a missing engine), then the
    // watch's.
    QString why = model_.hasEngine() ? store_.phase().message : model_.failure().value_or("");
    if (!why.isEmpty()) {
        auto* reason = new AppLabel(why, ui::AppFont::caption(), P::textTertiary);
        reason->setWordWrap(true);
        reason->setAlignment(Qt::AlignHCenter);
        v->addWidget(reason);
    }
    v->addWidget(new ui::SecondaryButton(L::text(QStringLiteral("menu.retry")),
                                         ui::ButtonSize::regular, [this] { store_.retry(); }),
                 0, Qt::AlignHCenter);
    return box;
}

QWidget* MenuBarPopover::loading() {
    auto* box = new LoadingShapes;
    box->setAccessibleName(L::text(QStringLiteral("health.reading")));
    return box;
}

void MenuBarPopover::buildMoreMenu() {
    more_->clear();
    more_->addAction(L::text(QStringLiteral("menu.about")), this, [this] {
        if (about_)
            about_();
    });
    more_->addAction(L::text(QStringLiteral("menu.feedback")), this, [] {
        QDesktopServices::openUrl(TovraLink::feedback(QCoreApplication::applicationVersion()));
    });
    more_->addSeparator();
    QMenu* texts = more_->addMenu(L::text(QStringLiteral("menu.text")));
    auto* group = new QActionGroup(texts);
    for (MenuBarText choice : allMenuBarTexts) {
        QAction* a = texts->addAction(MenuBarReading::title(choice));
        a->setCheckable(true);
        a->setActionGroup(group);
        connect(a, &QAction::triggered, this, [this, choice] { model_.setChoice(choice); });
    }
    connect(texts, &QMenu::aboutToShow, this, [this, texts] {
        const auto actions = texts->actions();
        for (int i = 0; i < actions.size(); ++i)
            actions[i]->setChecked(allMenuBarTexts[i] == model_.choice());
    });
    QMenu* show = more_->addMenu(L::text(QStringLiteral("menu.show")));
    for (const char* key : {showTopKey, showSpaceKey}) {
        QAction* a = show->addAction(L::text(QString::fromLatin1(key)));
        a->setCheckable(true);
        connect(show, &QMenu::aboutToShow, a,
                [this, a, key] { a->setChecked(settings_.value(key, true).toBool()); });
        connect(a, &QAction::toggled, this, [this, key](bool on) {
            settings_.setValue(key, on);
            rebuild();
        });
    }
    QAction* settings = more_->addAction(L::text(QStringLiteral("menu.settings")), this, [this] {
        open(TovraLink::screen(TovraScreen::settings));
    });
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    more_->addSeparator();
    QAction* quit = more_->addAction(L::text(QStringLiteral("menu.quitShort")), this, [this] {
        if (quit_)
            quit_();
    });
    quit->setShortcut(QKeySequence::Quit);
}

}  // namespace tovra::kit
