// The panes about the app and the system: Permissions, Command line and Updates, and the choice
// of pane.

#include <unistd.h>

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>

#include "app/kit/engine/AskpassHelper.h"
#include "app/kit/features/settings/SettingsPanes.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/platform/FullDiskAccess.h"
#include "app/kit/platform/FullDiskAccessGuide.h"
#include "app/kit/shared/L.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/feedback/ChaseDots.h"
#include "app/ui/layout/SegmentedPills.h"
#include "app/ui/settings/SettingsButton.h"
#include "app/ui/settings/SettingsPane.h"
#include "app/ui/tokens/AppSymbols.h"
#include "platform/SystemPrograms.h"

namespace tovra::kit {

using ui::operator""_sym;
namespace AppPalette = ui::AppPalette;

namespace {

// How the system's own caches and logs are reached: as root directly, else through sudo, which
// may not be installed.
QString systemReach() {
    // The effective user id counts, so a process started through sudo takes this branch as well.
    if (::geteuid() == 0)
        return QStringLiteral("settings.permissions.systemRoot");
    // Returns a text key, not the text, because build() also compares the key to choose the row's
    // colour.
    return platform::systemProgram("sudo").empty()
               ? QStringLiteral("settings.permissions.systemNoSudo")
               : QStringLiteral("settings.permissions.systemSudo");
}

// Shows what the app can reach on disk and the switch for fingerprint approval of admin actions.
// The widgets are made anew by each build() from the store's state and the members below, while
// the confirm dialog is made once and outlives the rebuilds. Turning the fingerprint on or off
// takes two steps: the button asks the store for a preview, and only the dialog's confirmation
// calls applyTouchID().
class PermissionsPane : public SettingsPaneBase {
  public:
    explicit PermissionsPane(SettingsStore* store)
        : SettingsPaneBase(store), probe_(FullDiskAccess::defaultProbe()) {
        // build() reads the stored result and does not probe, so the member needs a value before
        // the first build.
        fullDiskAccess_ = probe_();
        // Passing this as the context ends the connection when the pane is destroyed, so the
        // lambda cannot run on a dead pane.
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    // Coming back to the app is the moment when access may have been changed in
                    // another program. The probe has to run before the rebuild, which draws from
                    // its stored result.
                    if (state == Qt::ApplicationActive) {
                        fullDiskAccess_ = probe_();
                        scheduleRebuild();
                    }
                });
        // The callback reads confirmEnable_ when the user confirms, not when the dialog is made.
        // It therefore uses the direction set by the latest build() that had a pending change.
        confirm_ = new ui::AppConfirmDialog(this, ui::ConfirmDialogContent::empty(),
                                            [this] { store_()->applyTouchID(confirmEnable_); });
        // Listening to the dialog's state, rather than to its cancel button, also covers the other
        // ways of closing it. Without this the store would keep its pending change, and the next
        // build() would present the dialog again.
        connect(confirm_, &ui::AppConfirmDialog::presentedChanged, this, [this](bool shown) {
            if (!shown)
                store_()->cancelTouchIDChange();
        });
    }

  protected:
    // Both refreshes come before the base class handles the event. The fingerprint check starts
    // only from unknown, so showing the pane again does not repeat a finished or running check;
    // after a failure the user starts it again with the refresh button.
    void showEvent(QShowEvent* event) override {
        fullDiskAccess_ = probe_();
        if (store()->touchID() == SettingsStore::TouchID::unknown)
            store()->checkTouchID();
        SettingsPaneBase::showEvent(event);
    }

