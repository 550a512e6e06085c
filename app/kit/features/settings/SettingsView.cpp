#include "app/kit/features/settings/SettingsView.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/kit/features/settings/SettingsPanes.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/TovraRoute.h"
#include "app/ui/controls/AppSwitch.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/LoadingView.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/AppShell.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/settings/SettingsPane.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using ui::operator""_sym;

bool isEngineBacked(SettingsPaneID pane) {
    return pane == SettingsPaneID::protection || pane == SettingsPaneID::scanFolders ||
           pane == SettingsPaneID::advanced;
}

PaneContent paneContent(SettingsPaneID pane, SettingsStore::Phase phase) {
    if (!isEngineBacked(pane))
        return PaneContent::pane;
    switch (phase) {
        case SettingsStore::Phase::idle:
        case SettingsStore::Phase::loading:
            return PaneContent::loading;
        case SettingsStore::Phase::loaded:
            return PaneContent::pane;
        case SettingsStore::Phase::failed:
            break;
    }
    return PaneContent::failed;
}

SettingsFooter settingsFooter(bool busy, bool hasError, SettingsStore::Phase phase) {
    if (busy)
        return SettingsFooter::saving;
    if (hasError && phase == SettingsStore::Phase::loaded)
        return SettingsFooter::error;
    return SettingsFooter::none;
}

const QList<PaneGroup>& settingsSections() {
    using P = SettingsPaneID;
    static const QList<PaneGroup> groups = {
        {QStringLiteral("app"), QString(), {P::general, P::permissions, P::commandLine}},
        {QStringLiteral("engine"),
         QStringLiteral("settings.group.engine"),
         {P::protection, P::scanFolders, P::advanced}},
        {QStringLiteral("tovra"), QStringLiteral("settings.group.tovra"), {P::about}},
    };
    return groups;
}

QString paneTitleKey(SettingsPaneID pane) {
    return QStringLiteral("settings.pane.") + SettingsPanes::rawValue(pane);
}

QString paneSymbol(SettingsPaneID pane) {
    switch (pane) {
        case SettingsPaneID::general:
            return "gearshape"_sym;
        case SettingsPaneID::protection:
            return "lock.shield"_sym;
        case SettingsPaneID::scanFolders:
            return "folder.badge.gearshape"_sym;
        case SettingsPaneID::permissions:
            return "hand.raised"_sym;
        case SettingsPaneID::commandLine:
            return "terminal"_sym;
        case SettingsPaneID::advanced:
            return "slider.horizontal.3"_sym;
        case SettingsPaneID::updates:
            return QString();
        case SettingsPaneID::about:
            break;
    }
    return "info.circle"_sym;
}

// ---- the file chooser

namespace {

PathPicker& pickerOverride() {
    static PathPicker picker;
    return picker;
}

// Qt's dialog in "existing files" mode steps into a folder on Open; here a folder named in the
// field, or selected, is itself a choice.
class MixedFileDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    void accept() override {
        const QStringList chosen = selectedFiles();
        const bool allExist =
            !chosen.isEmpty() && std::all_of(chosen.begin(), chosen.end(),
                                             [](const QString& p) { return QFileInfo::exists(p); });
        if (allExist && std::any_of(chosen.begin(), chosen.end(),
                                    [](const QString& p) { return QFileInfo(p).isDir(); })) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

}  // namespace

void setPathPicker(PathPicker picker) {
    pickerOverride() = std::move(picker);
}

QStringList pickPaths(QWidget* parent, bool folders, bool files, const QString& prompt) {
    if (pickerOverride())
        return pickerOverride()(parent, folders, files, prompt);
    MixedFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(prompt);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    dialog.setDirectory(QDir::homePath());
    if (folders && !files) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFiles);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QStringList chosen;
    for (const QString& path : dialog.selectedFiles())
        chosen.append(QDir::cleanPath(path));
    return chosen;
}

// ---- panes that rebuild

SettingsPaneBase::SettingsPaneBase(SettingsStore* store, QWidget* parent)
    : QWidget(parent), store_(store) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    if (store_ != nullptr)
        connect(store_, &SettingsStore::changed, this, &SettingsPaneBase::scheduleRebuild);
}

void SettingsPaneBase::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!built_)
        rebuildNow();
}

