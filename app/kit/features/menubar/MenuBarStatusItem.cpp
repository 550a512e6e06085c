#include "app/kit/features/menubar/MenuBarStatusItem.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/kit/features/health/HealthStore.h"
#include "app/kit/features/menubar/MenuBarModel.h"
#include "app/kit/features/menubar/MenuBarPopover.h"
#include "app/kit/features/menubar/MenuBarReading.h"
#include "app/kit/features/menubar/MenuPopoverWindow.h"
#include "app/kit/features/menubar/RunningAppIcon.h"
#include "app/kit/platform/StatusNotifierItem.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/TovraLink.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {
namespace {

// The largest whole pixel size at which `text` fits `room`, with its ink's box there. Whole sizes
// keep the glyphs in the glyph cache: text filled as a scaled outline has so many spans that
// each fill is split over Qt's painting threads, which would be made afresh at every reading
// and wake again half a minute later to end.
std::pair<QFont, QRectF> fitted(const QString& text, QSizeF room) {
    QFont font = ui::AppFont::system(10, ui::FontWeight::heavy);
    font.setPixelSize(std::max(1, int(room.height())));
    QRectF ink = QFontMetricsF(font).tightBoundingRect(text);
    if (ink.isEmpty())
        return {font, ink};
    int pixels = std::max(1, int(font.pixelSize() * std::min(room.width() / ink.width(),
                                                             room.height() / ink.height())));
    for (;;) {
        font.setPixelSize(pixels);
        ink = QFontMetricsF(font).tightBoundingRect(text);
        if (pixels == 1 || (ink.width() <= room.width() && ink.height() <= room.height()))
            return {font, ink};
        --pixels;
    }
}

// The mark as the picture of `size` holds it, alone or stepped back to a corner. Drawn once per
// size, on the main thread only: its outline too is filled over the painting threads.
const QImage& markAt(int size, bool corner) {
    static QSvgRenderer mark(QStringLiteral(":/tovra/images/TovraMenuBar.svg"));
    static std::map<std::pair<int, bool>, QImage> drawn;
    QImage& image = drawn[{size, corner}];
    if (image.isNull()) {
        image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        mark.render(&p, corner ? QRectF(0, 0, size * 0.42, size * 0.42)
                               : QRectF(size * 0.1, size * 0.1, size * 0.8, size * 0.8));
    }
    return image;
}

// Panels draw their items white on dark or dark on light; the figure is light with a dark rim
// so that it reads on either. The rim is the text drawn around its place, laid on as one.
void drawOutlined(QPainter& p, const QString& text, const QFont& font, QPointF origin, double rim) {
    QImage layer(p.device()->width(), p.device()->height(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter r(&layer);
        r.setRenderHint(QPainter::Antialiasing);
        r.setFont(font);
        r.setPen(Qt::black);
        for (int i = 0; i < 8; ++i) {
            const double angle = i * M_PI / 4;
            r.drawText(origin + QPointF(std::cos(angle), std::sin(angle)) * rim, text);
        }
    }
    p.save();
    p.setOpacity(150 / 255.0);
    p.drawImage(0, 0, layer);
    p.restore();
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(origin, text);
}

// The engine-missing panel: what is wrong and a way to quit.
class FallbackPanel : public MenuPopoverWindow {
  public:
    FallbackPanel(const QString& reason, std::function<void()> quit) {
        setAccessibleName(QStringLiteral("Tovra"));
        setFixedWidth(300);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(12, 12, 12, 12);
        v->setSpacing(8);
        v->addWidget(
            new ui::AppLabel(L::text(QStringLiteral("smart.engineMissing")),
                             ui::AppFont::withWeight(ui::AppFont::body(), ui::FontWeight::semibold),
                             ui::AppPalette::textPrimary));
        if (!reason.isEmpty()) {
            auto* detail =
                new ui::AppLabel(reason, ui::AppFont::caption(), ui::AppPalette::textSecondary);
            detail->setWordWrap(true);
            v->addWidget(detail);
        }
        v->addWidget(new ui::SecondaryButton(L::text(QStringLiteral("menu.quit")),
                                             ui::ButtonSize::regular, std::move(quit)),
                     0, Qt::AlignLeft);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::AppPalette::bgWindow.resolve(this));
    }
};

}  // namespace