    // Returns a new widget tree, and as a second task opens, refreshes or closes the confirm
    // dialog to match the store's pending change.
    QWidget* build() override {
        SettingsStore* s = store();
        QList<QWidget*> content;
        // What Tovra reaches here, as this system decides it: the home folder, the Trash, and the
        // system's folders only through sudo (or as root). Linux guards none of the user's
        // folders behind a permission: the Full Disk Access row, with its way to a setting that
        // does not exist here, shows only where one is simulated.
        QList<QWidget*> reach = {
            new ui::SettingsRow(L::text(QStringLiteral("settings.permissions.home")),
                                L::format(QStringLiteral("settings.permissions.homeDetail"),
                                          QDir::toNativeSeparators(QDir::homePath())),
                                "house"_sym, AppPalette::accentConfirm),
            new ui::SettingsRow(L::text(QStringLiteral("settings.permissions.trash")),
                                L::text(QStringLiteral("settings.permissions.trashDetail")),
                                "trash"_sym, AppPalette::accentConfirm),
            new ui::SettingsRow(L::text(QStringLiteral("settings.permissions.system")),
                                L::text(systemReach()), "lock.shield"_sym,
                                systemReach() == QLatin1String("settings.permissions.systemNoSudo")
                                    ? AppPalette::accentWarning
                                    : AppPalette::accentConfirm)};
        if (FullDiskAccess::isSimulated()) {
            auto* open = new ui::SettingsButton(
                L::text(QStringLiteral("settings.permissions.openSettings")),
                "arrow.up.forward.app"_sym, false, [] { FullDiskAccessGuide::shared().open(); });
            // Text, symbol and colour all follow the one stored probe result, so they have to be
            // changed together.
            reach.append(new ui::SettingsRow(
                L::text(QStringLiteral("settings.permissions.fda")),
                L::text(fullDiskAccess_ ? QStringLiteral("settings.permissions.fdaOn")
                                        : QStringLiteral("settings.permissions.fdaOff")),
                fullDiskAccess_ ? "checkmark.shield.fill"_sym : "exclamationmark.shield"_sym,
                fullDiskAccess_ ? AppPalette::accentConfirm : AppPalette::accentWarning, open));
        }
        content.append(new ui::SettingsSection(L::text(QStringLiteral("settings.permissions.disk")),
                                               std::nullopt, reach));

        // Without the askpass helper the fingerprint button is disabled, and the section gets a
        // footer that says why.
        const bool askpass = AskpassHelper::isAvailable();
        // Both stay unset only for unsupported, the one state for which no row is made below.
        QString subtitle;
        QWidget* accessory = nullptr;
        switch (s->touchID()) {
            // Unknown looks the same as checking, because showEvent() starts the check as soon as
            // the pane is shown.
            case SettingsStore::TouchID::unknown:
            case SettingsStore::TouchID::checking: {
                subtitle = L::text(QStringLiteral("settings.touchid.checking"));
                auto* loader = new ui::ChaseLoader(16, ui::ChaseTint::accents(), true);
                loader->setAccessibleName(subtitle);
                accessory = loader;
                break;
            }
            case SettingsStore::TouchID::unsupported:
                break;  // no section: there is nothing to turn on
            case SettingsStore::TouchID::enabled:
            case SettingsStore::TouchID::disabled: {
                // The button offers the opposite of the current state: when enabled, on is true
                // and the click calls previewTouchID(false). The lambda copies on, since the click
                // comes long after build() has returned.
                const bool on = s->touchID() == SettingsStore::TouchID::enabled;
                subtitle = L::text(on ? QStringLiteral("settings.touchid.on")
                                      : QStringLiteral("settings.touchid.off"));
                auto* button =
                    new ui::SettingsButton(L::text(on ? QStringLiteral("settings.touchid.disable")
                                                      : QStringLiteral("settings.touchid.enable")),
                                           QString(), false, [s, on] { s->previewTouchID(!on); });
                // Needs the helper and an idle store, so that a second change cannot be started
                // from here while one is in progress.
                button->setEnabled(askpass && !s->busy());
                accessory = button;
                break;
            }
            // The result is not known here, so the row offers another check instead of guessing a
            // direction to switch.
            case SettingsStore::TouchID::failed:
                subtitle = L::text(QStringLiteral("settings.touchid.unknown"));
                accessory = new ui::SettingsButton(L::text(QStringLiteral("settings.refresh")),
                                                   QString(), false, [s] { s->checkTouchID(); });
                break;
        }
        if (s->touchID() != SettingsStore::TouchID::unsupported) {
            auto* touch =
                new ui::SettingsRow(L::text(QStringLiteral("settings.touchid.title")), subtitle,
                                    "touchid"_sym, AppPalette::accentDanger, accessory);
            content.append(new ui::SettingsSection(
                L::text(QStringLiteral("settings.permissions.admin")),
                askpass ? std::nullopt
                        : std::optional<QString>(
                              L::text(QStringLiteral("settings.touchid.needsAskpass"))),
                {touch}));
        }

        // The store's pending change decides whether the dialog is open. This runs on each build,
        // so a change that appears opens it, and one that has gone closes it.
        if (const auto& change = s->touchIDChange()) {
            // Must be set before the dialog is presented, because its confirm callback reads this
            // member and not the change itself.
            confirmEnable_ = change->enable;
            // A PAM rule: with "sufficient", a successful fingerprint check can meet the
            // authentication without a password. The string is only shown in the dialog; altering
            // it here does not alter what applyTouchID() is asked to do.
            const QString line = QStringLiteral("auth       sufficient     pam_fprintd.so");
            confirm_->setContent(
                {L::text(change->enable ? QStringLiteral("settings.touchid.enableTitle")
                                        : QStringLiteral("settings.touchid.disableTitle")),
                 L::format(change->enable ? QStringLiteral("settings.touchid.enableMessage")
                                          : QStringLiteral("settings.touchid.disableMessage"),
                           change->file),
                 {line},
                 std::nullopt,
                 L::text(change->enable ? QStringLiteral("settings.touchid.enable")
                                        : QStringLiteral("settings.touchid.disable")),
                 L::text(QStringLiteral("uninstall.cancel")),
                 QStringLiteral("+%1"),
                 ui::ConfirmDialogContent::Tone::confirm});
            // A rebuild can happen while the dialog is open; its content is then refreshed without
            // presenting it a second time.
            if (!confirm_->isPresented())
                confirm_->setPresented(true);
        } else if (confirm_->isPresented()) {
            confirm_->setPresented(false);
        }
        return new ui::SettingsPane(L::text(QStringLiteral("settings.pane.permissions")),
                                    L::text(QStringLiteral("settings.permissions.subtitle")),
                                    content);
    }