void SettingsPaneBase::scheduleRebuild() {
    if (scheduled_)
        return;
    scheduled_ = true;
    // Bursts of store changes make one rebuild; never inside the click that caused it.
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        rebuildNow();
    });
}

void SettingsPaneBase::rebuildNow() {
    built_ = true;
    int scroll = 0;
    QString focused;
    const QPointer<QWidget> old = content_;
    if (old != nullptr) {
        if (auto* area = old->findChild<QScrollArea*>())
            scroll = area->verticalScrollBar()->value();
        if (QWidget* f = QApplication::focusWidget(); f == this)
            focused = heldFocus_;
        else if (f != nullptr && old->isAncestorOf(f))
            focused = f->accessibleName();
    }
    heldFocus_.clear();
    content_ = build();
    column_->addWidget(content_);
    if (auto* area = content_->findChild<QScrollArea*>()) {
        // The new content lays out first; then the old position is taken back.
        QTimer::singleShot(0, area,
                           [area, scroll] { area->verticalScrollBar()->setValue(scroll); });
    }
    // The keyboard moves to the new content before the old goes: hiding the old one with the
    // focus inside would hand it to the next control of the window (the sidebar's).
    if (!focused.isEmpty()) {
        content_->show();
        for (QWidget* w : content_->findChildren<QWidget*>()) {
            if (w->accessibleName() == focused && w->focusPolicy() != Qt::NoFocus) {
                if (w->isEnabled()) {
                    w->setFocus(Qt::OtherFocusReason);
                } else {
                    heldFocus_ = focused;
                    setFocus(Qt::OtherFocusReason);
                }
                break;
            }
        }
    }
    if (old != nullptr) {
        old->hide();
        old->deleteLater();
    }
}

QWidget* SettingsPaneBase::asyncToggle(const QString& title, const std::optional<QString>& subtitle,
                                       const std::optional<QString>& symbol, ui::ColorPair tint,
                                       const QString& key, std::function<bool()> read,
                                       std::function<void(bool)> write) {
    SettingsStore* s = store_;
    auto* row = new ui::SettingsToggleRow(
        title, subtitle, symbol, tint,
        ui::ValueBinding<bool>{[s, key, read] { return s->pendingToggle(key).value_or(read()); },
                               [write](const bool& on) { write(on); }});
    // The switch waits while its edit is saved.
    row->switchControl()->setEnabled(!s->isPending(key));
    return row;
}

// ---- the screen

