// The General pane: look, language, the app's icon, opening at login and the menu-bar agent.

#include <QComboBox>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/kit/features/settings/AppIconStore.h"
#include "app/kit/features/settings/SettingsPanes.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/platform/LaunchAtLogin.h"
#include "app/kit/platform/MenuBarHelper.h"
#include "app/kit/platform/SettingsRelaunch.h"
#include "app/kit/shared/L.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/ImageChoiceGrid.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/SegmentedPills.h"
#include "app/ui/settings/SettingsButton.h"
#include "app/ui/settings/SettingsPane.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit {

using ui::operator""_sym;

// These ids serve three purposes in this pane: the data behind each menu-bar item, the end of its
// text key (settings.menuBar. plus the id) and the raw value menuBarTextFor() looks up, so they
// must stay in step. The switch has no default, which lets a compiler that checks enum switches
// warn about a new choice; temperature leaves the switch and takes the final return, so every path
// gives a value.
QString rawValue(MenuBarChoice choice) {
    switch (choice) {
        case MenuBarChoice::off:
            return QStringLiteral("off");
        case MenuBarChoice::icon:
            return QStringLiteral("icon");
        case MenuBarChoice::health:
            return QStringLiteral("health");
        case MenuBarChoice::cpu:
            return QStringLiteral("cpu");
        case MenuBarChoice::memory:
            return QStringLiteral("memory");
        case MenuBarChoice::disk:
            return QStringLiteral("disk");
        case MenuBarChoice::temperature:
            break;
    }
    return QStringLiteral("temperature");
}

// Goes through the raw id, so a choice whose id menuBarTextFromRaw() does not know becomes
// MenuBarText::none rather than an error.
MenuBarText menuBarTextFor(MenuBarChoice choice) {
    return menuBarTextFromRaw(rawValue(choice)).value_or(MenuBarText::none);
}

// Turns two separate facts, whether the agent is enabled and which text it shows, back into one
// choice. A disabled agent wins over any text: with the cpu text stored and agentEnabled false,
// the result is off.
MenuBarChoice menuBarChoiceFor(bool agentEnabled, MenuBarText text) {
    if (!agentEnabled)
        return MenuBarChoice::off;
    // The first reading whose text matches is taken. off and icon are skipped because they are not
    // readings: off was settled above, and icon is what remains when nothing matches.
    for (MenuBarChoice choice : allMenuBarChoices)
        if (choice != MenuBarChoice::off && choice != MenuBarChoice::icon &&
            menuBarTextFor(choice) == text)
            return choice;
    return MenuBarChoice::icon;
}

// Asks the helper and the preference afresh on each call, so it can also put menuBar_ right after
// a failed save.
MenuBarChoice currentMenuBarChoice() {
    return menuBarChoiceFor(MenuBarHelper::isEnabled(), MenuBarTextPreference::choice());
}

