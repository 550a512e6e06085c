#pragma once

// The app's deep links, scheme "tovra": tovra://screen/<screen>, tovra://scan/<screen>,
// tovra://battery/charge and the settings links tovra://screen/settings and
// tovra://screen/updates. Any program may open them, so reading one never changes anything by
// itself; the root view decides what a link may do.

#include <QLoggingCategory>
#include <QUrl>
#include <optional>

#include "app/kit/shell/SettingsPaneID.h"
#include "app/kit/shell/TovraScreen.h"

namespace tovra::kit {
// A link's way from the program that sends it to the screen that shows it, each step told at
// info level ("app.corvane.tovra.link.info=true"): a link lost on the way shows where.
Q_DECLARE_LOGGING_CATEGORY(linkLog)
}  // namespace tovra::kit

namespace tovra::kit::TovraLink {

// "tovra://open": bring the app forward, no screen change.
const QUrl& open();
// "tovra://scan/clean": open the Clean screen and start its scan.
const QUrl& clean();
const QUrl& smartScan();
const QUrl& batteryChargeFull();
// "tovra://screen/<screen>" and "tovra://scan/<screen>", from the screens' own names only.
QUrl screen(TovraScreen screen);
QUrl scan(TovraScreen screen);
// The product's feedback page, naming this version (left out when empty) and the platform.
QUrl feedback(const QString& version);
// Scheme "tovra", host "battery", last path component "charge".
bool isBatteryChargeFull(const QUrl& url);
// Host "screen" or "scan" and a last path component that is a screen's raw value.
std::optional<TovraScreen> screen(const QUrl& url);
// Host "scan" and a screen that screen() recognises.
bool startsScan(const QUrl& url);
// The pane a settings link asks for: "settings" gives `current` (the pane last shown),
// "updates" gives about (the settings sidebar has no updates entry); anything else none.
std::optional<SettingsPaneID> settingsPane(const QUrl& url, SettingsPaneID current);

}  // namespace tovra::kit::TovraLink
