// The About pane with the open-source notices, and the sheet with which the app removes itself.

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "app/kit/brand/RorizoZovo.h"
#include "app/kit/features/settings/AboutInfo.h"
#include "app/kit/features/settings/SettingsPanes.h"
#include "app/kit/platform/SettingsRelaunch.h"
#include "app/kit/shared/L.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/LoadingView.h"
#include "app/ui/layout/AppScrollBar.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/settings/SettingsButton.h"
#include "app/ui/settings/SettingsPane.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using ui::operator""_sym;
namespace AppPalette = ui::AppPalette;

QString aboutVersionLine() {
    return AboutInfo::versionLine();
}

namespace {

class LicencesSheet : public QDialog {
  public:
    LicencesSheet(QWidget* parent, const QString& notice) : QDialog(parent) {
        setWindowModality(Qt::WindowModal);
        setWindowTitle(L::text(QStringLiteral("settings.about.licences")));
        setAccessibleName(L::text(QStringLiteral("settings.about.licences")));
        resize(620, 520);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        column->addWidget(new ui::AppLabel(L::text(QStringLiteral("settings.about.licences")),
                                           ui::AppFont::cardTitle(), AppPalette::textPrimary));
        auto* text = new QPlainTextEdit(notice);
        ui::AppScrollBarStyle::apply(text);
        text->setReadOnly(true);
        text->setFont(ui::AppFont::path());
        text->setAccessibleName(L::text(QStringLiteral("settings.about.noticesText")));
        column->addWidget(text, 1);
        auto* row = new QHBoxLayout();
        row->addStretch(1);
        auto* done = new ui::SecondaryButton(L::text(QStringLiteral("smart.doneButton")),
                                             ui::ButtonSize::regular, [this] { accept(); });
        auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
        connect(returnKey, &QShortcut::activated, this, &QDialog::accept);
        row->addWidget(done);
        column->addLayout(row);
    }
};

class UninstallTovraSheet : public QDialog {
  public:
    enum class Step { choose, confirm, working };

    UninstallTovraSheet(QWidget* parent, SettingsStore* store)
        : QDialog(parent), store_(store), app_(QCoreApplication::applicationFilePath()) {
        setWindowModality(Qt::WindowModal);
        setWindowTitle(L::text(QStringLiteral("settings.uninstall.title")));
        setAccessibleName(L::text(QStringLiteral("settings.uninstall.title")));
        stack_ = new QStackedLayout(this);
        connect(store_, &SettingsStore::changed, this, [this] { rebuild(); });
        // What an earlier showing previewed is no proof for this one.
        store_->clearUninstallPreview();
        rebuild();
        store_->previewUninstall(app_, effective());
    }

    UninstallChoice effective() const {
        UninstallChoice c = choice_;
        c.cliDirs = removeCLI_ ? store_->cliDirs() : QStringList();
        return c;
    }

    // Confirm waits for a preview that succeeded for exactly the choice on show.
    static bool canConfirm(const SettingsStore& store, const UninstallChoice& choice) {
        return !store.busy() && !store.uninstalling() && store.uninstallPreviewChoice() == choice;
    }

  protected:
    void reject() override {
        if (step_ == Step::confirm) {
            setStep(Step::choose);  // back to the chooser, the sheet stays
            return;
        }
        if (step_ == Step::working)
            return;
        QDialog::reject();
    }

  private:
    void setStep(Step step) {
        step_ = step;
        rebuild();
    }

    void changed() {
        store_->previewUninstall(app_, effective());
        rebuild();
    }

    void run() {
        if (step_ != Step::confirm)
            return;
        failed_ = false;
        const bool started = store_->uninstall(app_, effective(), [this](bool gone) {
            if (gone) {
                // What could not be turned off outlives the app: the user hears of it first.
                if (!store_->switchOffFailures().isEmpty())
                    QMessageBox::warning(this, L::text(QStringLiteral("settings.uninstall.title")),
                                         store_->switchOffFailures().join(QLatin1Char('\n')));
                SettingsRelaunch::quitFromSheet();
                return;
            }
            failed_ = true;
            setStep(Step::choose);
        });
        if (started)
            setStep(Step::working);
    }

    QString shortPath(const QString& path) const { return store_->abbreviate(path); }

