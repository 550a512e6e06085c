/*
 * Turns the disk store's figures and states into the wording, dialog content and symbols that the
 * disk screen shows. The functions keep no changing state: they read the row, node or store they
 * are given and return a fresh value. A mark after a size tells how far it can be relied on: an
 * ellipsis while it is provisional, a plus when something is missing from it. Reason words coming
 * from the store are looked up under the "skip." prefix, both for unread folders and for items a
 * move left behind.
 */
#include "app/kit/features/disk/DiskScreenText.h"

#include <QLocale>
#include <map>

#include "app/kit/shared/L.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit::DiskScreenText {

using ui::operator""_sym;

namespace {

QString screenText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

const QString resultDot = QStringLiteral(" \u00B7 ");

// The text of a key made of a fixed prefix and a word that arrives at run time.
QString screenKeyed(const char* prefix, const QString& word) {
    // The whole key appears nowhere in the source: the reason "timeout" looks up "skip.timeout",
    // so a new reason word needs a text under that prefix.
    const QString key = QString::fromLatin1(prefix) + word;
    return L::text(key);
}

}  // namespace

QString sizeText(std::optional<qint64> bytes, DiskStore::SizeState state, bool provisional) {
    using S = DiskStore::SizeState;
    // Tested first, so an unavailable size reads as unknown even when a byte count came with it.
    if (state == S::unavailable)
        return screenText("size.unknown");
    if (!bytes)
        return provisional ? QStringLiteral("\u2026") : screenText("size.unknown");
    const QString size = ui::SizeText::format(*bytes);
    // Provisional goes before partial: a partial 3 MB still being measured reads "3 MB…", and gets
    // its plus only once it is no longer provisional.
    if (provisional)
        return size + QStringLiteral("\u2026");
    if (state == S::partial)
        return size + u'+';
    return size;
}

QString unreadText(const DiskStore::Unread& unread) {
    // Matches only when timeout is the sole reason; beside a second reason it is listed with the
    // others after the count.
    if (unread.reasons == std::vector<QString>{QStringLiteral("timeout")})
        return screenText("disk.unreadTimeout");
    const QString counted = L::format(QStringLiteral("disk.unread %lld"), unread.count);
    QStringList why;
    for (const QString& reason : unread.reasons)
        why << screenKeyed("skip.", reason);
    if (why.isEmpty())
        return counted;
    return L::format(QStringLiteral("disk.unreadWhy"), counted, why.join(QStringLiteral(", ")));
}

// Takes the same branches as unreadText with shorter texts, so a reason given special wording in
// one needs it in the other.
QString unreadBrief(const DiskStore::Unread& unread) {
    if (unread.reasons == std::vector<QString>{QStringLiteral("timeout")})
        return screenText("disk.unreadBriefTimeout");
    const QString counted = L::format(QStringLiteral("disk.unreadBrief %lld"), unread.count);
    QStringList why;
    for (const QString& reason : unread.reasons)
        why << screenKeyed("skip.", reason);
    if (why.isEmpty())
        return counted;
    return L::format(QStringLiteral("disk.unreadBriefWhy"), counted,
                     why.join(QStringLiteral(", ")));
}

QString moveSizeText(const DiskStore& store) {
    QString text = ui::SizeText::format(store.checkedBytes());
    if (store.checkedHasUnknown())
        text += u'+';
    return text;
}

