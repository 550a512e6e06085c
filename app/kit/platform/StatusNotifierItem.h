#pragma once

// An item in the desktop panel through the StatusNotifierItem protocol on the session bus, with
// its menu exported over the dbusmenu protocol. Unlike the toolkit's own tray icon it carries a
// text beside the picture (the `XAyatanaLabel` property), which panels that show labels (GNOME
// with the AppIndicator extension, Unity, MATE's indicator applet) draw next to the icon. Used
// only where a StatusNotifierWatcher is on the bus; elsewhere the toolkit's XEmbed tray serves.

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QAction;
class QDBusServiceWatcher;

namespace tovra::kit {

struct SniPixmap {
    int width = 0, height = 0;
    QByteArray argb;  // ARGB32 in network byte order
};
using SniPixmaps = QList<SniPixmap>;
struct SniToolTip {
    QString iconName;
    SniPixmaps icon;
    QString title, text;
};
struct DBusMenuNode {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuNode> children;
};
struct DBusMenuProperties {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuPropertiesList = QList<DBusMenuProperties>;

class StatusNotifierItem : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
    // Whether a panel host takes items on this session bus.
    static bool watcherPresent();
    // Whether this desktop's panel draws the item's label (else only the picture shows).
    static bool panelShowsLabels();

    explicit StatusNotifierItem(const QString& id, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    void setIcon(const QIcon& icon);
    // The pictures as they are, one per size: nothing is scaled or cached on the way.
    void setIcon(const QList<QImage>& pictures);
    void setToolTip(const QString& title, const QString& text);
    // The item's name as panels list it (the program's name until set).
    void setTitle(const QString& title);
    // The text beside the picture; empty for none.
    void setLabel(const QString& label);
    void setMenu(QMenu* menu);
    // Registers with the watcher, and again whenever a new one appears.
    void show();
    QString serviceName() const { return service_; }

    // Read by the bus adaptors.
    QString id() const { return id_; }
    QString title() const { return title_; }
    SniPixmaps pixmaps() const { return pixmaps_; }
    SniToolTip toolTip() const;
    QString label() const { return label_; }
    QMenu* menu() const { return menu_; }
    // The panel's place of the last activation, where the popover hangs.
    QPoint lastActivation() const { return lastActivation_; }
    // A place the panel gives, in the screen's own pixels, as this program's windows count
    // places (they differ when the program is scaled).
    static QPoint fromPanelPixels(QPoint at);

  signals:
    void activated(QPoint at);
    void contextMenuRequested(QPoint at);
    // For the bus adaptor.
    void iconChanged();
    void toolTipChanged();
    void titleChanged();
    void labelChanged(const QString& label, const QString& guide);

  private:
    friend class SniItemAdaptor;
    friend class DBusMenuAdaptor;
    void registerWithWatcher();
    // The menu's entries by number, for the panel; numbers stay for the life of an action.
    int idOf(QAction* action);
    QAction* actionOf(int id) const;
    DBusMenuNode node(int id, QMenu* menu, QAction* action, int depth);
    QVariantMap properties(QAction* action) const;
    void menuChanged();

    QString id_;
    QString title_;
    QString service_;
    QString toolTipTitle_, toolTipText_;
    QString label_;
    SniPixmaps pixmaps_;
    QPointer<QMenu> menu_;
    QPoint lastActivation_;
    QDBusServiceWatcher* watcher_;
    QHash<QAction*, int> ids_;
    QHash<int, QPointer<QAction>> actions_;
    int nextId_ = 1;
    uint revision_ = 1;
    bool shown_ = false;
};

// org.kde.StatusNotifierItem at /StatusNotifierItem.
class SniItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(tovra::kit::SniPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QString OverlayIconName READ iconName)
    Q_PROPERTY(tovra::kit::SniPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ iconName)
    Q_PROPERTY(tovra::kit::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)
    Q_PROPERTY(uint XAyatanaOrderingIndex READ orderingIndex)
  public:
    explicit SniItemAdaptor(StatusNotifierItem* item);

    QString category() const { return QStringLiteral("SystemServices"); }
    QString id() const { return item_->id(); }
    QString title() const { return item_->title(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const { return {}; }
    SniPixmaps iconPixmap() const { return item_->pixmaps(); }
    // Pictures go as pixmaps, never by name: there is no theme folder and no overlay.
    QString iconThemePath() const { return {}; }
    SniPixmaps noPixmaps() const { return {}; }
    SniToolTip toolTip() const { return item_->toolTip(); }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const;
    QString label() const { return item_->label(); }
    QString labelGuide() const { return item_->label(); }
    uint orderingIndex() const { return 0; }

  public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

  signals:
    void NewTitle();
    void NewIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

  private:
    StatusNotifierItem* item_;
};

// com.canonical.dbusmenu at /MenuBar: the item's menu as the panel draws it.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
  public:
    explicit DBusMenuAdaptor(StatusNotifierItem* item);

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

  public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   tovra::kit::DBusMenuNode& layout);
    tovra::kit::DBusMenuPropertiesList GetGroupProperties(const QList<int>& ids,
                                                          const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    bool AboutToShow(int id);

  signals:
    void LayoutUpdated(uint revision, int parent);
    void ItemsPropertiesUpdated(tovra::kit::DBusMenuPropertiesList updated,
                                tovra::kit::DBusMenuPropertiesList removed);
    void ItemActivationRequested(int id, uint timestamp);

  private:
    StatusNotifierItem* item_;
};

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& p);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& p);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& t);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& t);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuNode& n);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuNode& n);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuProperties& p);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuProperties& p);

}  // namespace tovra::kit

Q_DECLARE_METATYPE(tovra::kit::SniPixmap)
Q_DECLARE_METATYPE(tovra::kit::SniToolTip)
Q_DECLARE_METATYPE(tovra::kit::DBusMenuNode)
Q_DECLARE_METATYPE(tovra::kit::DBusMenuProperties)