    QWidget* chooser() {
        auto* page = new QWidget();
        page->setFixedWidth(520);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        column->addWidget(new ui::AppLabel(L::text(QStringLiteral("settings.uninstall.title")),
                                           ui::AppFont::cardTitle(), AppPalette::textPrimary));
        auto* message = new ui::AppLabel(L::text(QStringLiteral("settings.uninstall.message")),
                                         ui::AppFont::body(), AppPalette::textSecondary);
        message->setWordWrap(true);
        column->addWidget(message);
        auto* boxes = new QVBoxLayout();
        boxes->setSpacing(8);
        const auto box = [&](const char* key, bool on, bool enabled,
                             std::function<void(bool)> set) {
            auto* check = new QCheckBox(L::text(QLatin1String(key)));
            check->setFont(ui::AppFont::body());
            check->setChecked(on);
            check->setEnabled(enabled);
            if (set)
                connect(check, &QCheckBox::toggled, this, [this, set](bool v) {
                    set(v);
                    changed();
                });
            boxes->addWidget(check);
        };
        box("settings.uninstall.app", true, false, nullptr);
        box("settings.uninstall.helper", true, false, nullptr);
        box("settings.uninstall.cli", removeCLI_, true, [this](bool v) { removeCLI_ = v; });
        box("settings.uninstall.caches", choice_.caches, true,
            [this](bool v) { choice_.caches = v; });
        box("settings.uninstall.settings", choice_.settings, true,
            [this](bool v) { choice_.settings = v; });
        box("settings.uninstall.logs", choice_.logs, true, [this](bool v) { choice_.logs = v; });
        column->addLayout(boxes);

        const QStringList& preview = store_->uninstallPreview();
        if (!preview.isEmpty()) {
            column->addWidget(new ui::PanelLabel(
                L::text(QStringLiteral("settings.uninstall.willMove")), preview.size()));
            auto* paths = new QVBoxLayout();
            paths->setSpacing(2);
            for (const QString& p : preview) {
                auto* line =
                    new ui::AppLabel(shortPath(p), ui::AppFont::path(), AppPalette::textSecondary);
                line->setAccessibleName(shortPath(p));
                paths->addWidget(line);
            }
            column->addLayout(paths);
        }
        // A preview the engine refused says why, since nothing can be removed then either.
        if (const auto& refused = store_->uninstallPreviewError();
            refused && !store_->isPending(QStringLiteral("uninstallPreview")))
            column->addWidget(new ui::NoticeBox(*refused, ui::NoticeBox::Kind::warning));
        if (failed_) {
            column->addWidget(new ui::NoticeBox(store_->errorMessage().value_or(L::text(
                                                    QStringLiteral("settings.uninstall.failed"))),
                                                ui::NoticeBox::Kind::warning));
        }
        for (const QString& failure : store_->switchOffFailures())
            column->addWidget(new ui::NoticeBox(failure, ui::NoticeBox::Kind::warning));
        auto* buttons = new QHBoxLayout();
        buttons->addStretch(1);
        buttons->addWidget(new ui::SecondaryButton(L::text(QStringLiteral("uninstall.cancel")),
                                                   ui::ButtonSize::regular,
                                                   [this] { QDialog::reject(); }));
        auto* start = new ui::DangerButton(L::text(QStringLiteral("settings.uninstall.button")),
                                           ui::ButtonSize::regular, ui::AlreadyConfirmed{},
                                           [this] { setStep(Step::confirm); });
        start->setEnabled(canConfirm(*store_, effective()));
        buttons->addWidget(start);
        column->addLayout(buttons);
        return page;
    }

    QWidget* confirmation() {
        const QString moreKey = QStringLiteral("uninstall.more");  // "and %1 more"
        QStringList items;
        for (const QString& p : store_->uninstallPreview())
            items.append(shortPath(p));
        return new ui::ConfirmDialog(
            {L::text(QStringLiteral("settings.uninstall.confirmTitle")),
             L::text(QStringLiteral("settings.uninstall.confirmMessage")), items, std::nullopt,
             L::text(QStringLiteral("settings.uninstall.button")),
             L::text(QStringLiteral("uninstall.cancel")), L::text(moreKey),
             ui::ConfirmDialogContent::Tone::danger},
            [this] { run(); }, [this] { setStep(Step::choose); });
    }

    QWidget* working() {
        auto* page = new QWidget();
        page->setFixedWidth(420);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(new ui::LoadingView(L::text(QStringLiteral("settings.uninstall.working")),
                                              ui::LoadingView::Size::small));
        return page;
    }

