#include "app/kit/features/disk/DiskScreenText.h"

#include <QLocale>
#include <map>

#include "app/kit/shared/L.h"
#include "app/ui/data/SizeText.h"

namespace tovra::kit::DiskScreenText {

namespace {

QString screenText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

const QString resultDot = QStringLiteral(" \u00B7 ");

// The text of a key made of a fixed prefix and a word that arrives at run time.
QString screenKeyed(const char* prefix, const QString& word) {
    const QString key = QString::fromLatin1(prefix) + word;
    return L::text(key);
}

}  // namespace

QString sizeText(std::optional<qint64> bytes, DiskStore::SizeState state, bool provisional) {
    using S = DiskStore::SizeState;
    if (state == S::unavailable)
        return screenText("size.unknown");
    if (!bytes)
        return provisional ? QStringLiteral("\u2026") : screenText("size.unknown");
    const QString size = ui::SizeText::format(*bytes);
    if (provisional)
        return size + QStringLiteral("\u2026");
    if (state == S::partial)
        return size + u'+';
    return size;
}

QString moveSizeText(const DiskStore& store) {
    QString text = ui::SizeText::format(store.checkedBytes());
    if (store.checkedHasUnknown())
        text += u'+';
    return text;
}

QString doneLine(const DiskStore& store) {
    if (store.trashPhase() == DiskStore::TrashPhase::failed)
        return screenText("disk.trashFailed");
    QStringList parts;
    const QString moved = QLocale().toString(store.trashedCount());
    parts << (store.trashStopped() ? L::format(QStringLiteral("disk.stopped"), moved)
                                   : L::format(QStringLiteral("disk.moved"), moved));
    if (store.trashedBytes() > 0)
        parts << ui::SizeText::format(store.trashedBytes());
    std::map<QByteArray, std::pair<QString, int>> byReason;
    for (const auto& s : store.trashSkipped()) {
        auto& slot = byReason[s.reason.normalized(QString::NormalizationForm_C).toUtf8()];
        slot.first = s.reason;
        ++slot.second;
    }
    for (const auto& [key, value] : byReason)
        parts << L::format(QStringLiteral("skip.line"), screenKeyed("skip.", value.first),
                           QLocale().toString(value.second));
    if (store.trashStopped() && !store.trashUnmoved().empty()) {
        QStringList names;
        for (const QString& p : store.trashUnmoved())
            names << p.mid(p.lastIndexOf(u'/') + 1);
        parts << L::format(QStringLiteral("disk.notMoved"), names.join(QStringLiteral(", ")));
    }
    return parts.join(resultDot);
}

std::optional<QString> statusLine(const DiskStore& store) {
    if (store.mode() == DiskStore::Mode::browse && store.scanning())
        return L::format(QStringLiteral("disk.scanningLine"),
                         QLocale().toString(store.scannedFiles()),
                         ui::SizeText::format(store.scannedBytes()));
    if (const auto& v = store.volume())
        return L::format(QStringLiteral("smart.freeOf"), ui::SizeText::format(v->free),
                         ui::SizeText::format(v->total));
    return std::nullopt;
}

QString abbreviate(const QString& path, const QString& home) {
    if (!home.isEmpty() && (path == home || path.startsWith(home + u'/')))
        return u'~' + path.mid(home.size());
    return path;
}

ui::ConfirmDialogContent confirmContent(const DiskStore& store, const QString& home) {
    ui::ConfirmDialogContent c;
    c.title = screenText("disk.confirmTitle");
    c.message = screenText("disk.confirmMessage");
    for (const auto& n : store.checkedNodes())
        c.items << abbreviate(n.path, home);
    const QString size = moveSizeText(store);
    c.totalText = size;
    c.confirmTitle = L::format(QStringLiteral("disk.moveSize"), size);
    c.cancelTitle = screenText("uninstall.cancel");
    c.moreFormat = screenText("uninstall.more");
    c.tone = ui::ConfirmDialogContent::Tone::danger;
    return c;
}

QString rowTitle(const DiskStore::OverviewRow& row) {
    const QString key = QStringLiteral("disk.row.") + row.key;
    return L::has(key) ? L::text(key) : row.name;
}

QString symbolFor(const QString& key) {
    static const std::map<QString, QString> symbols{
        {QStringLiteral("home"), QStringLiteral("house")},
        {QStringLiteral("user_library"), QStringLiteral("books.vertical")},
        {QStringLiteral("system_library"), QStringLiteral("books.vertical")},
        {QStringLiteral("applications"), QStringLiteral("square.grid.2x2")},
        {QStringLiteral("ios_backups"), QStringLiteral("iphone")},
        {QStringLiteral("old_downloads"), QStringLiteral("arrow.down.circle")},
        {QStringLiteral("system_logs"), QStringLiteral("doc.text")},
        {QStringLiteral("xcode_derived_data"), QStringLiteral("hammer")},
        {QStringLiteral("xcode_archives"), QStringLiteral("hammer")},
        {QStringLiteral("xcode_simulators"), QStringLiteral("hammer")},
        {QStringLiteral("docker_data"), QStringLiteral("shippingbox")},
        {QStringLiteral("orbstack_data"), QStringLiteral("shippingbox")},
    };
    auto it = symbols.find(key);
    return it == symbols.end() ? QStringLiteral("folder") : it->second;
}

}  // namespace tovra::kit::DiskScreenText
