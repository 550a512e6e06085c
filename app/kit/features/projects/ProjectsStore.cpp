/*
 * Holds the build folders found by a "purge" dry run and the list of folders to scan. scan()
 * resets the state and starts the run, consume() turns its events into rows, and the closing
 * callback picks the phase the screen ends in. Projects, visible projects and the selection are
 * worked out from those rows on each read, with the skips and the search applied on top. Changes
 * are recorded through set() or touch() and then announced with notify(). The scan folder list is
 * loaded at construction and written back after an entry is added or removed.
 */
#include "app/kit/features/projects/ProjectsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStringDecoder>
#include <algorithm>
#include <map>

#include "app/kit/engine/EnginePaths.h"
#include "app/kit/engine/EnginePlan.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/engine/PathText.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "base/EngineLists.h"

namespace tovra::kit {

namespace {

// The scan and the run over the chosen rows use separate plan names, so the two plans do not share
// a file name.
constexpr const char* kPurgePlan = "purge.json";
constexpr const char* kPurgeSelectedPlan = "purge-selected.json";

QString projQs(const std::string& s) {
    return QString::fromStdString(s);
}

// The folder that holds `path`, as a file-system path ("/" for a top-level entry).
QString projParentOf(QString path) {
    // Trailing slashes go first, so "/a/b//" has the parent "/a" and not "/a/b". The size test
    // keeps "/" itself from being emptied.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    // For "/a" the slash is at 0 and left(0) would be empty, so the root is returned by name.
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Strips spaces and tabs from both ends, and with unicodeSpaces also other space separators such
// as the no-break space. Text that is all blank ends with b equal to e and gives an empty string.
QString projTrimSpacesAndTabs(const QString& s, bool unicodeSpaces) {
    auto blank = [&](QChar c) {
        return c == u'\t' || c == u' ' || (unicodeSpaces && c.category() == QChar::Separator_Space);
    };
    qsizetype b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Covers line feed to carriage return, next line, and the line and paragraph separators. A CR LF
// pair counts as two breaks, and the empty line between them is dropped by the reader.
bool projIsLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// What a list line could not hold: control characters (which the engine refuses) and the line
// and paragraph separators the reader splits at.
bool projHasControlCharacter(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.unicode() == 0x2028 ||
               c.unicode() == 0x2029;
    });
}

QString projExpand(const QString& entry, const QString& home) {
    if (entry == QLatin1String("~"))
        return home;
    if (entry.startsWith(QLatin1String("~/")))
        return home + entry.mid(1);
    return entry;
}

}  // namespace

// ---- projects -------------------------------------------------------------------------------

QString ProjectsStore::nameOf(const QString& key) {
    // "~/dev/app" is named "app"; "/" has no pieces, so the key itself is the name.
    const QStringList pieces = key.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? key : pieces.last();
}

// When sizeKnown() is false this sum leaves something out, so callers should check that before
// showing it as the project's size.
qint64 ProjectsStore::Project::bytes() const {
    qint64 sum = 0;
    for (const Artifact& a : artifacts)
        if (a.sizeKnown)
            sum += a.bytes;
    return sum;
}

bool ProjectsStore::Project::sizeKnown() const {
    return std::all_of(artifacts.begin(), artifacts.end(),
                       [](const Artifact& a) { return a.sizeKnown; });
}

bool ProjectsStore::Project::recent() const {
    return std::any_of(artifacts.begin(), artifacts.end(),
                       [](const Artifact& a) { return a.recent; });
}

// Members are initialised in the order the class declares them, so scanFoldersFile_ reads home
// before home_ moves it away. Declaring home_ first would build the default path from a moved-from
// string.
ProjectsStore::ProjectsStore(EngineRunning& engine, QString plansDirectory,
                             std::optional<QString> scanFoldersFile, QString home,
                             const Clock& clock, QSettings& defaults, QObject* parent)
    : QObject(parent),
      PlanListStore(engine, *this, std::move(plansDirectory), clock, QStringLiteral("purge"),
                    QLatin1String(kPurgeSelectedPlan)),
      scanFoldersFile_(scanFoldersFile ? *scanFoldersFile : ProjectsStore::scanFoldersFile(home)),
      home_(std::move(home)),
      defaults_(defaults),
      includeEmpty_(defaults.value(QLatin1String(includeEmptyKey), false).toBool()) {
    loadScanFolders();
    takeChanges();  // nobody listens yet
}

ProjectsStore::~ProjectsStore() = default;

// ---- screen-written fields ------------------------------------------------------------------

void ProjectsStore::setSearch(QString search) {
    set(search_, std::move(search));
    notify();
}

void ProjectsStore::setSkippedProjects(std::set<QString> keys) {
    set(skippedProjects_, std::move(keys));
    notify();
}

void ProjectsStore::setCollapsedProjects(std::set<QString> ids) {
    set(collapsedProjects_, std::move(ids));
    notify();
}

// ---- derived values -------------------------------------------------------------------------

std::vector<ProjectsStore::Project> ProjectsStore::projects() const {
    std::vector<Project> out;
    // Remembers each project's index in out. An index stays valid when push_back moves the
    // vector's storage, where a pointer or reference would not.
    std::map<QString, std::size_t> at;
    for (const Artifact& a : rows_) {
        // For a new key, out.size() is the index of the entry about to be pushed; for a known key,
        // emplace changes nothing and returns the old index. Rows with the keys A, B, A go to 0, 1
        // and 0.
        auto [it, added] = at.emplace(a.project, out.size());
        if (added)
            out.push_back({a.project, {}});
        out[it->second].artifacts.push_back(a);
    }
    for (Project& p : out)
        std::stable_sort(p.artifacts.begin(), p.artifacts.end(),
                         [](const Artifact& a, const Artifact& b) {
                             // Larger artifacts come first, then the label decides. If both are
                             // equal, the stable sort keeps the order in which the rows arrived.
                             if (a.bytes != b.bytes)
                                 return a.bytes > b.bytes;
                             return a.label < b.label;
                         });
    // Equal totals fall back to the key, which is unique per project, so the order does not change
    // from read to read.
    std::stable_sort(out.begin(), out.end(), [](const Project& a, const Project& b) {
        const qint64 x = a.bytes(), y = b.bytes();
        if (x != y)
            return x > y;
        return a.path < b.path;
    });
    return out;
}

// A match on the project key keeps all its artifacts; otherwise only those whose label matches
// stay. For "~/dev/shop" with node_modules and dist, "shop" shows both and "node" shows only
// node_modules. Case is ignored.
std::vector<ProjectsStore::Project> ProjectsStore::visibleProjects() const {
    const QString query = projTrimSpacesAndTabs(search_, false).toLower();
    std::vector<Project> out;
    for (Project& p : projects()) {
        if (skippedProjects_.count(p.path))
            continue;
        if (query.isEmpty() || p.path.toLower().contains(query)) {
            out.push_back(std::move(p));
            // p has just been moved from, so the label filter below must not run on it.
            continue;
        }
        std::erase_if(p.artifacts,
                      [&](const Artifact& a) { return !a.label.toLower().contains(query); });
        if (!p.artifacts.empty())
            out.push_back(std::move(p));
    }
    return out;
}

// The search plays no part here, so a ticked artifact that is filtered out of view is still
// chosen. Skipped projects are left out while their ticks stay in selected_, so unskipping brings
// them back. chosenRows() returns this same list.
std::vector<ProjectsStore::Artifact> ProjectsStore::selectedArtifacts() const {
    std::vector<Artifact> out;
    for (const Artifact& a : rows_)
        if (selected_.count(a.path) && !skippedProjects_.count(a.project))
            out.push_back(a);
    return out;
}

int ProjectsStore::selectedProjectCount() const {
    std::set<QString> keys;
    for (const Artifact& a : selectedArtifacts())
        keys.insert(a.project);
    return static_cast<int>(keys.size());
}

// ---- selection and skips --------------------------------------------------------------------

void ProjectsStore::toggleProject(const QString& key) {
    // Collected from all rows, so artifacts of the project that the search is hiding are toggled
    // too.
    std::vector<QString> paths;
    for (const Artifact& a : rows_)
        if (a.project == key)
            paths.push_back(a.path);
    toggleEvery(paths);
}

void ProjectsStore::skipProject(const QString& key) {
    // insert reports whether the key was new; skipping the same project again records no change.
    if (skippedProjects_.insert(key).second)
        touch();
    notify();
}

void ProjectsStore::unskipAll() {
    set(skippedProjects_, std::set<QString>{});
    notify();
}

void ProjectsStore::setIncludeEmpty(bool on) {
    // Without this return, setting the same value again would start another scan from the results.
    if (on == includeEmpty_)
        return;
    set(includeEmpty_, on);
    defaults_.setValue(QLatin1String(includeEmptyKey), on);
    defaults_.sync();
    // The results on screen were found with the old setting, so they are replaced by a new scan.
    // In any other phase the new value waits for the next scan.
    if (phase_.kind == Phase::results)
        scan();
    notify();
}

// ---- dry run and hand-off -------------------------------------------------------------------

void ProjectsStore::reset() {
    // Skips last only until the next reset, while the search text, the collapsed projects and the
    // include-empty setting carry over.
    PlanListStore::reset();
    set(skippedProjects_, std::set<QString>{});
}

void ProjectsStore::consume(const EngineEvent& event) {
    if (takeProgress(event))
        return;
    const auto* item = event.get<EngineEvent::Item>();
    // Only final items of the projects section that have a path become rows; the path is the key
    // for the row and its selection.
    if (!item || item->section != "projects" || !item->path || item->provisional)
        return;
    Artifact a;
    a.itemId = projQs(item->id);
    a.path = pathFromBytes(*item->path);
    a.label = projQs(item->label);
    a.bytes = item->bytes.value_or(0);
    a.sizeKnown = item->sizeKnown;
    // Without a project from the engine, the parent folder stands in: with the home "/h",
    // "/h/dev/app/dist" gets the key "~/dev/app".
    a.project = item->project && !item->project->empty()
                    ? projQs(*item->project)
                    : abbreviateHomePath(projParentOf(a.path), home_);
    // Missing facts lean towards caution: the age is unknown and the artifact counts as recent,
    // which gives its row the warning look.
    a.ageLabel = item->ageLabel ? projQs(*item->ageLabel) : QStringLiteral("unknown");
    a.recent = item->recent.value_or(true);
    a.cloud = item->cloud.value_or(false);
    a.tovraCommand = item->tovraCommand.value_or(false);
    a.selectedByDefault = item->selectedByDefault;
    a.review = item->risk == "review";
    addRow(std::move(a), item->selectedByDefault && item->selectable);
}

void ProjectsStore::scan() {
    // A second scan while one is running, or during a delete, would reset the state that run is
    // still working on.
    if (isBusy())
        return;
    reset();
    set(phase_, Phase::of(Phase::scanning));
    startDryRun(
        QStringLiteral("purge"), QLatin1String(kPurgePlan),
        includeEmpty_ ? QStringList{QStringLiteral("--include-empty")} : QStringList{},
        [this](const std::optional<EngineError>& error, bool stopped, std::optional<QString> plan) {
            // The word "scan" is what lets the failure card tell this apart from a failed delete.
            if (error) {
                set(phase_, Phase::failedWith(QStringLiteral("scan")));
                return;
            }
            set(currentPath_, std::optional<QString>());
            // A run stopped before it found anything returns to the intro. One stopped with rows
            // in hand goes on to the results and shows what it has.
            if (stopped && rows_.empty()) {
                set(phase_, Phase::of(Phase::idle));
                return;
            }
            planURL_ = std::move(plan);
            set(scannedAt_, std::optional<QDateTime>(clock_.now()));
            set(phase_, Phase::of(Phase::results));
        });
    notify();
}

// ---- age text -------------------------------------------------------------------------------

QString ProjectsStore::ageText(const QString& label, bool recent) {
    // Handles "unknown", labels starting with "<", and a number with a unit: "12d" splits into 12
    // and "d", "3mo" into 3 and "mo". Anything else is returned as it came. The recent flag only
    // changes the wording for "<1d" and for days.
    if (label == QLatin1String("unknown"))
        return L::text(QStringLiteral("projects.ageUnknown"));
    if (label == QLatin1String("<1d"))
        return L::text(recent ? QStringLiteral("projects.activeToday")
                              : QStringLiteral("projects.changedToday"));
    if (label.startsWith(u'<'))
        return L::text(QStringLiteral("projects.activeThisWeek"));
    qsizetype digits = 0;
    while (digits < label.size() && label[digits].isDigit())
        ++digits;
    const QString run = label.left(digits);
    // isDigit() also accepts decimal digits of other scripts, so the run is checked for plain 0 to
    // 9 before it is converted.
    const bool ascii =
        std::all_of(run.begin(), run.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool ok = false;
    const qlonglong n = ascii ? run.toLongLong(&ok, 10) : 0;
    // ok is also false when the number overflows, and the label is then shown as written.
    if (digits == 0 || !ok)
        return label;
    const QString unit = label.mid(digits);
    if (unit == QLatin1String("d"))
        return L::format(recent ? QStringLiteral("projects.activeDays %lld")
                                : QStringLiteral("projects.changedDays %lld"),
                         n);
    if (unit == QLatin1String("mo"))
        return L::format(QStringLiteral("projects.changedMonths %lld"), n);
    if (unit == QLatin1String("y"))
        return L::format(QStringLiteral("projects.changedYears %lld"), n);
    return label;
}

// ---- scan folders ---------------------------------------------------------------------------

QStringList ProjectsStore::defaultScanFolders() {
    QStringList out;
    // A string_view need not end in a null character, so its length is passed along.
    for (std::string_view d : base::engine_lists::purgeDefaults)
        out << QString::fromUtf8(d.data(), static_cast<qsizetype>(d.size()));
    return out;
}

QString ProjectsStore::scanFoldersFile(const QString& home) {
    return EnginePaths::purgePaths(home);
}

// The defaults apply only while the user's list is empty; a single entry of the user's replaces
// them all.
QStringList ProjectsStore::effectiveScanFolders() const {
    return scanFolders_.isEmpty() ? defaultScanFolders() : scanFolders_;
}

std::set<QString> ProjectsStore::missingScanFolders() const {
    // The folders a scan would look in and cannot: the same test as existingScanFolders(), so
    // a file where a folder should be is missing too.
    std::set<QString> out;
    for (const QString& entry : effectiveScanFolders())
        if (!QFileInfo(projExpand(entry, home_)).isDir())
            out.insert(entry);
    return out;
}

// Entries are expanded only for the test and returned as written, in order and with duplicates. A
// relative entry is tested against the process's current directory.
QStringList ProjectsStore::existingScanFolders() const {
    QStringList out;
    for (const QString& entry : effectiveScanFolders())
        if (QFileInfo(projExpand(entry, home_)).isDir())
            out << entry;
    return out;
}

// A file that is absent, unreadable or not valid UTF-8 gives an empty list, which puts the default
// folders in force.
void ProjectsStore::loadScanFolders() {
    QStringList entries;
    QFile file(scanFoldersFile_);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() returns a lazy result and the work happens on conversion to QString. With auto
        // here, hasError() would be asked before anything was decoded.
        const QString text = utf8.decode(bytes);
        if (!utf8.hasError()) {
            QString line;
            auto take = [&] {
                // Blank lines and lines starting with "#" are dropped after trimming, so an
                // indented "#" line is dropped too.
                const QString entry = projTrimSpacesAndTabs(line, true);
                if (!entry.isEmpty() && !entry.startsWith(u'#'))
                    entries << entry;
                line.clear();
            };
            for (QChar c : text) {
                if (projIsLineBreak(c))
                    take();
                else
                    line += c;
            }
            // Takes the last line when the file does not end in a line break.
            take();
        }
    }
    set(scanFolders_, std::move(entries));
    notify();
}

bool ProjectsStore::addScanFolder(const QString& path) {
    if (projHasControlCharacter(path)) {
        set(refusedFolder_, std::optional<QString>(path));
        notify();
        return false;
    }
    // cleanPath removes doubled and trailing slashes, so with the home "/h", "/h/dev/" is stored
    // as "~/dev".
    const QString entry = abbreviateHomePath(QDir::cleanPath(path), home_);
    // The list may hold the full path as someone wrote it, so both forms are checked. A folder
    // already listed counts as success, and nothing is written.
    if (scanFolders_.contains(entry) || scanFolders_.contains(path))
        return true;
    set(refusedFolder_, std::optional<QString>());
    scanFolders_.append(entry);
    // The list was changed in place rather than through set(), so the change has to be marked by
    // hand.
    touch();
    saveScanFolders();
    notify();
    return true;
}

void ProjectsStore::removeScanFolder(const QString& entry) {
    // Removes every duplicate of the entry, which must be given exactly as listed: "/h/dev" does
    // not remove "~/dev".
    scanFolders_.removeAll(entry);
    touch();
    set(refusedFolder_, std::optional<QString>());
    saveScanFolders();
    notify();
}

void ProjectsStore::saveScanFolders() {
    // The file is rebuilt from the fixed header and the entries in memory, one to a line, so an
    // empty list leaves just the header.
    QByteArray text(base::engine_lists::purgeHeader.data(),
                    static_cast<qsizetype>(base::engine_lists::purgeHeader.size()));
    for (const QString& entry : scanFolders_)
        text += entry.toUtf8() + '\n';
    // QSaveFile does not create missing folders, so the directory has to exist before it opens.
    QDir().mkpath(QFileInfo(scanFoldersFile_).absolutePath());
    // Written whole into a new file that takes the old one's place, so a reader (the engine)
    // never sees half a list. A failure leaves the old file and keeps the list in memory.
    QSaveFile out(scanFoldersFile_);
    // commit() runs only after every byte was accepted; without it, QSaveFile discards its
    // temporary file when it is destroyed.
    if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size())
        out.commit();
}

}  // namespace tovra::kit