namespace {

// ids and titles run in parallel: titles[i] is read for each id, so titles must be at least as
// long. The id travels as item data and comes back to chosen, which keeps the setters independent
// of the translated text.
QComboBox* picker(const QString& name, const QStringList& ids, const QStringList& titles,
                  const QString& current, std::function<void(const QString&)> chosen) {
    auto* box = new QComboBox();
    box->setAccessibleName(name);
    box->setAccessibleDescription(name);  // Qt reads the current choice out as the box's name
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (qsizetype i = 0; i < ids.size(); ++i)
        box->addItem(titles[i], ids[i]);
    // indexOf() gives -1 for a value that is not in the list; max() turns that into 0, so the
    // first item shows instead of an empty box.
    box->setCurrentIndex(std::max(0, static_cast<int>(ids.indexOf(current))));
    // activated is sent for a user's pick only, so the setCurrentIndex() above does not call
    // chosen. It is also sent when the current item is picked again, so the setters must cope with
    // an unchanged value.
    QObject::connect(box, &QComboBox::activated, box, [box, chosen = std::move(chosen)](int index) {
        chosen(box->itemData(index).toString());
    });
    return box;
}

// The setters write a preference or call a platform helper, bring the cached field in line and
// schedule a rebuild where the widgets need it. build() reads those cached fields, so a setter
// that changed the stored value alone would leave the old one on screen.
class GeneralPane : public SettingsPaneBase {
  public:
    GeneralPane(SettingsStore* store, std::function<void()> onShowWelcome)
        // Nothing here is the engine's: the store's changes need no rebuild. It only hears of
        // changes that could not be saved, for the window's bottom bar.
        : SettingsPaneBase(nullptr), saves_(store), onShowWelcome_(std::move(onShowWelcome)) {
        appearance_ = AppPreferences::appearance();
        language_ = AppPreferences::language();
        // Set here and nowhere else, so later picks are measured against the language stored when
        // the pane was made.
        languageAtLaunch_ = language_;
        reduceGlass_ = AppPreferences::reduceGlass();
        openAtLogin_ = LaunchAtLogin::isEnabled();
        menuBar_ = currentMenuBarChoice();
        // Made once with the pane rather than in build(), because setLanguage() opens it and
        // schedules a rebuild right after.
        restart_ = new ui::AppConfirmDialog(this,
                                            {L::text(QStringLiteral("settings.restart.title")),
                                             L::text(QStringLiteral("settings.restart.message")),
                                             {},
                                             std::nullopt,
                                             L::text(QStringLiteral("settings.restart.now")),
                                             L::text(QStringLiteral("settings.restart.later")),
                                             QStringLiteral("+%1"),
                                             ui::ConfirmDialogContent::Tone::confirm},
                                            [] { SettingsRelaunch::restartNow(); });
        // The icon store is shared, so a change can come from outside this pane. iconSection()
        // schedules no rebuild itself after a successful save.
        connect(&AppIconStore::shared(), &AppIconStore::changed, this,
                &SettingsPaneBase::scheduleRebuild);
    }

  protected:
    void showEvent(QShowEvent* event) override {
        // A change made elsewhere (the agent switched off by another program) shows up.
        menuBar_ = currentMenuBarChoice();
        // Comes after the refresh, so whatever the base class does on showing already finds the
        // current choice.
        SettingsPaneBase::showEvent(event);
    }

