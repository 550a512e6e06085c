/*
 * Draws symbols by name with icons from the desktop's freedesktop theme. A name is looked up in a
 * fixed table, the icon name found there is resolved through the current QIcon theme, and paint
 * renders the icon at device resolution and recolours it with the tint. Each icon lookup sets up
 * the theme first, so callers need no start-up call. Two cases give a null icon: a symbol without
 * a table row, which also logs a warning, and a mapped name the theme cannot supply. Painting
 * answers both with an outlined box.
 */
#include "app/ui/tokens/AppSymbols.h"

#include <QColor>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QStandardPaths>
#include <QtDebug>
#include <QtMath>
#include <cmath>

namespace tovra::ui::AppSymbols {

const std::vector<std::pair<QString, QString>>& table() {
    // Built on the first call and then shared, so the returned reference stays valid while the
    // program runs. Several symbols may share one icon, as lock and lock.fill do, so an icon name
    // cannot be mapped back to one symbol.
    static const std::vector<std::pair<QString, QString>> entries = {
        // The main window's screens.
        // The Clean screen's categories.
        {"archivebox"_sym, "application-x-appliance-symbolic"},
        {"arrow.down"_sym, "go-down-symbolic"},
        {"arrow.up"_sym, "go-up-symbolic"},
        {"arrow.up.right.square"_sym, "send-to-symbolic"},
        {"battery.0"_sym, "battery-level-0-symbolic"},
        {"battery.25"_sym, "battery-level-30-symbolic"},
        {"battery.50"_sym, "battery-level-50-symbolic"},
        {"battery.75"_sym, "battery-level-70-symbolic"},
        {"battery.100"_sym, "battery-level-100-symbolic"},
        {"bolt"_sym, "thunderbolt-symbolic"},
        {"bolt.fill"_sym, "thunderbolt-symbolic"},
        {"cpu"_sym, "system-run-symbolic"},
        {"memorychip"_sym, "media-flash-symbolic"},
        {"network"_sym, "network-wired-symbolic"},
        {"app.dashed"_sym, "application-x-executable-symbolic"},
        {"app.fill"_sym, "application-x-executable-symbolic"},
        {"arrow.clockwise"_sym, "view-refresh-symbolic"},
        {"arrow.down.app"_sym, "folder-download-symbolic"},
        {"arrow.down.circle"_sym, "folder-download-symbolic"},
        {"arrow.right"_sym, "go-next-symbolic"},
        {"arrow.triangle.2.circlepath"_sym, "emblem-synchronizing-symbolic"},
        {"arrow.uturn.backward.circle.fill"_sym, "edit-undo-symbolic"},
        {"battery.75percent"_sym, "battery-level-70-symbolic"},
        {"books.vertical"_sym, "accessories-dictionary-symbolic"},
        {"chart.pie"_sym, "drive-harddisk-symbolic"},
        {"checkmark"_sym, "object-select-symbolic"},
        {"checkmark.circle.fill"_sym, "emblem-ok-symbolic"},
        {"checkmark.seal"_sym, "emblem-ok-symbolic"},
        {"chevron.down"_sym, "pan-down-symbolic"},
        {"chevron.left"_sym, "pan-start-symbolic"},
        {"chevron.left.forwardslash.chevron.right"_sym, "utilities-terminal-symbolic"},
        {"chevron.right"_sym, "pan-end-symbolic"},
        {"chevron.up"_sym, "pan-up-symbolic"},
        {"circle"_sym, "radio-symbolic"},
        {"clock"_sym, "preferences-system-time-symbolic"},
        {"clock.arrow.circlepath"_sym, "document-open-recent-symbolic"},
        {"doc"_sym, "text-x-generic-symbolic"},
        {"doc.fill"_sym, "text-x-generic-symbolic"},
        {"doc.on.doc"_sym, "edit-copy-symbolic"},
        {"doc.text"_sym, "text-x-generic-symbolic"},
        {"ellipsis"_sym, "view-more-symbolic"},
        {"eye"_sym, "view-reveal-symbolic"},
        {"eye.slash"_sym, "view-conceal-symbolic"},
        {"exclamationmark"_sym, "emblem-important-symbolic"},
        {"forward"_sym, "media-skip-forward-symbolic"},
        {"nosign"_sym, "action-unavailable-symbolic"},
        {"exclamationmark.circle.fill"_sym, "dialog-error-symbolic"},
        {"exclamationmark.triangle"_sym, "dialog-warning-symbolic"},
        {"exclamationmark.triangle.fill"_sym, "dialog-warning-symbolic"},
        {"externaldrive"_sym, "drive-removable-media-symbolic"},
        {"folder"_sym, "folder-symbolic"},
        {"folder.badge.questionmark"_sym, "dialog-question-symbolic"},
        {"folder.fill"_sym, "folder-symbolic"},
        {"gauge.with.dots.needle.67percent"_sym, "thunderbolt-symbolic"},
        {"gearshape"_sym, "emblem-system-symbolic"},
        // The settings panes.
        {"folder.badge.gearshape"_sym, "folder-symbolic"},
        {"slider.horizontal.3"_sym, "preferences-system-symbolic"},
        {"circle.lefthalf.filled"_sym, "preferences-desktop-appearance-symbolic"},
        {"globe"_sym, "preferences-desktop-locale-symbolic"},
        {"square.on.square.dashed"_sym, "view-dual-symbolic"},
        {"power"_sym, "system-shutdown-symbolic"},
        {"hand.wave"_sym, "emblem-favorite-symbolic"},
        {"checkmark.shield"_sym, "emblem-ok-symbolic"},
        {"pencil"_sym, "document-edit-symbolic"},
        {"checkmark.circle"_sym, "object-select-symbolic"},
        {"list.bullet.rectangle"_sym, "view-list-bullet-symbolic"},
        {"ladybug"_sym, "applications-engineering-symbolic"},
        {"timer"_sym, "appointment-soon-symbolic"},
        {"arrow.counterclockwise"_sym, "edit-undo-symbolic"},
        {"checkmark.shield.fill"_sym, "emblem-ok-symbolic"},
        {"exclamationmark.shield"_sym, "dialog-warning-symbolic"},
        {"arrow.up.forward.app"_sym, "go-jump-symbolic"},
        {"touchid"_sym, "auth-fingerprint-symbolic"},
        {"text.cursor"_sym, "insert-text-symbolic"},
        {"arrow.triangle.branch"_sym, "mail-send-receive-symbolic"},
        {"xmark.bin"_sym, "user-trash-full-symbolic"},
        {"app"_sym, "application-x-executable-symbolic"},
        {"hammer"_sym, "applications-engineering-symbolic"},
        {"hand.draw"_sym, "list-drag-handle-symbolic"},
        {"hand.raised"_sym, "preferences-system-privacy-symbolic"},
        {"hand.raised.fill"_sym, "action-unavailable-symbolic"},
        {"heart"_sym, "emblem-favorite-symbolic"},
        {"icloud"_sym, "folder-remote-symbolic"},
        {"info"_sym, "help-about-symbolic"},
        {"house"_sym, "user-home-symbolic"},
        {"info.circle"_sym, "dialog-information-symbolic"},
        {"info.circle.fill"_sym, "dialog-information-symbolic"},
        {"internaldrive"_sym, "drive-harddisk-symbolic"},
        {"iphone"_sym, "phone-symbolic"},
        {"key"_sym, "dialog-password-symbolic"},
        {"line.3.horizontal.decrease"_sym, "view-sort-descending-symbolic"},
        {"list.bullet"_sym, "view-list-bullet-symbolic"},
        {"lock"_sym, "changes-prevent-symbolic"},
        {"lock.fill"_sym, "changes-prevent-symbolic"},
        {"lock.shield"_sym, "security-high-symbolic"},
        {"macwindow"_sym, "window-new-symbolic"},
        {"magnifyingglass"_sym, "system-search-symbolic"},
        {"menubar.rectangle"_sym, "focus-top-bar-symbolic"},
        {"minus.circle"_sym, "list-remove-symbolic"},
        {"minus.circle.fill"_sym, "list-remove-symbolic"},
        {"opticaldisc"_sym, "media-optical-symbolic"},
        {"person.crop.circle.fill"_sym, "avatar-default-symbolic"},
        {"photo"_sym, "image-x-generic-symbolic"},
        {"photo.on.rectangle"_sym, "image-x-generic-symbolic"},
        {"plus"_sym, "list-add-symbolic"},
        {"powerplug"_sym, "ac-adapter-symbolic"},
        {"scissors"_sym, "edit-cut-symbolic"},
        {"shippingbox"_sym, "package-x-generic-symbolic"},
        {"sparkles"_sym, "starred-symbolic"},
        {"square.grid.2x2"_sym, "view-grid-symbolic"},
        {"square.on.square"_sym, "edit-copy-symbolic"},
        {"terminal"_sym, "utilities-terminal-symbolic"},
        {"thermometer.medium"_sym, "weather-clear-symbolic"},
        {"trash"_sym, "user-trash-symbolic"},
        {"wand.and.sparkles"_sym, "edit-clear-all-symbolic"},
        {"waveform.path.ecg"_sym, "emblem-favorite-symbolic"},
        {"xmark"_sym, "window-close-symbolic"},
        {"xmark.app"_sym, "edit-delete-symbolic"},
        {"xmark.circle"_sym, "process-stop-symbolic"},
        {"xmark.circle.fill"_sym, "edit-clear-symbolic"},
        {"xmark.octagon"_sym, "dialog-error-symbolic"},
    };
    return entries;
}

std::optional<QString> freedesktopName(const QString& symbol) {
    for (const auto& [name, icon] : table()) {
        // The whole name has to match, case included: "circle" does not find
        // "circle.lefthalf.filled". Should a key appear twice, the earlier row wins.
        if (name == symbol) {
            return icon;
        }
    }
    return std::nullopt;
}

void ensureTheme() {
    // Headless and minimal platforms search only Qt resources; add the XDG icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    // Returns just the folders that exist, the user's data folder ahead of the system ones.
    // Appending them keeps that order and leaves the paths Qt already searches in front.
    const QStringList system =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                  QStandardPaths::LocateDirectory);
    bool added = false;
    for (const QString& folder : system) {
        if (!paths.contains(folder)) {
            paths.append(folder);
            added = true;
        }
    }
    // This runs on every icon lookup, so the paths are written back only when a folder was really
    // missing. Later calls normally find nothing to add.
    if (added) {
        QIcon::setThemeSearchPaths(paths);
    }
    // hicolor is the common fallback theme, not a full icon set, so it is treated like having no
    // theme. Another theme named by the platform is kept.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
}