  private:
    // In the constructor the parameter named store hides the inherited method, so store() would
    // not compile in the lambdas there. This second name gets round that.
    SettingsStore* store_() const { return store(); }

    // Kept as a callable so that the same check can be repeated when the pane is shown or the app
    // becomes active.
    FullDiskAccess::Probe probe_;
    // The last probe result, which may be out of date until the next show or activation.
    bool fullDiskAccess_ = false;
    // Direction of the change last put in the dialog: true turns the fingerprint on, false turns
    // it off.
    bool confirmEnable_ = false;
    ui::AppConfirmDialog* confirm_;
};

}  // namespace

// Picks the note under the command's row. It reads nothing from the system: the caller passes in
// the root flag, the folders and the function that shortens a path for display. With the command
// at /usr/local/bin/tovra and a user folder of /home/a/.local/bin, an ordinary user gets
// footerRemoveSystem and root gets footerRemove, both naming /usr/local/bin.
QString commandLineFooter(const std::optional<QString>& installed, const QString& userFolder,
                          const QString& installFolder, bool userFolderOnPath, bool root,
                          const std::function<QString(const QString&)>& shown) {
    if (installed) {
        // path() is the folder part without a trailing slash, and it does not resolve links. The
        // comparisons are plain text, so userFolder has to be written in the same form to match.
        const QString folder = QFileInfo(*installed).path();
        // This note comes before the one on removal: a command in a folder outside PATH is
        // installed but cannot be run by name alone.
        if (folder == userFolder && !userFolderOnPath)
            return L::format(QStringLiteral("settings.cli.pathNote"), shown(userFolder));
        // Only a folder of the user's own can be changed without the password.
        const bool asks = !root && folder != userFolder;
        return L::format(asks ? QStringLiteral("settings.cli.footerRemoveSystem")
                              : QStringLiteral("settings.cli.footerRemove"),
                         shown(folder));
    }
    // Nothing is installed yet, so the folder that an install would use decides. PATH is not
    // considered until the command is there.
    const bool asks = !root && installFolder != userFolder;
    return L::format(asks ? QStringLiteral("settings.cli.footerSystem")
                          : QStringLiteral("settings.cli.footerUser"),
                     shown(installFolder));
}

namespace {

// Installs or removes the command and its shell completion. The pane keeps no state of its own:
// the buttons call the store, and build() draws what the store reports.
class CommandLinePane : public SettingsPaneBase {
  public:
    explicit CommandLinePane(SettingsStore* store) : SettingsPaneBase(store) {}

  protected:
    // Refreshed on each show, before the base class handles the event, since the command can be
    // added or removed outside the app.
    void showEvent(QShowEvent* event) override {
        store()->refreshCLI();
        SettingsPaneBase::showEvent(event);
    }