    void rebuild() {
        QString focused;
        if (QWidget* f = QApplication::focusWidget(); f != nullptr && isAncestorOf(f))
            focused = f->accessibleName().isEmpty() ? f->property("text").toString()
                                                    : f->accessibleName();
        while (stack_->count() > 0) {
            QWidget* old = stack_->widget(0);
            stack_->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
        QWidget* page = step_ == Step::choose    ? chooser()
                        : step_ == Step::confirm ? confirmation()
                                                 : working();
        stack_->addWidget(page);
        adjustSize();
        for (QWidget* w : page->findChildren<QWidget*>()) {
            const QString name = w->accessibleName().isEmpty() ? w->property("text").toString()
                                                               : w->accessibleName();
            if (!focused.isEmpty() && name == focused && w->isEnabled()) {
                w->setFocus();
                break;
            }
        }
    }

    SettingsStore* store_;
    QString app_;
    QStackedLayout* stack_;
    Step step_ = Step::choose;
    UninstallChoice choice_{{}, false, false, true};
    bool removeCLI_ = true;
    bool failed_ = false;
};

class AboutPane : public SettingsPaneBase {
  public:
    AboutPane(SettingsStore* store, QString engineDirectory)
        : SettingsPaneBase(store), engineDirectory_(std::move(engineDirectory)) {}

  protected:
    QWidget* build() override {
        auto* header = new QWidget();
        auto* row = new QHBoxLayout(header);
        row->setSpacing(16);
        auto* mark = new RorizoZovo(false, false, std::nullopt);
        mark->setFixedSize(96, 64);
        row->addWidget(mark);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        QFont name = ui::AppFont::screenTitle();
        name.setBold(true);
        texts->addWidget(new ui::AppLabel(QStringLiteral("Tovra"), name, AppPalette::textPrimary));
        texts->addWidget(new ui::AppLabel(L::text(QStringLiteral("settings.about.madeBy")),
                                          ui::AppFont::body(), AppPalette::textSecondary));
        auto* site = new ui::SettingsButton(AboutInfo::website().host(), QString(), false, [] {
            QDesktopServices::openUrl(AboutInfo::website());
        });
        texts->addWidget(site, 0, Qt::AlignLeft);
        row->addLayout(texts);
        row->addStretch(1);

        const std::optional<QString> notice = AboutInfo::notice(engineDirectory_);
        auto* openNotices = new ui::SettingsButton(
            L::text(QStringLiteral("settings.open")), QString(), false, [this] {
                LicencesSheet sheet(this, AboutInfo::notice(engineDirectory_).value_or(QString()));
                sheet.exec();
            });
        openNotices->setAccessibleName(L::text(QStringLiteral("settings.about.openLicences")));
        openNotices->setEnabled(notice.has_value());
        auto* facts = new ui::SettingsSection(
            std::nullopt, std::nullopt,
            {new ui::SettingsValueRow(L::text(QStringLiteral("settings.about.version")),
                                      AboutInfo::versionLine(), std::nullopt, std::nullopt,
                                      AppPalette::accentInfo),
             new ui::SettingsValueRow(L::text(QStringLiteral("settings.about.engine")),
                                      AboutInfo::engineBuild(engineDirectory_), std::nullopt,
                                      std::nullopt, AppPalette::accentInfo),
             new ui::SettingsRow(L::text(QStringLiteral("settings.about.licences")),
                                 L::text(QStringLiteral("settings.about.licencesDetail")),
                                 std::nullopt, AppPalette::accentInfo, openNotices)});
        SettingsStore* s = store();
        auto* uninstall = new ui::SettingsButton(
            L::text(QStringLiteral("settings.uninstall.button")), QString(), true, [this, s] {
                UninstallTovraSheet sheet(this, s);
                sheet.exec();
            });
        uninstall->setAccessibleName(L::text(QStringLiteral("settings.uninstall.open")));
        auto* remove = new ui::SettingsSection(
            std::nullopt, L::text(QStringLiteral("settings.uninstall.footer")),
            {new ui::SettingsRow(L::text(QStringLiteral("settings.uninstall.title")), std::nullopt,
                                 "xmark.bin"_sym, AppPalette::accentDanger, uninstall)});
        return new ui::SettingsPane(L::text(QStringLiteral("settings.pane.about")), std::nullopt,
                                    {header, facts, remove});
    }

  private:
    QString engineDirectory_;
};

}  // namespace

QWidget* makeAboutPane(SettingsStore* store, const QString& engineDirectory) {
    return new AboutPane(store, engineDirectory);
}

}  // namespace tovra::kit
