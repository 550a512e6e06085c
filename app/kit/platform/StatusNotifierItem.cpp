/*
 * Puts a tray item and its menu on the session bus. Two adaptors, children of the item, turn bus
 * calls into reads of its state and its signals into bus signals; a setter stores the new value
 * and emits, and the panel then reads it back. The menu is walked live for each layout request: an
 * action gets a number when first sent, and a click comes back with that number. show() puts the
 * name and objects on the bus before telling the watcher, and a watcher that appears later is told
 * again. Activations and clicks are posted to the event loop, so the bus call returns first.
 */
#include "app/kit/platform/StatusNotifierItem.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QtEndian>

namespace tovra::kit {
namespace {

// show() and the destructor must use the same two paths; the menu's is also the one the item's
// menu property gives out.
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");

// The bus layer can only marshal types it has been told of, so this runs before the adaptors are
// made. The static's initialiser runs once, however many items there are.
void registerTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuNode>();
        qDBusRegisterMetaType<DBusMenuProperties>();
        qDBusRegisterMetaType<DBusMenuPropertiesList>();
        // The adaptors name the lists by their aliases.
        qRegisterMetaType<SniPixmaps>("tovra::kit::SniPixmaps");
        qRegisterMetaType<DBusMenuPropertiesList>("tovra::kit::DBusMenuPropertiesList");
        return true;
    }();
    (void)done;
}

// Pixels go out as 32-bit ARGB, high byte first, whatever the machine's own order: 0xFF102030
// becomes the bytes FF 10 20 30.
SniPixmap pixmapOf(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    SniPixmap p{image.width(), image.height(), {}};
    // Four bytes a pixel and no padding between rows: a 22 by 22 picture takes 1936 bytes.
    p.argb.resize(qsizetype(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<quint32*>(p.argb.data());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            *out++ = qToBigEndian(line[x]);
    }
    return p;
}

}  // namespace

bool StatusNotifierItem::watcherPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() &&
           bus.interface()->isServiceRegistered(QString::fromLatin1(watcherService)).value();
}

// The variable may hold several names split by colons, and one match is enough: "ubuntu:GNOME"
// matches at its first name. Names are compared whole, so "GNOME-Classic" alone does not match; an
// unset variable gives false.
bool StatusNotifierItem::panelShowsLabels() {
    // The hosts that read the label: GNOME Shell's AppIndicator extension, Unity and the
    // Ayatana indicator applets (MATE). Plasma, XFCE and others show the picture only.
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& d : desktops)
        for (const char* host : {"GNOME", "Unity", "MATE", "ubuntu"})
            if (d.compare(QLatin1String(host), Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

// The pid in the service name keeps two running copies of the app apart. The item itself is not on
// the bus until show().
StatusNotifierItem::StatusNotifierItem(const QString& id, QObject* parent)
    : QObject(parent),
      id_(id),
      title_(QCoreApplication::applicationName()),
      service_(QStringLiteral("org.kde.StatusNotifierItem-%1-1")
                   .arg(QCoreApplication::applicationPid())),
      watcher_(new QDBusServiceWatcher(QString::fromLatin1(watcherService),
                                       QDBusConnection::sessionBus(),
                                       QDBusServiceWatcher::WatchForRegistration, this)) {
    registerTypes();
    // Being children of the item is what lets ExportAdaptors find the adaptors, and it ties their
    // lifetime to the item's.
    new SniItemAdaptor(this);
    new DBusMenuAdaptor(this);
    // A panel restarted (a new shell, a re-enabled extension) knows nothing of the item.
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        // An item not yet shown has nothing to announce; show() registers it itself.
        if (shown_)
            registerWithWatcher();
    });
}

StatusNotifierItem::~StatusNotifierItem() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (shown_) {
        bus.unregisterObject(itemPath);
        bus.unregisterObject(menuPath);
        bus.unregisterService(service_);
    }
}

// The icon is asked for six sizes so that the panel can choose one close to its own height. An
// icon that yields no picture leaves the list empty, and the change is still announced.
void StatusNotifierItem::setIcon(const QIcon& icon) {
    SniPixmaps next;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        const QImage image = icon.pixmap(size, size).toImage();
        if (!image.isNull())
            next << pixmapOf(image);
    }
    pixmaps_ = next;
    emit iconChanged();
}