    QWidget* build() override {
        SettingsStore* s = store();
        const std::optional<QString> installed = s->installedCLI();
        // The last entry of cliDirs() is taken as the user's own folder, so its order matters. The
        // list must not be empty, because last() needs an element.
        const QString footer = commandLineFooter(
            installed, s->cliDirs().last(), s->cliInstallFolder(), s->userBinOnPath(),
            ::geteuid() == 0, [s](const QString& path) { return s->abbreviate(path); });

        // One button serves both directions. The lambdas hold the store and not the pane, so the
        // store has to outlive these widgets.
        auto* action = installed
                           ? new ui::SettingsButton(L::text(QStringLiteral("settings.remove")),
                                                    QString(), true, [s] { s->removeCLI(); })
                           : new ui::SettingsButton(L::text(QStringLiteral("settings.cli.install")),
                                                    QString(), false, [s] { s->installCLI(); });
        // The visible label is only the verb, so the command's title is added for screen readers.
        action->setAccessibleName(action->text() + QStringLiteral(" ") +
                                  L::text(QStringLiteral("settings.cli.tovra")));
        auto* row = new ui::SettingsRow(
            L::text(QStringLiteral("settings.cli.tovra")),
            installed
                ? L::format(QStringLiteral("settings.cli.installedAt"), s->abbreviate(*installed))
                : L::text(QStringLiteral("settings.cli.notInstalled")),
            "terminal"_sym, installed ? AppPalette::accentConfirm : AppPalette::accentNeutral,
            action);
        // Qt passes the disabled state on to child widgets, so this also blocks the button inside
        // the row while the store is busy.
        row->setEnabled(!s->busy());

        QWidget* completionAccessory = nullptr;
        // Completion takes two steps. Without a preview the row has one button that asks for it;
        // once the store holds a preview, the row shows it as its subtitle and offers cancel and
        // apply instead.
        if (s->completionPreview()) {
            completionAccessory = new QWidget();
            auto* pair = new QHBoxLayout(completionAccessory);
            pair->setContentsMargins(0, 0, 0, 0);
            pair->setSpacing(4);
            pair->addWidget(new ui::SettingsButton(L::text(QStringLiteral("uninstall.cancel")),
                                                   QString(), false,
                                                   [s] { s->cancelCompletion(); }));
            pair->addWidget(
                new ui::SettingsButton(L::text(QStringLiteral("settings.cli.completionApply")),
                                       QString(), false, [s] { s->installCompletion(); }));
        } else {
            auto* preview =
                new ui::SettingsButton(L::text(QStringLiteral("settings.cli.completionPreview")),
                                       QString(), false, [s] { s->previewCompletion(); });
            // A preview can be requested only while the command itself is installed.
            preview->setEnabled(installed.has_value());
            completionAccessory = preview;
        }
        auto* completion = new ui::SettingsRow(
            L::text(QStringLiteral("settings.cli.completionRow")), s->completionPreview(),
            "text.cursor"_sym, AppPalette::accentInfo, completionAccessory);
        return new ui::SettingsPane(
            L::text(QStringLiteral("settings.pane.commandLine")),
            L::text(QStringLiteral("settings.cli.subtitle")),
            {new ui::SettingsSection(L::text(QStringLiteral("settings.cli.command")), footer,
                                     {row}),
             new ui::SettingsSection(L::text(QStringLiteral("settings.cli.completion")),
                                     L::text(QStringLiteral("settings.cli.completionFooter")),
                                     {completion})});
    }
};

// Works on the preferences alone. The base class gets a null store, so code added here must not
// use store().
class UpdatesPane : public SettingsPaneBase {
  public:
    UpdatesPane() : SettingsPaneBase(nullptr) {}

  protected:
    QWidget* build() override;
};

}  // namespace

// Declared outside the unnamed namespace on purpose: inside it, this would declare a separate
// function local to this source file, and the call below would not link to the real one.
QString aboutVersionLine();