    // Makes a new tree of widgets from the cached fields each time and changes no setting, so it
    // may run as often as a rebuild asks for it.
    QWidget* build() override {
        namespace AppPalette = ui::AppPalette;
        // Look
        QList<ui::SegmentedPills::Option> looks;
        // The raw value is both the option's id and the end of its text key, so a new appearance
        // needs a matching text.
        for (AppPreferences::Appearance a : AppPreferences::allAppearances)
            looks.append(
                {QVariant(AppPreferences::rawValue(a)),
                 keyedText(QStringLiteral("settings.appearance."), AppPreferences::rawValue(a))});
        auto* pills = new ui::SegmentedPills(
            looks, ui::ValueBinding<QVariant>{
                       [this] { return QVariant(AppPreferences::rawValue(appearance_)); },
                       [this](const QVariant& id) { setAppearance(id.toString()); }});
        pills->setAccessibleName(L::text(QStringLiteral("settings.general.appearance")));
        pills->setFixedWidth(260);
        auto* appearanceRow = new ui::SettingsRow(
            L::text(QStringLiteral("settings.general.appearance")), std::nullopt,
            "circle.lefthalf.filled"_sym, AppPalette::accentInfo, pills);

        // languageTitles is filled in the order of codes, because picker() pairs the two by
        // position.
        const QStringList codes = AppPreferences::languages();
        QStringList languageTitles;
        for (const QString& code : codes)
            languageTitles.append(languageTitle(code));
        auto* language =
            picker(L::text(QStringLiteral("settings.general.language")), codes, languageTitles,
                   language_, [this](const QString& code) { setLanguage(code); });
        // The relaunch note shows while the chosen language differs from the one at the start:
        // going from en to de brings it up, going back to en removes it.
        auto* languageRow = new ui::SettingsRow(
            L::text(QStringLiteral("settings.general.language")),
            language_ != languageAtLaunch_ ? std::optional<QString>(L::text(QStringLiteral(
                                                 "settings.general.languageRelaunch")))
                                           : std::nullopt,
            "globe"_sym, AppPalette::accentInfo, language);
        auto* glass = new ui::SettingsToggleRow(
            L::text(QStringLiteral("settings.general.reduceGlass")),
            L::text(QStringLiteral("settings.general.reduceGlassDetail")),
            "square.on.square.dashed"_sym, AppPalette::accentInfo,
            ui::ValueBinding<bool>{[this] { return reduceGlass_; },
                                   [this](const bool& on) { setReduceGlass(on); }});
        auto* look = new ui::SettingsSection(L::text(QStringLiteral("settings.general.look")),
                                             std::nullopt, {appearanceRow, languageRow, glass});

        // Startup
        QList<QWidget*> startupRows;
        startupRows.append(new ui::SettingsToggleRow(
            L::text(QStringLiteral("settings.general.openAtLogin")), std::nullopt, "power"_sym,
            AppPalette::accentConfirm,
            ui::ValueBinding<bool>{[this] { return openAtLogin_; },
                                   [this](const bool& on) { setOpenAtLogin(on); }}));
        QStringList choiceIds, choiceTitles;
        for (MenuBarChoice c : allMenuBarChoices) {
            choiceIds.append(rawValue(c));
            choiceTitles.append(keyedText(QStringLiteral("settings.menuBar."), rawValue(c)));
        }
        auto* menuBar =
            picker(L::text(QStringLiteral("settings.general.menuBar")), choiceIds, choiceTitles,
                   rawValue(menuBar_), [this](const QString& raw) { setMenuBar(raw); });
        // The agent runs but no panel shows it: said here, where it was switched on.
        const bool noPanel = menuBar_ != MenuBarChoice::off && MenuBarHelper::panelMissing();
        // panelMissing() was asked only for a choice other than off, since && stops at a false
        // left side; with the agent off there is nothing to warn about.
        startupRows.append(new ui::SettingsRow(
            L::text(QStringLiteral("settings.general.menuBar")),
            noPanel
                ? std::optional<QString>(L::text(QStringLiteral("settings.general.menuBarNoPanel")))
                : std::nullopt,
            "menubar.rectangle"_sym, AppPalette::accentInfo, menuBar));
        // Without a callback the row is left out, as calling an empty std::function would throw.
        if (onShowWelcome_) {
            startupRows.append(new ui::SettingsRow(
                L::text(QStringLiteral("settings.general.welcome")),
                L::text(QStringLiteral("settings.general.welcomeDetail")), "hand.wave"_sym,
                AppPalette::accentInfo,
                new ui::SettingsButton(L::text(QStringLiteral("settings.general.welcomeButton")),
                                       QString(), false, onShowWelcome_)));
        }
        // A failure notice goes right above the startup section, next to the controls whose
        // setters fill helperFailure_.
        QList<QWidget*> content = {look, iconSection()};
        if (!helperFailure_.isEmpty())
            content.append(new ui::NoticeBox(helperFailure_, ui::NoticeBox::Kind::warning));
        content.append(new ui::SettingsSection(
            L::text(QStringLiteral("settings.general.startup")),
            L::text(QStringLiteral("settings.general.menuBarFooter")), startupRows));
        return new ui::SettingsPane(L::text(QStringLiteral("settings.pane.general")),
                                    L::text(QStringLiteral("settings.general.subtitle")), content);
    }