void StatusNotifierItem::setIcon(const QList<QImage>& pictures) {
    SniPixmaps next;
    for (const QImage& image : pictures)
        if (!image.isNull())
            next << pixmapOf(image);
    pixmaps_ = next;
    emit iconChanged();
}

// Setting the same texts again emits nothing, so a caller may refresh them often without making
// the panel fetch them each time. setTitle() and setLabel() keep the same rule.
void StatusNotifierItem::setToolTip(const QString& title, const QString& text) {
    if (title == toolTipTitle_ && text == toolTipText_)
        return;
    toolTipTitle_ = title;
    toolTipText_ = text;
    emit toolTipChanged();
}

void StatusNotifierItem::setTitle(const QString& title) {
    if (title == title_)
        return;
    title_ = title;
    emit titleChanged();
}

// The icon name and the pictures stay empty; only the two texts are filled in.
SniToolTip StatusNotifierItem::toolTip() const {
    return {QString(), {}, toolTipTitle_, toolTipText_};
}

void StatusNotifierItem::setLabel(const QString& label) {
    if (label == label_)
        return;
    label_ = label;
    // The second argument is the guide, a text by which a host may reserve width; the label serves
    // as its own.
    emit labelChanged(label_, label_);
}

// Null is allowed: the menu property then gives "/NO_DBUSMENU" and the layout is a root without
// children. The change counts as a new layout, so a panel holding the old one asks again.
void StatusNotifierItem::setMenu(QMenu* menu) {
    menu_ = menu;
    menuChanged();
}

void StatusNotifierItem::show() {
    if (shown_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus shown_ stays false, so a later show() is not turned away as a repeat.
    if (!bus.isConnected())
        return;
    shown_ = true;
    // The name and both objects come before the announcement, because the watcher or a panel may
    // query the item as soon as it hears of it.
    bus.registerService(service_);
    bus.registerObject(itemPath, this, QDBusConnection::ExportAdaptors);
    bus.registerObject(menuPath, this, QDBusConnection::ExportAdaptors);
    registerWithWatcher();
}

// The call does not wait and its reply is dropped. With no watcher running it just fails, and the
// serviceRegistered connection repeats it once one appears.
void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(watcherService), QStringLiteral("/StatusNotifierWatcher"),
        QString::fromLatin1(watcherService), QStringLiteral("RegisterStatusNotifierItem"));
    call << service_;
    QDBusConnection::sessionBus().asyncCall(call);
}

// An action keeps its number for life, so a click made on an older layout still finds it. Numbers
// only go up and are not given out twice: a late click for a deleted action finds nothing, not
// some other action.
int StatusNotifierItem::idOf(QAction* action) {
    if (const auto it = ids_.constFind(action); it != ids_.cend())
        return *it;
    const int id = nextId_++;
    ids_.insert(action, id);
    actions_.insert(id, action);
    // The pointer serves only as a key here, as the action is already being destroyed. If its
    // entry stayed, a new action at the same address would inherit the old number.
    connect(action, &QObject::destroyed, this, [this, action, id] {
        ids_.remove(action);
        actions_.remove(id);
    });
    // Once numbered, an action that changes its text, state or check mark makes the panel fetch
    // the layout again.
    connect(action, &QAction::changed, this, &StatusNotifierItem::menuChanged,
            Qt::UniqueConnection);
    return id;
}

// Null both for a number not in the table and for an action already gone.
QAction* StatusNotifierItem::actionOf(int id) const {
    const auto it = actions_.constFind(id);
    return it == actions_.cend() ? nullptr : it->data();
}

// Parent 0 marks the whole tree as out of date, not one submenu. The revision rises first, so the
// signal carries the number GetLayout() will return.
void StatusNotifierItem::menuChanged() {
    ++revision_;
    if (auto* adaptor = findChild<DBusMenuAdaptor*>())
        emit adaptor->LayoutUpdated(revision_, 0);
}