// A failed move returns its one line at once; otherwise the parts are gathered in a fixed order
// and joined with dots.
QString doneLine(const DiskStore& store, const QString& home) {
    if (store.trashPhase() == DiskStore::TrashPhase::failed)
        return screenText("disk.trashFailed");
    QStringList parts;
    const QString moved = QLocale().toString(store.trashedCount());
    parts << (store.trashStopped() ? L::format(QStringLiteral("disk.stopped"), moved)
                                   : L::format(QStringLiteral("disk.moved"), moved));
    if (store.trashedBytes() > 0)
        parts << ui::SizeText::format(store.trashedBytes());
    // Skipped items are counted per reason, so three with the same reason give one part with the
    // number 3. The parts follow the byte order of the keys, not the order of skipping.
    std::map<QByteArray, std::pair<QString, int>> byReason;
    QStringList gone;
    for (const auto& s : store.trashSkipped()) {
        // Vanished paths are listed by path, so they stay out of the counts per reason.
        if (s.reason == QLatin1String(DiskStore::goneReason)) {
            gone << abbreviate(s.path, home);
            continue;
        }
        // Normalizing makes composed and decomposed spellings of a reason share one slot; the text
        // looked up is the spelling seen last.
        auto& slot = byReason[s.reason.normalized(QString::NormalizationForm_C).toUtf8()];
        slot.first = s.reason;
        ++slot.second;
    }
    for (const auto& [key, value] : byReason)
        parts << L::format(QStringLiteral("skip.line"), screenKeyed("skip.", value.first),
                           QLocale().toString(value.second));
    // A path that was gone before the move is named: the user ticked it, it is not there.
    if (!gone.isEmpty())
        parts << L::format(QStringLiteral("disk.gone"), gone.join(QStringLiteral(", ")));
    if (store.trashStopped() && !store.trashUnmoved().empty()) {
        QStringList names;
        // Without a slash lastIndexOf gives -1, so the cut starts at 0 and keeps the whole string.
        for (const QString& p : store.trashUnmoved())
            names << p.mid(p.lastIndexOf(u'/') + 1);
        parts << L::format(QStringLiteral("disk.notMoved"), names.join(QStringLiteral(", ")));
    }
    return parts.join(resultDot);
}

// Scan progress replaces the volume's free space only while browsing; with neither to show there
// is no line.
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
    // The added slash keeps siblings apart: with home "/home/u", "/home/u/a" becomes "~/a" but
    // "/home/u2" stays whole. An empty home would otherwise match every absolute path.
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
    // Formatted once, so the total and the confirm button show the same size.
    const QString size = moveSizeText(store);
    c.totalText = size;
    c.confirmTitle = L::format(QStringLiteral("disk.moveSize"), size);
    c.cancelTitle = screenText("uninstall.cancel");
    c.moreFormat = screenText("uninstall.more");
    c.tone = ui::ConfirmDialogContent::Tone::danger;
    return c;
}

std::optional<QString> lastOpened(const DiskStore::Node& node, const QDateTime& now) {
    if (!node.lastAccess)
        return std::nullopt;
    // Positive for an access before now: one 90 seconds ago gives 90.
    const double seconds = static_cast<double>(node.lastAccess->secsTo(now));
    return L::format(QStringLiteral("disk.lastOpened"), StaleCopy::ago(seconds));
}

QString rowTitle(const DiskStore::OverviewRow& row) {
    const QString key = QStringLiteral("disk.row.") + row.key;
    // A translated title wins; a key without one falls back to the row's own name.
    return L::has(key) ? L::text(key) : row.name;
}

QString symbolFor(const QString& key) {
    static const std::map<QString, QString> symbols{
        {QStringLiteral("home"), "house"_sym},
        {QStringLiteral("user_library"), "books.vertical"_sym},
        {QStringLiteral("system_library"), "books.vertical"_sym},
        {QStringLiteral("applications"), "square.grid.2x2"_sym},
        {QStringLiteral("ios_backups"), "iphone"_sym},
        {QStringLiteral("old_downloads"), "arrow.down.circle"_sym},
        {QStringLiteral("system_logs"), "doc.text"_sym},
        {QStringLiteral("xcode_derived_data"), "hammer"_sym},
        {QStringLiteral("xcode_archives"), "hammer"_sym},
        {QStringLiteral("xcode_simulators"), "hammer"_sym},
        {QStringLiteral("docker_data"), "shippingbox"_sym},
        {QStringLiteral("orbstack_data"), "shippingbox"_sym},
    };
    auto it = symbols.find(key);
    return it == symbols.end() ? "folder"_sym : it->second;
}

}  // namespace tovra::kit::DiskScreenText
