/*
 * Samples memory, uptime, disk space and running programs for a check, and reads the fixed facts
 * of the machine card. The functions that take a root or a proc folder do the work, and the
 * `current` ones call them with the real paths. Each source is read on its own, so one that is
 * missing leaves its field unset or at a fallback and does not stop the rest.
 */
#include "app/kit/features/optimize/OptimizeSamplers.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <map>

#include "platform/MemoryUse.h"

namespace tovra::kit {

namespace {

// None means that opening or reading failed; an empty file gives an empty string, which the
// callers have to handle themselves.
std::optional<QString> optimizeSamplerRead(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Kernel files report a size of 0 or 4096; read to the end, with a bound.
    const QByteArray bytes = file.read(1 << 20);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

// Caps the count at the largest qint64, since a plain cast of anything above it would come out
// negative.
qint64 optimizeBytes(std::uint64_t n) {
    return static_cast<qint64>(std::min<std::uint64_t>(n, std::numeric_limits<qint64>::max()));
}

// Gives 0 when sysconf cannot tell, which it reports as -1. Both factors are widened before the
// product, so it does not overflow where long has 32 bits.
qint64 optimizePhysicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? qint64(pages) * qint64(size) : 0;
}

// Also drops the newline that ends a sysfs value and folds inner runs of blanks into one space.
std::optional<QString> optimizeNonEmpty(QString text) {
    text = text.simplified();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Board makers leave these in fields they did not fill.
bool optimizeDmiPlaceholder(const QString& value) {
    static const QStringList words = {QStringLiteral("To Be Filled By O.E.M."),
                                      QStringLiteral("Default string"),
                                      QStringLiteral("System Product Name"),
                                      QStringLiteral("System manufacturer"),
                                      QStringLiteral("Not Specified"),
                                      QStringLiteral("None"),
                                      QStringLiteral("O.E.M.")};
    // Compares the whole value, so "default string" is dropped but a real name that merely
    // contains "None" is kept.
    return words.contains(value, Qt::CaseInsensitive);
}

std::optional<QString> optimizeDmiField(const QString& root, const char* name) {
    const auto text = optimizeSamplerRead(root + QStringLiteral("/sys/class/dmi/id/") + name);
    if (!text)
        return std::nullopt;
    // Trimming has to come before the placeholder test, because a trailing newline would make the
    // comparison fail.
    auto value = optimizeNonEmpty(*text);
    if (value && optimizeDmiPlaceholder(*value))
        return std::nullopt;
    return value;
}

// One value of os-release: quotes and backslash escapes removed.
std::optional<QString> optimizeOsReleaseValue(const QString& text, const QString& key) {
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // The "=" belongs to the test: without it VERSION would also match a VERSION_ID line. NAME
        // does not match PRETTY_NAME, as the key must start the line.
        if (!line.startsWith(key + QLatin1Char('=')))
            continue;
        QString value = line.mid(key.size() + 1);
        // The length check keeps a lone quote from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        QString out;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] == u'\\' && i + 1 < value.size())
                ++i;
            out += value[i];
        }
        // The first line with the key decides: when its value is blank the answer is none, and
        // later lines are not tried.
        return optimizeNonEmpty(out);
    }
    return std::nullopt;
}

}  // namespace

OptimizeStore::SystemInfo OptimizeSamplers::systemInfo(const QString& procRoot,
                                                       qint64 physicalMemory,
                                                       const VolumeFacts& volume) {
    OptimizeStore::SystemInfo info;
    // The reading the status tool, and with it Health and the menu bar, makes too.
    if (const auto memory = platform::readMemoryUse(procRoot.toStdString())) {
        info.memoryTotal = optimizeBytes(memory->total);
        info.memoryUsed = optimizeBytes(memory->used());
    } else {
        info.memoryTotal = physicalMemory;
    }
    if (const auto uptime = optimizeSamplerRead(procRoot + QStringLiteral("/uptime"))) {
        bool ok = false;
        // The first field is the seconds since boot, the second the idle time: "350.25 1200.10"
        // gives 350.25.
        const double seconds = uptime->section(QLatin1Char(' '), 0, 0).toDouble(&ok);
        if (ok && seconds >= 0)
            info.uptime = seconds;
    }
    info.disk = volume.spaceNow();
    return info;
}

std::optional<OptimizeStore::SystemInfo> OptimizeSamplers::currentSystemInfo() {
    return systemInfo(QStringLiteral("/proc"), optimizePhysicalMemory(), VolumeFacts{});
}