  private:
    // A language's own name when the tables do not name it (one added after this build).
    static QString languageTitle(const QString& code) {
        // The app's own wording wins when there is one. Without it, de becomes Deutsch from Qt's
        // locale data, and a code for which Qt gives no name is shown as it is.
        const QString key = QStringLiteral("settings.language.") + code;
        if (L::has(key))
            return L::text(key);
        const QString name = QLocale(code).nativeLanguageName();
        return name.isEmpty() ? code : name;
    }

    // A change that could not be saved is undone (the caller shows the stored state) and told
    // in the window's bottom bar; a saved one clears that.
    bool saved(const AppPreferences::SaveFailure& failure) {
        // saves_ is null when no store was given or the store has been destroyed. The report is
        // then dropped, but the result still tells the caller whether the save worked.
        if (saves_)
            saves_->reportPreferenceSave(failure);
        return !failure.has_value();
    }

    // Gives each id a picture, real or drawn, so an icon without an image can still be picked. The
    // same id is the choice's value, the end of its text key and what storeChoice() receives.
    QWidget* iconSection() {
        AppIconStore& icons = AppIconStore::shared();
        std::vector<ui::ImageChoice> choices;
        for (const QString& id : AppIconStore::all()) {
            QImage picture;
            if (const std::optional<QIcon> icon = AppIconStore::image(id)) {
                // Asks for the same size as the drawn fallback; QIcon may return a smaller pixmap
                // when it holds no larger one.
                picture = icon->pixmap(112, 112).toImage();
            } else {
                // No picture for this icon: the generic app symbol, in a tint that reads on
                // light and dark panels alike.
                picture = QImage(112, 112, QImage::Format_ARGB32_Premultiplied);
                // A new QImage starts with undefined pixels, so it is cleared before anything is
                // drawn.
                picture.fill(Qt::transparent);
                QPainter painter(&picture);
                // A square of 80 placed at 16 leaves an equal margin on all sides: 16 + 80 + 16 =
                // 112.
                ui::AppSymbols::paint(painter, QRectF(16, 16, 80, 80), "app"_sym,
                                      ui::AppPalette::accentNeutral.resolve(false));
            }
            choices.push_back(
                {QVariant(id), picture, keyedText(QStringLiteral("settings.appIcon."), id)});
        }
        auto* grid = new ui::ImageChoiceGrid(std::move(choices), QVariant(icons.selected()), 56);
        grid->setAccessibleName(L::text(QStringLiteral("settings.appIcon.title")));
        connect(grid, &ui::ImageChoiceGrid::selected, this, [this](const QVariant& id) {
            AppIconStore& store = AppIconStore::shared();
            // The choice is stored first; setSelected() and apply() follow only if that worked, so
            // the icon in use and the stored one do not drift apart.
            if (!saved(store.storeChoice(id.toString()))) {
                scheduleRebuild();  // the grid shows the icon still stored
                return;
            }
            store.setSelected(id.toString());
            store.apply();
        });
        auto* padded = new QWidget();
        auto* column = new QVBoxLayout(padded);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(grid);
        return new ui::SettingsSection(L::text(QStringLiteral("settings.appIcon.title")),
                                       L::text(QStringLiteral("settings.appIcon.footer")),
                                       {padded});
    }

    // An id that matches no appearance, or the one already in force, does nothing, which spares a
    // write and a rebuild.
    void setAppearance(const QString& raw) {
        for (AppPreferences::Appearance a : AppPreferences::allAppearances) {
            if (AppPreferences::rawValue(a) == raw && a != appearance_) {
                saved(AppPreferences::setAppearance(a));
                // What is stored is what the app shows, saved or not.
                appearance_ = AppPreferences::appearance();
                AppPreferences::applyAppearance();
                scheduleRebuild();
            }
        }
    }

    void setReduceGlass(bool on) {
        saved(AppPreferences::setReduceGlass(on));
        reduceGlass_ = AppPreferences::reduceGlass();
        // The switch already shows what was asked, so a rebuild is needed only when the stored
        // value came out different. If switching on fails to save, reduceGlass_ is still false,
        // and the rebuild turns the switch back.
        if (reduceGlass_ != on)
            scheduleRebuild();
    }

