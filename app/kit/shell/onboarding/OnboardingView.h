#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/kit/platform/CommandLineToggle.h"
#include "app/kit/platform/MenuBarToggle.h"
#include "app/kit/shell/onboarding/IntroScreen.h"
#include "app/kit/shell/onboarding/OnboardingStore.h"
#include "app/ui/settings/Onboarding.h"

class QVBoxLayout;

namespace tovra::ui {
class OnboardingStep;
class KitButton;
class SettingsToggleRow;
}  // namespace tovra::ui

namespace tovra::kit {

// A small text button of the onboarding pages: the title alone, 14 points semibold, 44 high;
// the whole capsule around it is the target.
class QuietTextButton : public QAbstractButton {
    Q_OBJECT
  public:
    QuietTextButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    bool keyboardFocus_ = false;
};

// The window content of the first run: the intro, then the page of the store's current step.
// It keeps no state of the flow; its buttons call the store.
class OnboardingView : public QWidget {
    Q_OBJECT
  public:
    struct Links {
        static const QUrl& terms();
        static const QUrl& privacy();
    };
    // The agreement sentence: "onboarding.privacy.agree" split at its two "%@" markers with the
    // terms and policy links between; any other number of markers gives the text as it is.
    static QList<ui::AgreeRun> agreeText();
    static QList<ui::AgreeRun> agreeText(const QString& agree, const QString& terms,
                                         const QString& policy);

    OnboardingView(OnboardingStore* store, std::optional<MenuBarToggle> menuBar,
                   std::optional<CommandLineToggle> commandLine, QWidget* parent = nullptr);

    // What the full-disk-access page's open button and the welcome page's quit button do;
    // the settings pane of the desktop and quitting the application unless replaced.
    void setOpenSettings(std::function<void()> open) { openSettings_ = std::move(open); }
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }

    // What is on screen, for tests and the window harness.
    IntroScreen* intro() const { return intro_; }
    ui::OnboardingStep* page() const { return page_; }
    std::optional<OnboardingStore::Step> shownStep() const { return shownStep_; }
    int extrasFocus() const { return extrasFocus_; }
    bool menuBarOn() const { return menuBarOn_; }
    bool cliOn() const { return cliOn_; }

    QSize minimumSizeHint() const override { return {900, 600}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Shown {
        bool intro = false;
        std::optional<OnboardingStore::Step> step;
        int index = 0;
        qsizetype count = 0;
        OnboardingStore::Access access = OnboardingStore::Access::off;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    Shown wanted() const;
    void refresh();
    void rebuild();
    ui::OnboardingStep* makePage(OnboardingStore::Step step);
    ui::OnboardingStep* welcomePage();
    ui::OnboardingStep* privacyPage();
    ui::OnboardingStep* accessPage();
    ui::OnboardingStep* extrasPage();
    QWidget* extrasArt();
    void setExtrasFocus(int focus);
    void openAccessSettings();

    OnboardingStore* store_;
    std::optional<MenuBarToggle> menuBar_;
    std::optional<CommandLineToggle> commandLine_;
    bool menuBarOn_ = false;
    bool cliOn_ = false;
    bool shownAgreed_ = false;
    int extrasFocus_ = 0;
    std::function<void()> openSettings_;
    std::function<void()> quit_;

    QVBoxLayout* layout_;
    QPointer<IntroScreen> intro_;
    QPointer<ui::OnboardingStep> page_;
    QPointer<ui::KitButton> continue_;
    QPointer<ui::AgreeRow> agreeRow_;
    QPointer<QWidget> artSlot_;
    QPointer<ui::SettingsToggleRow> menuRow_;
    QPointer<ui::SettingsToggleRow> cliRow_;
    QList<QWidget*> hoverRows_;
    std::optional<OnboardingStore::Step> shownStep_;
    std::optional<Shown> shown_;
    std::shared_ptr<bool> alive_;
};

}  // namespace tovra::kit