MenuBarStatusItem::MenuBarStatusItem(MenuBarModel& model, HealthStore* store, QSettings& settings,
                                     const Clock& clock, Actions actions,
                                     const QString& missingEngine, QObject* parent)
    : QObject(parent), model_(model), actions_(std::move(actions)), menu_(new QMenu) {
    if (store) {
        auto* popover = new MenuBarPopover(*store, model, settings, clock, actions_.openApp,
                                           actions_.quit, actions_.about);
        popover->setProcessIcon(
            [icons = std::make_shared<RunningAppIcon>(RunningAppIcon::system())](
                std::optional<std::int64_t> pid) { return (*icons)(pid); });
        popover_ = popover;
    } else {
        popover_ = new FallbackPanel(missingEngine, actions_.quit);
    }
    buildMenu();
    if (StatusNotifierItem::watcherPresent()) {
        item_ = new StatusNotifierItem(QStringLiteral("tovra-menu"), this);
        item_->setMenu(menu_);
        connect(item_, &StatusNotifierItem::activated, this,
                [this](QPoint at) { togglePopover(at); });
        connect(item_, &StatusNotifierItem::contextMenuRequested, this, [this](QPoint at) {
            if (popover_)
                popover_->close();
            menu_->popup(at.isNull() ? QCursor::pos() : at);
        });
    } else {
        tray_ = new QSystemTrayIcon(this);
        tray_->setContextMenu(menu_);
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason r) {
                    if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                        togglePopover();
                });
    }
    connect(&model_, &MenuBarModel::changed, this, &MenuBarStatusItem::refresh);
    refresh();
    if (item_)
        item_->show();
    else
        tray_->show();
}

MenuBarStatusItem::~MenuBarStatusItem() {
    delete popover_.data();
    delete menu_;
}

QImage MenuBarStatusItem::picture(const std::optional<QString>& text, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!text || text->isEmpty()) {
        p.drawImage(0, 0, markAt(size, false));
        return image;
    }
    // With a reading the mark steps back to a corner and the figure takes the square.
    p.setOpacity(0.45);
    p.drawImage(0, 0, markAt(size, true));
    p.setOpacity(1);
    const auto [font, ink] = fitted(*text, QSizeF(size * 0.92, size * 0.6));
    const QPointF origin(size / 2.0 - ink.center().x(), size * 0.97 - ink.bottom());
    drawOutlined(p, *text, font, origin, std::max(0.5, ink.height() / 20));
    return image;
}

QString MenuBarStatusItem::toolTipDetail() const {
    if (model_.failure() && model_.choice() != MenuBarText::none)
        return L::format(QStringLiteral("menu.noReading"), *model_.failure());
    if (const auto& text = model_.text(); text && !text->isEmpty())
        return MenuBarReading::title(model_.choice()) + QStringLiteral(": ") + *text;
    return {};
}

QString MenuBarStatusItem::toolTip() const {
    const QString name = QStringLiteral("Tovra");
    const QString detail = toolTipDetail();
    return detail.isEmpty() ? name : name + QStringLiteral(" \u2014 ") + detail;
}