SettingsView::SettingsView(SettingsStore* store, std::function<void()> onShowWelcome,
                           QString engineDirectory, QWidget* parent)
    : QWidget(parent),
      store_(store),
      onShowWelcome_(std::move(onShowWelcome)),
      engineDirectory_(std::move(engineDirectory)) {
    setObjectName(QStringLiteral("SettingsView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);

    auto* sidebar = new QWidget();
    sidebar->setObjectName(QStringLiteral("settings.sidebar"));
    sidebar->setFixedWidth(190);
    auto* list = new QVBoxLayout(sidebar);
    list->setContentsMargins(0, 8, 0, 8);
    list->setSpacing(2);
    list->addWidget(new ui::AppLabel(L::text(QStringLiteral("settings.title")),
                                     ui::AppFont::cardTitle(), ui::AppPalette::textPrimary));
    list->addSpacing(8);
    for (const PaneGroup& group : settingsSections()) {
        if (!group.titleKey.isEmpty()) {
            list->addSpacing(10);
            auto* heading = new ui::AppLabel(L::text(group.titleKey), ui::AppFont::eyebrow(),
                                             ui::AppPalette::textSecondary);
            heading->setAccessibleDescription(QStringLiteral("heading"));
            list->addWidget(heading);
        }
        for (SettingsPaneID pane : group.panes) {
            const ui::SidebarEntry entry{QVariant::fromValue(static_cast<int>(pane)),
                                         L::text(paneTitleKey(pane)), paneSymbol(pane),
                                         std::nullopt};
            auto* button =
                new ui::SidebarButton(entry, pane == TovraRoute::shared().settingsPane(),
                                      [pane] { TovraRoute::shared().setSettingsPane(pane); });
            entries_.append(button);
            list->addWidget(button);
        }
    }
    list->addStretch(1);
    row->addWidget(sidebar);

    auto* detailArea = new QWidget();
    detail_ = new QVBoxLayout(detailArea);
    detail_->setContentsMargins(0, 0, 0, 0);
    detail_->setSpacing(8);
    auto* footerHost = new QWidget();
    footerSlot_ = new QVBoxLayout(footerHost);
    footerSlot_->setContentsMargins(0, 0, 0, 0);
    auto* detailColumn = new QVBoxLayout();
    detailColumn->setSpacing(8);
    detailColumn->addWidget(detailArea, 1);
    detailColumn->addWidget(footerHost);
    row->addLayout(detailColumn, 1);

    connect(&TovraRoute::shared(), &TovraRoute::settingsPaneChanged, this, [this] {
        for (ui::SidebarButton* b : entries_)
            b->setSelected(static_cast<SettingsPaneID>(b->entry().id.toInt()) ==
                           TovraRoute::shared().settingsPane());
        showPane();
    });
    connect(store_, &SettingsStore::changed, this, &SettingsView::refreshFrame);
    showPane();
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (store_->phase() == SettingsStore::Phase::idle)
        store_->load();
}

void SettingsView::showPane() {
    shown_ = TovraRoute::shared().settingsPane();
    shownContent_.reset();
    refreshFrame();
}

QWidget* SettingsView::makePane(SettingsPaneID pane) {
    switch (paneContent(pane, store_->phase())) {
        case PaneContent::loading: {
            auto* frame = new QWidget();
            auto* grid = new QGridLayout(frame);
            grid->setContentsMargins(0, 0, 0, 80);
            grid->addWidget(new ui::LoadingView(L::text(QStringLiteral("settings.loading")),
                                                ui::LoadingView::Size::regular),
                            0, 0, Qt::AlignCenter);
            return frame;
        }
        case PaneContent::failed: {
            auto* frame = new QWidget();
            auto* grid = new QGridLayout(frame);
            auto* card = new ui::StateCard(
                ui::StateCard::Kind::error, L::text(QStringLiteral("settings.failed")),
                store_->errorMessage().value_or(L::text(QStringLiteral("settings.failedDetail"))),
                {ui::StateCard::Action(L::text(QStringLiteral("history.tryAgain")), true,
                                       [s = store_] { s->load(); })});
            card->setMaximumWidth(460);
            grid->addWidget(card, 0, 0, Qt::AlignCenter);
            return frame;
        }
        case PaneContent::pane:
            break;
    }
    return makeSettingsPane(pane, store_, onShowWelcome_, engineDirectory_);
}

void SettingsView::refreshFrame() {
    const PaneContent content = paneContent(shown_, store_->phase());
    if (shownContent_ != content || pane_ == nullptr) {
        if (pane_ != nullptr) {
            pane_->hide();
            pane_->deleteLater();
        }
        pane_ = makePane(shown_);
        pane_->setObjectName(QStringLiteral("settings.pane.") + SettingsPanes::rawValue(shown_));
        detail_->addWidget(pane_);
        shownContent_ = content;
    }

    const SettingsFooter footer =
        settingsFooter(store_->busy(), store_->errorMessage().has_value(), store_->phase());
    if (shownFooter_ == footer && shownError_ == store_->errorMessage())
        return;
    shownFooter_ = footer;
    shownError_ = store_->errorMessage();
    if (footer_ != nullptr) {
        footer_->hide();
        footer_->deleteLater();
    }
    if (footer == SettingsFooter::saving) {
        auto* label = new ui::LoadingView(L::text(QStringLiteral("settings.saving")),
                                          ui::LoadingView::Size::small);
        footer_ = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, label, {});
    } else if (footer == SettingsFooter::error) {
        auto* message = new ui::AppLabel(*store_->errorMessage(), ui::AppFont::body(),
                                         ui::AppPalette::accentWarningDeep);
        message->setWordWrap(true);
        message->setMaximumHeight(QFontMetrics(ui::AppFont::body()).lineSpacing() * 2 + 4);
        auto* refresh =
            new ui::SecondaryButton(L::text(QStringLiteral("settings.refresh")),
                                    ui::ButtonSize::regular, [s = store_] { s->load(); });
        footer_ =
            new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, message, {refresh});
    }
    if (footer_ != nullptr)
        footerSlot_->addWidget(footer_);
}

}  // namespace tovra::kit