QWidget* UpdatesPane::build() {
    // The fallback is returned while the key has no stored value, so the defaults of this pane
    // live in the calls below. Neither helper captures anything, which lets the bindings copy them
    // and use them after build() has returned.
    const auto read = [](const char* key, const QVariant& fallback) {
        return AppPreferences::defaults()->value(QLatin1String(key), fallback);
    };
    const auto write = [](const char* key, const QVariant& value) {
        AppPreferences::defaults()->setValue(QLatin1String(key), value);
    };
    // The ids stable and beta are what gets stored, while the labels are translated. Renaming an
    // id would leave saved choices without a matching pill.
    auto* pills = new ui::SegmentedPills(
        {{QVariant(QStringLiteral("stable")), L::text(QStringLiteral("settings.updates.stable"))},
         {QVariant(QStringLiteral("beta")), L::text(QStringLiteral("settings.updates.beta"))}},
        ui::ValueBinding<QVariant>{
            [read] { return read("updates.channel", QStringLiteral("stable")); },
            [write](const QVariant& id) { write("updates.channel", id); }});
    pills->setFixedWidth(180);
    pills->setAccessibleName(L::text(QStringLiteral("settings.updates.channel")));
    // On until the user turns it off, whereas automatic download below is off until turned on. The
    // keys are separate: switching one does not write the other.
    auto* check = new ui::SettingsToggleRow(
        L::text(QStringLiteral("settings.updates.check")), std::nullopt,
        "clock.arrow.circlepath"_sym, AppPalette::accentInfo,
        ui::ValueBinding<bool>{
            [read] { return read("updates.checkAutomatically", true).toBool(); },
            [write](const bool& on) { write("updates.checkAutomatically", on); }});
    auto* download = new ui::SettingsToggleRow(
        L::text(QStringLiteral("settings.updates.download")), std::nullopt, "arrow.down.circle"_sym,
        AppPalette::accentInfo,
        ui::ValueBinding<bool>{
            [read] { return read("updates.downloadAutomatically", false).toBool(); },
            [write](const bool& on) { write("updates.downloadAutomatically", on); }});
    auto* checkNow = new ui::SettingsButton(L::text(QStringLiteral("settings.updates.checkNow")),
                                            QString(), false, [] {});
    checkNow->setEnabled(false);
    auto* version =
        new ui::SettingsRow(L::text(QStringLiteral("settings.updates.version")), aboutVersionLine(),
                            std::nullopt, AppPalette::accentInfo, checkNow);
    return new ui::SettingsPane(
        L::text(QStringLiteral("settings.pane.updates")),
        L::text(QStringLiteral("settings.updates.subtitle")),
        {new ui::SettingsSection(
            std::nullopt, L::text(QStringLiteral("settings.updates.notYet")),
            {new ui::SettingsRow(L::text(QStringLiteral("settings.updates.channel")), std::nullopt,
                                 "arrow.triangle.branch"_sym, AppPalette::accentInfo, pills),
             check, download, version})});
}

// These functions are the way in from other source files, because the pane classes are in an
// unnamed namespace. The widget is returned without a parent, so it belongs to the caller until it
// is placed in a parent or layout.
QWidget* makePermissionsPane(SettingsStore* store) {
    return new PermissionsPane(store);
}
QWidget* makeCommandLinePane(SettingsStore* store) {
    return new CommandLinePane(store);
}
QWidget* makeUpdatesPane() {
    return new UpdatesPane();
}

// Maps a pane id to a new widget. onShowWelcome is used only by the general pane and
// engineDirectory only by the about pane; the updates pane does not take the store.
QWidget* makeSettingsPane(SettingsPaneID pane, SettingsStore* store,
                          std::function<void()> onShowWelcome, const QString& engineDirectory) {
    switch (pane) {
        case SettingsPaneID::general:
            return makeGeneralPane(store, std::move(onShowWelcome));
        case SettingsPaneID::protection:
            return makeProtectionPane(store);
        case SettingsPaneID::scanFolders:
            return makeScanFoldersPane(store);
        case SettingsPaneID::permissions:
            return makePermissionsPane(store);
        case SettingsPaneID::commandLine:
            return makeCommandLinePane(store);
        case SettingsPaneID::advanced:
            return makeAdvancedPane(store);
        case SettingsPaneID::updates:
            return makeUpdatesPane();
        // Leaves the switch for the shared return below, so a value that matches no case also gets
        // the about pane and the function always returns a widget. With no default label,
        // compilers can warn when a new id is not handled.
        case SettingsPaneID::about:
            break;
    }
    return makeAboutPane(store, engineDirectory);
}

}  // namespace tovra::kit