void MenuBarStatusItem::refresh() {
    // A panel that draws the label beside the picture keeps the mark alone in the picture.
    const bool labelled = item_ && StatusNotifierItem::panelShowsLabels();
    const std::optional<QString> drawn = labelled ? std::nullopt : model_.text();
    if (drawn != drawn_ || !drawnOnce_) {
        drawnOnce_ = true;
        drawn_ = drawn;
        // Drawn at each size panels ask for and handed over as drawn: a picture scaled on the
        // way would go through the pixmap cache, whose upkeep wakes the agent after a while.
        QList<QImage> pictures;
        for (int size : {16, 22, 24, 32, 48, 64})
            pictures << picture(drawn, size);
        if (item_) {
            item_->setIcon(pictures);
        } else {
            QIcon icon;
            for (const QImage& image : pictures)
                icon.addPixmap(QPixmap::fromImage(image));
            tray_->setIcon(icon);
        }
    }
    if (item_) {
        item_->setToolTip(QStringLiteral("Tovra"), toolTipDetail());
        item_->setLabel(model_.text().value_or(QString()));
    } else {
        tray_->setToolTip(toolTip());
    }
    for (auto& [action, index] : choices_)
        action->setChecked(allMenuBarTexts[index] == model_.choice());
}

void MenuBarStatusItem::togglePopover(std::optional<QPoint> at) {
    if (!popover_)
        return;
    if (popover_->isVisible()) {
        popover_->close();
        return;
    }
    if (auto* health = qobject_cast<MenuBarPopover*>(popover_.data()))
        health->markOpening();
    popover_->adjustSize();
    // Under the item when the panel says where it is, else at the pointer, kept on screen.
    const QRect item = tray_ ? tray_->geometry() : QRect();
    const QPoint anchor = item.isValid()        ? item.bottomLeft()
                          : at && !at->isNull() ? *at
                                                : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect place(anchor, popover_->size());
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (place.bottom() > area.bottom())
            place.moveBottom((item.isValid() ? item.top() : anchor.y()) - 1);
        place.moveLeft(std::clamp(place.left(), area.left(),
                                  std::max(area.left(), area.right() - place.width())));
        place.moveTop(std::max(place.top(), area.top()));
    }
    popover_->move(place.topLeft());
    popover_->show();
    popover_->raise();
    popover_->activateWindow();
}

void MenuBarStatusItem::buildMenu() {
    auto open = [this](QUrl link) {
        return [this, link] {
            qCInfo(linkLog) << "link" << link << "chosen in the item's menu";
            if (popover_)
                popover_->close();
            actions_.openApp(link);
        };
    };
    menu_->addAction(L::text(QStringLiteral("menu.openTovra")), this, open(TovraLink::open()));
    menu_->addAction(L::text(QStringLiteral("menu.smartScan")), this, open(TovraLink::smartScan()));
    menu_->addSeparator();
    QMenu* texts = menu_->addMenu(L::text(QStringLiteral("menu.text")));
    auto* group = new QActionGroup(texts);
    for (int i = 0; i < int(std::size(allMenuBarTexts)); ++i) {
        const MenuBarText choice = allMenuBarTexts[i];
        QAction* a = texts->addAction(MenuBarReading::title(choice));
        a->setCheckable(true);
        a->setActionGroup(group);
        a->setData(rawValue(choice));
        connect(a, &QAction::triggered, this, [this, choice] { model_.setChoice(choice); });
        choices_.emplace_back(a, i);
    }
    QAction* settings = menu_->addAction(L::text(QStringLiteral("menu.settings")), this,
                                         open(TovraLink::screen(TovraScreen::settings)));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu_->addSeparator();
    menu_->addAction(L::text(QStringLiteral("menu.quit")), this, [this] {
        if (actions_.quit)
            actions_.quit();
    });
}

void showMenuAbout() {
    auto* box = new QMessageBox(
        QMessageBox::NoIcon, QStringLiteral("Tovra Menu"),
        QStringLiteral("<b>Tovra Menu</b><br>") +
            L::format(QStringLiteral("menu.version"), QCoreApplication::applicationVersion()) +
            QStringLiteral("<br><br>") + L::text(QStringLiteral("menu.aboutText")).toHtmlEscaped(),
        QMessageBox::Ok);
    box->setIconPixmap(QPixmap::fromImage(MenuBarStatusItem::picture(std::nullopt, 64)));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(L::text(QStringLiteral("menu.about")));
    box->show();
    box->raise();
    box->activateWindow();
}

}  // namespace tovra::kit