std::set<std::string> OptimizeSamplers::runningApps(const QString& procRoot, uid_t uid) {
    // The executables the engine's vacuum task waits for, by the app they belong to.
    static const std::map<QString, std::string> programs = {
        {QStringLiteral("thunderbird"), "org.mozilla.Thunderbird"},
        {QStringLiteral("thunderbird-bin"), "org.mozilla.Thunderbird"},
        {QStringLiteral("firefox"), "org.mozilla.firefox"},
        {QStringLiteral("firefox-esr"), "org.mozilla.firefox"},
        {QStringLiteral("firefox-bin"), "org.mozilla.firefox"},
        {QStringLiteral("chromium"), "org.chromium.Chromium"},
        {QStringLiteral("chromium-browser"), "org.chromium.Chromium"},
        {QStringLiteral("chrome"), "com.google.Chrome"},
        {QStringLiteral("google-chrome"), "com.google.Chrome"},
        {QStringLiteral("brave"), "com.brave.Browser"},
        {QStringLiteral("brave-browser"), "com.brave.Browser"}};
    std::set<std::string> out;
    const QDir proc(procRoot);
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Process folders are the ones named by a number; the others, such as "sys" or "net", are
        // passed over.
        if (pid.isEmpty() || !pid.front().isDigit())
            continue;
        const QString dir = proc.filePath(pid);
        struct stat st {};
        // The owner of the folder tells whose process it is. A process that ended since the
        // listing fails here and is skipped.
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != uid)
            continue;
        // A name can be chosen by anyone; the executable the kernel started cannot.
        const QString exe = QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget();
        if (exe.isEmpty())
            continue;
        QString name = QFileInfo(exe).fileName();
        name.remove(QStringLiteral(" (deleted)"));
        // Several executables share an identifier, and a browser runs many processes; the set
        // keeps one of each.
        if (const auto it = programs.find(name); it != programs.end())
            out.insert(it->second);
    }
    return out;
}

std::set<std::string> OptimizeSamplers::currentRunningApps() {
    return runningApps(QStringLiteral("/proc"), ::getuid());
}

// An empty `root` gives paths that start at "/", which is how current() reads the real machine.
MachineFacts MachineFacts::read(const QString& root) {
    MachineFacts facts;
    const auto vendor = optimizeDmiField(root, "sys_vendor");
    // Without a product name the model stays none, even when the vendor is known. Only the
    // vendor's first word is compared, so "LENOVO" and "20XW" give "LENOVO 20XW".
    const auto product = optimizeDmiField(root, "product_name");
    // "Dell Inc." and "Dell XPS 13" make "Dell XPS 13", not the maker twice.
    if (product)
        facts.model = vendor && !product->startsWith(vendor->section(QLatin1Char(' '), 0, 0),
                                                     Qt::CaseInsensitive)
                          ? *vendor + QLatin1Char(' ') + *product
                          : *product;
    if (const auto cpuinfo = optimizeSamplerRead(root + QStringLiteral("/proc/cpuinfo"))) {
        static const QRegularExpression model(QStringLiteral("^model name\\s*:\\s*(.+)$"),
                                              QRegularExpression::MultilineOption);
        // The file repeats this line for each logical processor, and match() stops at the first.
        if (const auto m = model.match(*cpuinfo); m.hasMatch())
            facts.processor = optimizeNonEmpty(m.captured(1));
    }
    if (const auto memory = platform::readMemoryUse((root + QStringLiteral("/proc")).toStdString()))
        facts.memory = optimizeBytes(memory->total);
    auto release = optimizeSamplerRead(root + QStringLiteral("/etc/os-release"));
    // Tried only when the first file cannot be read, not when it lacks the keys looked up below.
    if (!release)
        release = optimizeSamplerRead(root + QStringLiteral("/usr/lib/os-release"));
    if (release) {
        facts.systemVersion = optimizeOsReleaseValue(*release, QStringLiteral("PRETTY_NAME"));
        if (!facts.systemVersion) {
            const auto name = optimizeOsReleaseValue(*release, QStringLiteral("NAME"));
            const auto version = optimizeOsReleaseValue(*release, QStringLiteral("VERSION"));
            // VERSION alone says nothing without a name, so it is not used by itself.
            if (name)
                facts.systemVersion = version ? *name + QLatin1Char(' ') + *version : *name;
        }
    }
    return facts;
}

const MachineFacts& MachineFacts::current() {
    // The first call reads the files and later calls return the same object; initialising a local
    // static is thread-safe.
    static const MachineFacts facts = read(QString());
    return facts;
}

}  // namespace tovra::kit
