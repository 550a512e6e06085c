/*
 * Turns saved settings and file paths into the forms the store works with, and sets the store up.
 * The constructor keeps references to the engine, the settings and the clock, so all three must
 * outlive the store, and it loads both folder lists through readList(). The path helpers are
 * static and touch no store state: canonical() and inLibrary() work on the text alone, while
 * volumeCloneRefusal() asks the file system afresh on each call. Changes reach the views through
 * notify(), which emits only when StoreFields reports some.
 */
#include "app/kit/features/duplicates/DuplicatesStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUuid>
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/features/duplicates/DuplicatesStoreParts.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/EventWait.h"
#include "app/kit/shared/NameOrder.h"
#include "base/AtomicFile.h"
#include "base/Utf8.h"
#include "platform/Reflink.h"

namespace tovra::kit {

using namespace duplicates_store;

namespace {

// The value may come back as a string list, a generic list or a lone string; a missing key or
// another type gives an empty list.
QStringList readList(QSettings& defaults, const char* key) {
    const QVariant v = defaults.value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& e : v.toList()) {
            // One element that is not a string rejects the whole list, so a half-read list is not
            // taken for the saved one.
            if (e.typeId() != QMetaType::QString)
                return {};
            out << e.toString();
        }
        return out;
    }
    // A single string read back from a file of defaults is a one-element list.
    if (v.typeId() == QMetaType::QString && !v.toString().isEmpty())
        return {v.toString()};
    return {};
}

}  // namespace

qint64 DuplicatesStore::sizeFloor(Kind kind) {
    return kind == Kind::files ? 1'000'000 : 50'000;
}

QString DuplicatesStore::rawValue(Kind kind) {
    return kind == Kind::images ? QStringLiteral("images") : QStringLiteral("files");
}

// The inverse of rawValue(); the match is exact, so "Images" gives none.
std::optional<DuplicatesStore::Kind> DuplicatesStore::kindFromRaw(const QString& raw) {
    if (raw == QLatin1String("files"))
        return Kind::files;
    if (raw == QLatin1String("images"))
        return Kind::images;
    return std::nullopt;
}

std::string DuplicatesStore::canonical(const std::string& text) {
    // Most paths are plain ASCII, which has one spelling only. A name that is not UTF-8 has no
    // other spelling either, and decoded it would become the name that holds a real U+FFFD.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; }) ||
        !base::isValidUtf8(text))
        return text;
    // For example, "e" followed by U+0301 becomes the single U+00E9, so both spellings give equal
    // keys.
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}

// Looks at the parent folders only, ignoring case: "/p/Trip.PhotosLibrary/a.jpg" is inside a
// library, "/p/a.lrdata" is not.
bool DuplicatesStore::inLibrary(const std::string& path) {
    static const char* const suffixes[] = {
        ".photoslibrary", ".migratedphotolibrary", ".aplibrary", ".musiclibrary",
        ".tvlibrary",     ".imovielibrary",        ".fcpbundle", ".lrlibrary",
        ".lrdata"};
    QStringList parts = QString::fromStdString(path).split(u'/', Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        parts.removeLast();  // the file's own name is not a library
    for (const QString& part : parts) {
        const QString lower = part.toLower();
        for (const char* s : suffixes)
            if (lower.endsWith(QLatin1String(s)))
                return true;
    }
    return false;
}

std::optional<std::string> DuplicatesStore::volumeCloneRefusal(const std::string& path,
                                                               const std::string& keptPath) {
    struct stat a {
    }, b{};
    // stat() follows symbolic links, so the file systems compared are those of the link targets.
    if (::stat(path.c_str(), &a) != 0 || ::stat(keptPath.c_str(), &b) != 0)
        return std::string("unreadable");
    if (a.st_dev != b.st_dev)
        return std::string("not_same_volume");
    // The folder by its exact bytes: a QString of the path would lose a name that is not UTF-8.
    const std::string dir = std::filesystem::path(keptPath).parent_path().native();
    // A bare file name has an empty parent path, so this open fails and the answer is
    // "unreadable".
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::string("unreadable");
    const bool can = platform::systemReflinks().volumeCanClone(fd);
    ::close(fd);
    if (!can)
        return std::string("no_clones");
    return std::nullopt;
}

DuplicatesStore::DuplicatesStore(EngineRunning& engine, QString plansDirectory, QString home,
                                 QSettings& defaults, const Clock& clock, CloneCheck cloneCheck,
                                 QObject* parent)
    : QObject(parent),
      engine_(engine),
      plansDirectory_(std::move(plansDirectory)),
      home_(std::move(home)),
      defaults_(defaults),
      clock_(clock),
      cloneCheck_(cloneCheck ? std::move(cloneCheck) : CloneCheck(&volumeCloneRefusal)) {
    folders_ = readList(defaults_, kFoldersKey);
    originals_ = readList(defaults_, kOriginalsKey);
}

DuplicatesStore::~DuplicatesStore() = default;

// Call it after the fields are set, since directly connected slots read the store during the emit.
void DuplicatesStore::notify() {
    if (takeChanges())
        emit changed();
}

}  // namespace tovra::kit