// Only departures from the protocol's defaults are listed: a missing "enabled" or "visible" means
// true, so a plain entry carries just its label.
QVariantMap StatusNotifierItem::properties(QAction* action) const {
    QVariantMap p;
    if (action->isSeparator()) {
        p.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return p;
    }
    // The panel underlines the letter after "_" where the toolkit uses "&"; literal ones are
    // doubled in each.
    const QString source = action->text();
    QString text;
    // For example "Save && E&xit_now" becomes "Save & E_xit__now": the pair gives one "&", the
    // single one marks the x, and the literal "_" is doubled.
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == QLatin1Char('_'))
            text += QStringLiteral("__");
        else if (c == QLatin1Char('&') && i + 1 < source.size() && source[i + 1] == c)
            text += source[++i];
        else if (c == QLatin1Char('&'))
            text += QLatin1Char('_');
        else
            text += c;
    }
    p.insert(QStringLiteral("label"), text);
    if (!action->isEnabled())
        p.insert(QStringLiteral("enabled"), false);
    if (!action->isVisible())
        p.insert(QStringLiteral("visible"), false);
    if (action->menu())
        p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    // Radio is for an action whose group lets only one be checked; other checkable actions,
    // grouped or not, get a check mark.
    if (action->isCheckable()) {
        p.insert(QStringLiteral("toggle-type"),
                 action->actionGroup() && action->actionGroup()->isExclusive()
                     ? QStringLiteral("radio")
                     : QStringLiteral("checkmark"));
        p.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
    }
    return p;
}

// Builds the entry and what lies below it from the live menu, numbering children on the way. A
// null action means the root, which has no properties of its own beyond being a submenu.
DBusMenuNode StatusNotifierItem::node(int id, QMenu* menu, QAction* action, int depth) {
    DBusMenuNode n;
    n.id = id;
    if (action)
        n.properties = properties(action);
    else
        n.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    // depth counts the levels still wanted: 0 gives the entry alone, 1 adds its direct children,
    // and a negative one stays at -1 down the whole tree.
    if (!menu || depth == 0)
        return n;
    for (QAction* child : menu->actions())
        n.children << node(idOf(child), child->menu(), child, depth < 0 ? -1 : depth - 1);
    return n;
}

SniItemAdaptor::SniItemAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), item_(item) {
    connect(item, &StatusNotifierItem::iconChanged, this, &SniItemAdaptor::NewIcon);
    connect(item, &StatusNotifierItem::toolTipChanged, this, &SniItemAdaptor::NewToolTip);
    connect(item, &StatusNotifierItem::titleChanged, this, &SniItemAdaptor::NewTitle);
    connect(item, &StatusNotifierItem::labelChanged, this, &SniItemAdaptor::XAyatanaNewLabel);
}

// The property must hold a valid object path even without a menu, and an empty one is not valid,
// so it names a path where show() registers nothing.
QDBusObjectPath SniItemAdaptor::menu() const {
    return QDBusObjectPath(item_->menu() ? menuPath : QStringLiteral("/NO_DBUSMENU"));
}

// Turns the panel's device pixels into the toolkit's logical ones. With a 1280x720 screen at
// (1920, 0) and ratio 2, the native area is 2560x1440 from the same corner; (2920, 100) lies 1000
// and 100 from it, halved to 500 and 50, giving (2420, 50).
QPoint StatusNotifierItem::fromPanelPixels(QPoint at) {
    for (QScreen* screen : QGuiApplication::screens()) {
        // A screen keeps its origin in both counts; only the distances from it scale.
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        const QRect native(logical.topLeft(), (QSizeF(logical.size()) * ratio).toSize());
        if (native.contains(at)) {
            const QPointF from = QPointF(at - logical.topLeft()) / ratio;
            return logical.topLeft() + from.toPoint();
        }
    }
    // A point on no screen is passed on unscaled.
    return at;
}

void SniItemAdaptor::Activate(int x, int y) {
    // (0, 0): the panel did not say where; the popover then hangs from the pointer.
    const QPoint at =
        QPoint(x, y).isNull() ? QPoint() : StatusNotifierItem::fromPanelPixels({x, y});
    // Stored at once, while the signal waits for the event loop. The item is the timer's context,
    // so nothing is emitted if it is destroyed before then.
    item_->lastActivation_ = at;
    // After the call has been answered: the popover takes the focus, and a panel waiting for
    // the reply must not be kept waiting on it.
    QTimer::singleShot(0, item_, [item = item_, at] { emit item->activated(at); });
}

void SniItemAdaptor::SecondaryActivate(int x, int y) {
    Activate(x, y);
}

