/*
 * Turns the engine's answers into the lists, counts and totals of the history screen. Loads,
 * searches and details all go through request(), which calls the source on another thread and runs
 * a callback on the application's thread to update the state. Load and search callbacks carry a
 * generation number and do nothing once a newer one exists, while details are filed under the
 * session's id. The revision counters are raised before changed() is emitted, so a slot that
 * compares them sees the new numbers. Filtering, grouping and export are computed from sessions_
 * on each call.
 */
#include "app/kit/features/history/HistoryStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>

#include "app/kit/shared/DetachedWork.h"
#include "app/kit/shared/EventWait.h"

namespace tovra::kit {

namespace {

QString historyQString(const std::string& s) {
    return QString::fromStdString(s);
}

// Stores the value only if it differs and tells whether it did, so callers can raise a revision or
// emit changed() for real changes alone. Both arguments must have exactly the same type, which is
// why callers wrap a set in std::optional first.
template <typename T>
bool assignField(T& field, T value) {
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

// Spaces and tabs around the text; line breaks stay, as typed.
QString trimmedQuery(const QString& text) {
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    // The two ends close in on each other, so text made only of blanks ends with from equal to to
    // and gives an empty string. "  a b " gives "a b": blanks inside the text stay.
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

}  // namespace

// Earlier than any real run, so runs without a time land in one group that sorts last when the
// newest day comes first.
QDateTime HistoryStore::distantPast() {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

HistoryStore::HistoryStore(std::shared_ptr<HistorySource> source, int searchDelayMs, QTimeZone zone,
                           QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      searchDelayMs_(searchDelayMs),
      zone_(std::move(zone)) {
    searchTimer_.setSingleShot(true);
    connect(&searchTimer_, &QTimer::timeout, this, [this] {
        // Taken when the timer fires, not when the key was pressed: each new text has raised the
        // number and restarted the timer, so here it belongs to the text now in search_.
        const std::uint64_t generation = searchGeneration_;
        const QString query = trimmedQuery(search_);
        request<EngineCommand::Result>(
            [query](HistorySource& s) { return s.search(query); },
            [this, generation](EngineCommand::Result result) {
                if (generation != searchGeneration_)
                    return;
                // Stays empty when the engine fails or its answer can't be decoded. An empty set
                // hides every run, while no set at all means that no search applies.
                std::set<std::string> found;
                if (result) {
                    const QByteArray& bytes = result.value();
                    if (auto doc = HistorySearch::decode(
                            std::string_view(bytes.constData(), std::size_t(bytes.size()))))
                        found.insert(doc->runs.begin(), doc->runs.end());
                }
                bool c = assignField(matches_, std::optional(std::move(found)));
                if (c)
                    ++visibilityRevision_;
                // With |= the assignment runs even when c is already true; a short-circuiting ||
                // would leave searching_ on whenever the matches changed.
                c |= assignField(searching_, false);
                if (c)
                    emit changed();
            });
    });
}

HistoryStore::~HistoryStore() = default;

// Call this on the thread the store lives on, since inFlight_ is a plain counter. The worker gets
// its own share of the source and never touches the store. Callbacks may capture a bare this,
// because done is called only after the QPointer shows that the store still exists.
template <typename R>
void HistoryStore::request(std::function<R(HistorySource&)> ask, std::function<void(R)> done) {
    ++inFlight_;
    QPointer<HistoryStore> self(this);
    DetachedWork::start([self, source = source_, ask = std::move(ask), done = std::move(done)] {
        // Held by shared_ptr so that the posted lambda copies a pointer rather than the result,
        // and can still move the result out although its own captures are const.
        auto result = std::make_shared<R>(ask(*source));
        // Posted to the application: the store may be gone by the time it runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result, done] {
                if (!self)
                    return;
                // Lowered before done runs. If done starts another request, as loaded() may, the
                // count is up again before control returns to the event loop, so waitUntilIdle()
                // doesn't stop between the two.
                --self->inFlight_;
                done(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

void HistoryStore::setFilter(const std::string& command) {
    if (assignField(filter_, command)) {
        ++visibilityRevision_;
        emit changed();
    }
}

void HistoryStore::setSearch(const QString& text) {
    if (text == search_)
        return;
    search_ = text;
    emit changed();
    scheduleSearch();
}

// With a delay of 300 ms, "ab" typed at 0 ms and "abc" at 200 ms lead to one search, for "abc", at
// 500 ms. Until its answer arrives the previous matches stay in force.
void HistoryStore::scheduleSearch() {
    ++searchGeneration_;  // whatever was on its way is now out of date
    searchTimer_.stop();
    // Blank text lifts the search at once, without asking the engine. The generation was raised
    // above, so an answer still under way can't bring old matches back.
    if (trimmedQuery(search_).isEmpty()) {
        bool c = assignField(matches_, std::optional<std::set<std::string>>());
        if (c)
            ++visibilityRevision_;
        c |= assignField(searching_, false);
        if (c)
            emit changed();
        return;
    }
    if (assignField(searching_, true))
        emit changed();
    searchTimer_.start(searchDelayMs_);
}

void HistoryStore::load() {
    const std::uint64_t generation = ++loadGeneration_;
    // A reload of a loaded list keeps its phase, so the runs stay on show while the new report is
    // fetched.
    if (phase_ == Phase::idle || phase_ == Phase::failed) {
        phase_ = Phase::loading;
        emit changed();
    }
    request<EngineCommand::Result>(
        [](HistorySource& s) { return s.report(limit); },
        [this, generation](EngineCommand::Result r) { loaded(generation, std::move(r)); });
}

void HistoryStore::loaded(std::uint64_t generation, EngineCommand::Result result) {
    if (generation != loadGeneration_)
        return;  // replaced by a later load
    std::optional<HistoryReport> report;
    if (result) {
        const QByteArray& bytes = result.value();
        if (auto doc = HistoryReport::decode(
                std::string_view(bytes.constData(), std::size_t(bytes.size()))))
            report = std::move(doc.value());
    }
    if (!report) {
        // A failed refresh keeps the earlier runs and report; the failed phase appears only when
        // no load has succeeded yet.
        if (phase_ != Phase::loaded && assignField(phase_, Phase::failed))
            emit changed();
        return;
    }
    // Replaced even when the runs turn out the same. These are the engine's bytes as received, so
    // dry runs are still in them although sessions_ drops them.
    reportData_ = std::move(result.value());
    unreadableLines_ = report->unreadableLines.value_or(0);
    std::vector<HistorySession> kept;
    for (HistorySession& s : report->sessions)
        if (!s.isDryRun())
            kept.push_back(std::move(s));
    // A refresh that found the same runs leaves the list as it is.
    if (kept != sessions_ || phase_ != Phase::loaded) {
        sessions_ = std::move(kept);
        ++sessionsRevision_;
        ++visibilityRevision_;
        ++detailsRevision_;
    }
    // Set only after the comparison above, which needs the old phase: a first report without runs
    // equals the empty sessions_, and only the phase change makes the revisions move.
    phase_ = Phase::loaded;
    if (expanded_ && !session(*expanded_))
        expanded_.reset();
    // An interrupted run may have been finished by a later pass: its entries are read again.
    for (const HistorySession& s : sessions_)
        if (s.status == HistorySession::Status::interrupted && details_.erase(s.id()))
            ++detailsRevision_;
    emit changed();
    // The open run has no details here if it was interrupted and its entry was just erased.
    // session() finds it, because an expanded id missing from the new list was reset above.
    if (expanded_ && details_.count(*expanded_) == 0)
        fetchDetails(*session(*expanded_));
}

void HistoryStore::toggle(const HistorySession& s) {
    const std::string id = s.id();
    ++detailsRevision_;
    if (expanded_ == id) {
        expanded_.reset();
        emit changed();
        return;
    }
    expanded_ = id;
    const auto it = details_.find(id);
    // Entries that are loaded, loading or unavailable are used as they are, so closing and
    // reopening a run doesn't ask the engine again; only a failed one is retried.
    if (it == details_.end() || it->second.kind == Details::Kind::failed)
        fetchDetails(s);
    emit changed();
}

void HistoryStore::fetchDetails(const HistorySession& s) {
    const std::string id = s.id();
    ++detailsRevision_;
    // The engine is asked by run id, so a session without one gets its final state here and no
    // request.
    if (s.runId.empty()) {
        details_[id] = Details{Details::Kind::unavailable, {}};
        emit changed();
        return;
    }
    details_[id] = Details{Details::Kind::loading, {}};
    emit changed();
    // Only copies go to the worker and the callback: a load may replace sessions_ in the meantime,
    // and s often refers into it.
    const QString runId = historyQString(s.runId);
    request<EngineCommand::Result>([runId](HistorySource& src) { return src.run(runId); },
                                   [this, id](EngineCommand::Result result) {
                                       Details d{Details::Kind::failed, {}};
                                       if (result) {
                                           const QByteArray& b = result.value();
                                           if (auto run = HistoryRun::decode(std::string_view(
                                                   b.constData(), std::size_t(b.size()))))
                                               d = {Details::Kind::loaded, std::move(run.value())};
                                       }
                                       if (assignField(details_[id], std::move(d))) {
                                           ++detailsRevision_;
                                           emit changed();
                                       }
                                   });
}

const HistorySession* HistoryStore::session(const std::string& id) const {
    for (const HistorySession& s : sessions_)
        if (s.id() == id)
            return &s;
    return nullptr;
}

// A run must pass both tests. The filter compares the whole command, and the search looks up the
// run id among those the engine returned.
bool HistoryStore::visible(const HistorySession& s) const {
    return (filter_ == allCommands || s.command == filter_) &&
           (!matches_ || matches_->count(s.runId) != 0);
}

qsizetype HistoryStore::visibleCount() const {
    return std::count_if(sessions_.begin(), sessions_.end(),
                         [this](const HistorySession& s) { return visible(s); });
}

// Ignores the search, so a command's count can be higher than the number of its runs on show.
qsizetype HistoryStore::count(const std::string& command) const {
    if (command == allCommands)
        return qsizetype(sessions_.size());
    return std::count_if(sessions_.begin(), sessions_.end(),
                         [&](const HistorySession& s) { return s.command == command; });
}

// With 5 purge, 3 clean and 3 analyze runs the order is purge, analyze, clean.
std::vector<std::string> HistoryStore::commands() const {
    std::map<std::string, qsizetype> counts;
    for (const HistorySession& s : sessions_)
        ++counts[s.command];
    std::vector<std::pair<std::string, qsizetype>> ordered(counts.begin(), counts.end());
    // The map is in name order already; a stable sort by count keeps it among equals.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> out;
    for (auto& [command, n] : ordered)
        out.push_back(command);
    return out;
}

std::vector<HistorySession> HistoryStore::visibleSessions() const {
    std::vector<HistorySession> out;
    for (const HistorySession& s : sessions_)
        if (visible(s))
            out.push_back(s);
    return out;
}

std::int64_t HistoryStore::visibleBytes() const {
    std::int64_t total = 0;
    for (const HistorySession& s : sessions_)
        if (visible(s))
            total += s.freedBytes();
    return total;
}

QDateTime HistoryStore::dayOf(const HistorySession& s) const {
    // The time is moved to zone_ before its date is taken: 23:30 UTC on 3 May is 01:30 on 4 May at
    // UTC+2, and the run belongs to 4 May.
    if (const auto when = s.startDate())
        return QDateTime(when->toTimeZone(zone_).date(), QTime(0, 0), zone_);
    return distantPast();
}

std::vector<HistoryStore::Day> HistoryStore::days() const {
    std::vector<Day> out;
    for (const DayIndexes& day : allDays()) {
        Day shown{day.start, {}};
        for (std::size_t i : day.sessions)
            if (visible(sessions_[i]))
                shown.sessions.push_back(sessions_[i]);
        // A day whose runs are all hidden gets no heading.
        if (!shown.sessions.empty())
            out.push_back(std::move(shown));
    }
    return out;
}

std::vector<HistoryStore::DayIndexes> HistoryStore::allDays() const {
    std::vector<DayIndexes> out;
    std::map<QDateTime, std::size_t> at;
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
        const QDateTime key = dayOf(sessions_[i]);
        // The map holds each day's position in out. Runs on the 4th, 3rd and 4th give the 4th
        // indexes 0 and 2, and the 3rd index 1.
        auto [it, fresh] = at.emplace(key, out.size());
        if (fresh)
            out.push_back(DayIndexes{key, {}});
        out[it->second].sessions.push_back(i);
    }
    // Sorting has to wait until all runs are placed, as it makes the positions in the map stale.
    // Within a day the runs keep the report's order.
    std::stable_sort(out.begin(), out.end(),
                     [](const DayIndexes& a, const DayIndexes& b) { return a.start > b.start; });
    return out;
}

// The apostrophe goes in before the quoting, so it ends up inside the quotes: =A1,B1 becomes
// "'=A1,B1". The other way round, the cell would start with a quote and the formula test would
// miss it.
QString csvCell(const QString& text) {
    QString cell = text;
    if (!cell.isEmpty() &&
        (cell[0] == u'=' || cell[0] == u'+' || cell[0] == u'-' || cell[0] == u'@'))
        cell.prepend(u'\'');
    if (cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\r') || cell.contains(u'\n'))
        return u'"' + QString(cell).replace(u'"', QStringLiteral("\"\"")) + u'"';
    return cell;
}

QString HistoryStore::csv() const {
    static const char* const header =
        "started_at,ended_at,command,source,status,attribution,items,size,bytes,removed,"
        "trashed,skipped,failed,rebuilt,other,failed_tasks,run_id\r\n";
    QString out = QString::fromLatin1(header);
    const auto number = [](std::int64_t n) { return QString::number(n); };
    const auto word = [](std::string_view w) {
        return QString::fromLatin1(w.data(), qsizetype(w.size()));
    };
    for (const HistorySession& s : sessions_) {
        // The order must match the header's 17 names. Size is written twice, as the engine's text
        // and as a byte count, which is 0 when the text can't be read as one.
        const QStringList cells{historyQString(s.startedAt),
                                historyQString(s.endedAt),
                                historyQString(s.command),
                                word(wireWord(s.source)),
                                word(wireWord(s.status)),
                                word(wireWord(s.attribution)),
                                number(s.items),
                                historyQString(s.size),
                                number(HistoryJSON::bytes(s.size).value_or(0)),
                                number(s.actions.removed),
                                number(s.actions.trashed),
                                number(s.actions.skipped),
                                number(s.actions.failed),
                                number(s.actions.rebuilt),
                                number(s.actions.other),
                                number(s.failedTasks),
                                historyQString(s.runId)};
        QStringList line;
        for (const QString& c : cells)
            line << csvCell(c);
        out += line.join(u',') + QStringLiteral("\r\n");
    }
    return out;
}

std::optional<TovraScreen> HistoryStore::screen(const std::string& command) {
    std::string_view c = command;
    constexpr std::string_view dry = "-dry-run";
    // The length test comes first because for "slim", shorter than the suffix, the unsigned
    // subtraction would wrap and substr would throw. "purge-dry-run" loses its last 8 characters
    // and is looked up as "purge".
    if (c.size() >= dry.size() && c.substr(c.size() - dry.size()) == dry)
        c.remove_suffix(dry.size());
    static const std::pair<std::string_view, TovraScreen> table[] = {
        {"clean", TovraScreen::clean},          {"uninstall", TovraScreen::uninstall},
        {"optimize", TovraScreen::optimize},    {"purge", TovraScreen::projects},
        {"installer", TovraScreen::installers}, {"slim", TovraScreen::slim},
        {"privacy", TovraScreen::privacy},      {"battery", TovraScreen::battery},
        {"analyze", TovraScreen::disk},
    };
    for (const auto& [word, screen] : table)
        if (word == c)
            return screen;
    return std::nullopt;
}

bool HistoryStore::waitUntilIdle(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // A waiting search counts too, since it has no request yet. The loop must let events run,
    // because both the timer and the posted results arrive through them.
    while (inFlight_ > 0 || searchTimer_.isActive()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        awaitEvents(20);
    }
    return true;
}

}  // namespace tovra::kit