QIcon icon(const QString& symbol) {
    // Has to come before fromTheme, which searches the theme and paths set at the moment of the
    // call.
    ensureTheme();
    std::optional<QString> name = freedesktopName(symbol);
    if (!name) {
        qWarning("SharedAppUI: no icon mapped for symbol \"%s\"", qPrintable(symbol));
        return {};
    }
    // Can still be null for a mapped symbol when the theme and its fallbacks lack the icon. No
    // warning is logged then, but paint shows the placeholder.
    return QIcon::fromTheme(*name);
}

qreal sideForPointSize(qreal pointSize) {
    // The result keeps the unit of the input, so 12 gives 15. Device scaling is left to paint.
    return pointSize * 1.25;
}

// The determinant is the product of the horizontal and vertical scale, so its root is their
// geometric mean: 2 by 2 gives 4 and then 2. Rotation does not change it, and abs covers mirrored
// painters, whose determinant is negative.
qreal deviceScale(const QPainter& painter) {
    // The transform carries a snapshot's scale and an art layer's; the device its pixel ratio
    // where the transform leaves it out.
    const qreal transformed = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    const qreal device =
        painter.device() != nullptr ? painter.device()->devicePixelRatioF() : qreal(1);
    // The larger value, not the product: a transform that already includes the pixel ratio would
    // otherwise count it twice. Transform 2 on a device of ratio 2 gives 2, not 4. A painter
    // scaled down to 0.5 on that device still gets 2.
    return qMax(transformed, device);
}

