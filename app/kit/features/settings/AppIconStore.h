#pragma once

// The icon the user picked for the app: kept in the app's preferences ("app.icon"), shown as the
// running app's icon, and announced as "app.icon.shown" with the notification `changed` so that
// whatever draws the app's icon elsewhere (the desktop entry, a dock) can follow.

#include <QIcon>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

namespace tovra::kit {

class AppIconStore : public QObject {
    Q_OBJECT
  public:
    static const QStringList& all();
    static const QStringList& alternates();
    static inline const QString changedName = QStringLiteral("app.corvane.tovra.dockIconChanged");
    static AppIconStore& shared();

    using SetIcon = std::function<void(const std::optional<QIcon>&)>;
    using Notify = std::function<void()>;
    AppIconStore(SetIcon setDockIcon, Notify notifyDock, QObject* parent = nullptr);

    static bool isAllowed(const QString& id);
    const QString& selected() const { return selected_; }
    const QString& shown() const { return shown_; }
    void setSelected(const QString& id);
    // Stores the choice under "app.icon" (the section's click); says why when it could not.
    std::optional<QString> storeChoice(const QString& id);
    // Makes the running app and the stored "app.icon.shown" follow the choice.
    void apply();
    // The picture of an icon id, none when the app has none for it.
    static std::optional<QIcon> image(const QString& id);

  signals:
    void changed();

  private:
    QString selected_;
    QString shown_ = QStringLiteral("d1");
    SetIcon setDockIcon_;
    Notify notifyDock_;
};

}  // namespace tovra::kit