// Posted like an activation, but lastActivation_ is left alone and keeps the place of the last
// real one.
void SniItemAdaptor::ContextMenu(int x, int y) {
    const QPoint at =
        QPoint(x, y).isNull() ? QPoint() : StatusNotifierItem::fromPanelPixels({x, y});
    QTimer::singleShot(0, item_, [item = item_, at] { emit item->contextMenuRequested(at); });
}

void SniItemAdaptor::Scroll(int, const QString&) {}

DBusMenuAdaptor::DBusMenuAdaptor(StatusNotifierItem* item)
    : QDBusAbstractAdaptor(item), item_(item) {}

// Parent 0 is the root; another number is an action, whose submenu is walked if it has one. The
// list of wanted properties is ignored and the full set sent. An unknown number gets an empty node
// with the same id, not an error.
uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList&,
                                DBusMenuNode& layout) {
    if (parentId == 0) {
        layout = item_->node(0, item_->menu(), nullptr, recursionDepth);
    } else if (QAction* a = item_->actionOf(parentId)) {
        layout = item_->node(parentId, a->menu(), a, recursionDepth);
    } else {
        layout = DBusMenuNode{parentId, {}, {}};
    }
    return item_->revision_;
}

// Numbers without a living action are skipped, so the reply can be shorter than the request.
DBusMenuPropertiesList DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids,
                                                           const QStringList&) {
    DBusMenuPropertiesList out;
    for (int id : ids)
        if (QAction* a = item_->actionOf(id))
            out << DBusMenuProperties{id, item_->properties(a)};
    return out;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name) {
    QAction* a = item_->actionOf(id);
    return QDBusVariant(a ? item_->properties(a).value(name) : QVariant());
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    if (eventId != QLatin1String("clicked"))
        return;
    // The action may be deleted between this call and the timer, so a guarded pointer is kept and
    // tested again there.
    QPointer<QAction> a = item_->actionOf(id);
    // The panel shows its own copy of the menu, so a click can arrive for an entry that has since
    // been disabled or removed.
    if (!a || a->menu() || a->isSeparator() || !a->isEnabled())
        return;
    // Out of the bus call: the action may open windows or end the program.
    QTimer::singleShot(0, item_, [a] {
        if (a)
            a->trigger();
    });
}

bool DBusMenuAdaptor::AboutToShow(int id) {
    QMenu* menu = id == 0 ? item_->menu() : nullptr;
    if (QAction* a = item_->actionOf(id))
        menu = a->menu();
    if (menu)
        // The menu's own preparation (check marks of the current choice) runs as when it opens.
        QMetaObject::invokeMethod(menu, "aboutToShow");
    // False tells the panel it need not fetch the layout again on this account; what the
    // preparation changes on numbered actions is announced through menuChanged().
    return false;
}

// The order of the fields is the wire format, so writer and reader must change together; the same
// holds for each pair below.
QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& p) {
    arg.beginStructure();
    arg << p.width << p.height << p.argb;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& p) {
    arg.beginStructure();
    arg >> p.width >> p.height >> p.argb;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& t) {
    arg.beginStructure();
    arg << t.iconName << t.icon << t.title << t.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& t) {
    arg.beginStructure();
    arg >> t.iconName >> t.icon >> t.title >> t.text;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuNode& n) {
    arg.beginStructure();
    arg << n.id << n.properties;
    // A D-Bus signature cannot contain itself, so each child travels inside a variant. Streaming a
    // child comes back to this operator, one level deeper, until a node has no children.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuNode& child : n.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuNode& n) {
    arg.beginStructure();
    arg >> n.id >> n.properties;
    arg.beginArray();
    // A node that is reused for reading must not keep its earlier children.
    n.children.clear();
    while (!arg.atEnd()) {
        QDBusVariant v;
        arg >> v;
        // The cast unpacks the variant through this same operator, which rebuilds the child's own
        // subtree.
        n.children << qdbus_cast<DBusMenuNode>(v.variant());
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuProperties& p) {
    arg.beginStructure();
    arg << p.id << p.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuProperties& p) {
    arg.beginStructure();
    arg >> p.id >> p.properties;
    arg.endStructure();
    return arg;
}

}  // namespace tovra::kit