    void setLanguage(const QString& code) {
        // Picking the current item again also arrives here; leaving early avoids a needless write
        // and a repeated restart question.
        if (code == language_)
            return;
        const bool kept = saved(AppPreferences::setLanguage(code));
        language_ = AppPreferences::language();
        // Asks only for a saved language other than the starting one. Starting from en, picking de
        // asks; going back to en is saved too but does not ask.
        if (kept && code != languageAtLaunch_)
            restart_->setPresented(true);
        // Needed in both outcomes: it updates the relaunch note, and after a failed save it puts
        // the box back to the stored language.
        scheduleRebuild();
    }

    void setOpenAtLogin(bool on) {
        openAtLogin_ = on;
        // The message is shared with setMenuBar(), so a new attempt at either setting also removes
        // the other's old notice.
        helperFailure_.clear();
        // On failure the value assumed above no longer holds, so the actual state is asked for.
        // The message depends on the direction that was tried.
        if (!LaunchAtLogin::set(on)) {
            openAtLogin_ = LaunchAtLogin::isEnabled();
            helperFailure_ = L::text(on ? QStringLiteral("settings.general.loginOnFailed")
                                        : QStringLiteral("settings.general.loginOffFailed"));
        }
        scheduleRebuild();
    }

    void setMenuBar(const QString& raw) {
        // off is the fallback, so a raw value that matches no choice switches the agent off.
        MenuBarChoice choice = MenuBarChoice::off;
        for (MenuBarChoice c : allMenuBarChoices)
            if (rawValue(c) == raw)
                choice = c;
        menuBar_ = choice;
        helperFailure_.clear();
        if (choice == MenuBarChoice::off) {
            // The outcome is judged by asking isEnabled() afterwards, not by anything setEnabled()
            // returns.
            MenuBarHelper::setEnabled(false);
            if (MenuBarHelper::isEnabled())
                helperFailure_ = L::text(QStringLiteral("settings.general.menuBarOffFailed"));
        } else {
            // Stored for the agent and announced to it on the session bus.
            if (!saved(MenuBarTextPreference::setChoice(menuBarTextFor(choice)))) {
                // The text was not stored, so the agent is left as it was and the box returns to
                // the state in force.
                menuBar_ = currentMenuBarChoice();
                scheduleRebuild();
                return;
            }
            // The text is stored by now, so an agent started from here can find the new choice. An
            // enabled agent is only launched if it is not running; a disabled one is enabled, and
            // isEnabled() then tells whether that worked.
            if (MenuBarHelper::isEnabled()) {
                MenuBarHelper::launchIfNotRunning();
            } else {
                MenuBarHelper::setEnabled(true);
                if (!MenuBarHelper::isEnabled())
                    helperFailure_ = L::text(QStringLiteral("settings.general.menuBarOnFailed"));
            }
        }
        scheduleRebuild();
    }

    // Turns null by itself when the store is destroyed; the pane does not own the store.
    QPointer<SettingsStore> saves_;
    std::function<void()> onShowWelcome_;
    AppPreferences::Appearance appearance_;
    QString language_;
    QString languageAtLaunch_;
    bool reduceGlass_ = false;
    bool openAtLogin_ = false;
    MenuBarChoice menuBar_ = MenuBarChoice::off;
    // Empty means no notice. setOpenAtLogin() and setMenuBar() fill it, and build() shows it.
    QString helperFailure_;
    ui::AppConfirmDialog* restart_;
};

}  // namespace

// No parent is passed on, so the caller has to give the pane one or delete it. A null store only
// silences the save reports, and an empty onShowWelcome hides the welcome row.
QWidget* makeGeneralPane(SettingsStore* store, std::function<void()> onShowWelcome) {
    return new GeneralPane(store, std::move(onShowWelcome));
}

}  // namespace tovra::kit