void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& tint) {
    QIcon themed = icon(symbol);
    const qreal dpr = deviceScale(painter);
    const qreal side = qMin(rect.width(), rect.height());
    // The largest square that fits, centred on the rect. A rect of 40 by 20 at the origin gives a
    // side of 20 starting at x 10, y 0.
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    if (themed.isNull()) {
        painter.save();
        painter.setPen(QPen(tint, 1));
        painter.setBrush(Qt::NoBrush);
        // Pulled in by 1 on each side so that the outline's full width stays inside the square.
        painter.drawRect(target.adjusted(1, 1, -1, -1));
        painter.restore();
        return;
    }
    // Rounded up so the icon is not rendered coarser than the area it fills: side 15 at scale 1.5
    // needs 22.5, so 23 pixels. The minimum of 1 keeps the request valid for an empty rect.
    const int px = qMax(1, qCeil(side * dpr));
    // Exactly px device pixels: the one-argument form multiplies by the application's scale
    // again, and the icon would fill a quarter of the tinted copy on a 2x screen.
    QPixmap source = themed.pixmap(QSize(px, px), 1.0);
    // Sized from the pixmap received rather than from px, since an icon theme may deliver a
    // smaller one than asked for.
    QPixmap tinted(source.size());
    // A new pixmap has undefined content, and the icon's alpha is only meaningful over cleared
    // pixels.
    tinted.fill(Qt::transparent);
    {
        // The enclosing scope ends this painter before the finished pixmap is drawn with the outer
        // one.
        QPainter p(&tinted);
        p.drawPixmap(0, 0, source);
        // SourceIn keeps the fill only where the icon has coverage and multiplies the two alphas.
        // The shape and its soft edges survive while the icon's own colours are replaced. A tint
        // of alpha 0.5 over an edge pixel of alpha 0.5 gives 0.25.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), tint);
    }
    painter.save();
    // The pixmap rarely matches the target exactly, because px was rounded up or the theme's icon
    // was smaller, so it is scaled smoothly. The surrounding save and restore keep the hint from
    // leaking into the caller's drawing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, tinted, QRectF(tinted.rect()));
    painter.restore();
}

}  // namespace tovra::ui::AppSymbols
