/*
 * Turns a plan, the entries selected for a command, into JSON and back, and decides whether a
 * stored one may still be applied. writePlan encodes and saves it; readPlanForApply goes the other
 * way, through readPlanFile and decodePlan, then compares command, engine version, age and run id.
 * The file's owner and mode are checked on the open descriptor before its content is read. A
 * failed read comes back as an OwnFile problem that planFileRefusal puts into words, while
 * decodePlan throws.
 */
#include "engine/runner/PlanFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "base/JsonText.h"
#include "base/RunId.h"

namespace tovra::engine {
namespace {

// Reads back the 20-character UTC form that planTime writes, such as 2024-05-01T12:00:00Z; text of
// another shape gives nullopt.
std::optional<std::chrono::system_clock::time_point> parsePlanTime(const std::string& text) {
    std::tm tm{};
    char z = 0;
    if (text.size() != 20 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &z) != 7 ||
        z != 'Z')
        return std::nullopt;
    // tm counts years from 1900 and months from 0: 2024-05 becomes 124 and 4.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::time_t t = ::timegm(&tm);
    // timegm reports failure as -1, so the last second before 1970 counts as unreadable too.
    if (t == -1)
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

}  // namespace

std::string planTime(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string encodePlan(const Plan& plan) {
    nlohmann::json selected = nlohmann::json::array();
    for (const PlanEntry& e : plan.selected) {
        nlohmann::json entry = {{"id", e.id}};
        // Left out when empty; decodePlan reads an absent member back as empty, so nothing is
        // lost.
        if (!e.path.empty())
            entry["path"] = e.path;
        if (!e.section.empty())
            entry["section"] = e.section;
        selected.push_back(entry);
    }
    nlohmann::json doc = {{"v", 1},
                          {"command", plan.command},
                          {"run", plan.run},
                          {"createdAt", plan.createdAt},
                          {"engineVersion", plan.engineVersion},
                          {"selected", selected},
                          {"excludedPaths", plan.excludedPaths}};
    // Through the event protocol's writer, so a path that is not UTF-8 keeps its exact twin.
    std::string out;
    base::appendJson(out, nlohmann::ordered_json(doc), base::JsonEscaping::standard);
    return out;
}

Plan decodePlan(std::string_view json) {
    nlohmann::json doc;
    try {
        // Strict: no trailing bytes (a NUL would end the lexer early otherwise).
        if (json.find('\0') != std::string_view::npos)
            throw std::runtime_error("not a plan");
        doc = nlohmann::json::parse(json);
    } catch (const std::exception&) {
        throw std::runtime_error("not a plan");
    }
    // Absent and null read as empty; another type is refused, as the app refuses it.
    auto optionalText = [](const nlohmann::json& object, const char* k) {
        auto it = object.find(k);
        if (it == object.end() || it->is_null())
            return std::string();
        if (!it->is_string())
            throw std::runtime_error("not a plan");
        return it->get<std::string>();
    };
    // The exact bytes a text member's twin carries; a twin that is not base64 is refused.
    auto exactTwin = [](const nlohmann::json& object, const char* k) -> std::optional<std::string> {
        auto it = object.find(base::exactKey(k));
        if (it == object.end() || it->is_null())
            return std::nullopt;
        auto exact = it->is_string() ? base::fromBase64(it->get<std::string>()) : std::nullopt;
        if (!exact)
            throw std::runtime_error("not a plan");
        return exact;
    };
    auto text = [&](const char* k) {
        // contains must come before doc[k], which would add a missing key, and the type test
        // before get, which would throw the JSON library's own exception instead of this one.
        if (!doc.is_object() || !doc.contains(k) || !doc[k].is_string())
            throw std::runtime_error("not a plan");
        return doc[k].get<std::string>();
    };
    if (!doc.is_object() || !doc.contains("v") || !doc["v"].is_number_integer() ||
        !doc.contains("selected") || !doc["selected"].is_array())
        throw std::runtime_error("not a plan");
    Plan p;
    p.command = text("command");
    p.run = text("run");
    p.createdAt = text("createdAt");
    p.engineVersion = text("engineVersion");
    // Format 1 alone is read: 2 is refused here, and 1.0 already by the integer test above.
    if (doc["v"].get<long long>() != 1)
        throw std::runtime_error("not a plan");
    for (const auto& e : doc["selected"]) {
        if (!e.is_object() || !e.contains("id") || !e["id"].is_string())
            throw std::runtime_error("not a plan");
        PlanEntry entry;
        entry.id = e["id"].get<std::string>();
        entry.path = optionalText(e, "path");
        // The twin replaces the text, as it carries the path's exact bytes. It is decoded even
        // when path is empty, so a malformed twin is refused there as well.
        if (auto exact = exactTwin(e, "path"); exact && !entry.path.empty())
            entry.path = std::move(*exact);
        entry.section = optionalText(e, "section");
        p.selected.push_back(entry);
    }
    if (doc.contains("excludedPaths")) {
        // Absent means no exclusions, but null is refused here, unlike in the optional text
        // members.
        if (!doc["excludedPaths"].is_array())
            throw std::runtime_error("not a plan");
        for (const auto& x : doc["excludedPaths"]) {
            if (!x.is_string())
                throw std::runtime_error("not a plan");
            p.excludedPaths.push_back(x.get<std::string>());
        }
    }
    // The exact forms are added after the text forms, not put in their place, so a path with a
    // twin stands in the list in both spellings.
    if (auto it = doc.find(base::exactKey("excludedPaths")); it != doc.end()) {
        if (!it->is_array())
            throw std::runtime_error("not a plan");
        for (const auto& x : *it) {
            auto exact = x.is_string() ? base::fromBase64(x.get<std::string>()) : std::nullopt;
            if (!exact)
                throw std::runtime_error("not a plan");
            p.excludedPaths.push_back(std::move(*exact));
        }
    }
    return p;
}

// 022 are the write bits of group and others: 0644 passes, 0664 does not. Asking the descriptor
// ties the answer to the opened file, even if its name comes to point elsewhere.
bool isOwnAndPrivate(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// Returns the whole content, or no text and the problem that stopped it, with the errno where a
// system call failed. A file of exactly maxBytes is accepted.
OwnFile readOwnFile(int dirFd, const std::string& name, std::size_t maxBytes) {
    using Problem = OwnFile::Problem;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the S_ISREG test then
    // turns it away. O_NOFOLLOW covers the last part of the name, not the folders before it.
    base::UniqueFd fd(
        ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        const int err = errno;
        // O_NOFOLLOW on a link says ELOOP: the name holds no regular file.
        return {std::nullopt, false,
                err == ENOENT || err == ENOTDIR ? Problem::missing
                : err == ELOOP                  ? Problem::notRegular
                                                : Problem::unreadable,
                err};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return {std::nullopt, false, Problem::unreadable, errno};
    if (!S_ISREG(st.st_mode))
        return {std::nullopt, false, Problem::notRegular, 0};
    if (!isOwnAndPrivate(fd.get()))
        return {std::nullopt, true, Problem::notYours, 0};
    // Spares reading a file already known to be too large; the loop checks again because the file
    // may grow meanwhile.
    if (static_cast<std::size_t>(st.st_size) > maxBytes)
        return {std::nullopt, false, Problem::tooLarge, 0};
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        // A signal cut the read short before any data came, so it is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {std::nullopt, false, Problem::unreadable, errno};
        if (out.size() + static_cast<std::size_t>(n) > maxBytes)
            return {std::nullopt, false, Problem::tooLarge, 0};
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return {std::move(out), false, Problem::none, 0};
}

namespace {
constexpr std::size_t kPlanMaxBytes = 16 * 1024 * 1024;
}

std::string planFileRefusal(const OwnFile& f, const std::filesystem::path& file) {
    switch (f.problem) {
        case OwnFile::Problem::none:
            return "";
        case OwnFile::Problem::missing:
            return "plan file not found: " + file.string();
        case OwnFile::Problem::notRegular:
            return "plan file is not a regular file: " + file.string();
        case OwnFile::Problem::tooLarge:
            // Names the plan limit, so this wording fits results of readPlanFile, not of
            // readOwnFile called with another limit.
            return "plan file is larger than " + std::to_string(kPlanMaxBytes / 1024 / 1024) +
                   " MB: " + file.string();
        case OwnFile::Problem::unreadable:
            return "plan file cannot be read (" + std::string(std::strerror(f.error)) +
                   "): " + file.string();
        case OwnFile::Problem::notYours:
            return "plan file is not yours: " + file.string();
    }
    return "plan file cannot be read: " + file.string();
}

OwnFile readPlanFile(const std::filesystem::path& file) {
    // A relative path starts from the working directory; for an absolute one AT_FDCWD plays no
    // part.
    return readOwnFile(AT_FDCWD, file.string(), kPlanMaxBytes);
}

// nullopt means success, a string is the error's text. Mode 0600 passes the permission test of
// isOwnAndPrivate when the plan is read back.
std::optional<std::string> writePlan(const std::filesystem::path& file, const Plan& plan) {
    auto written = base::writeFileAtomically(file, encodePlan(plan), 0600);
    if (!written)
        return written.error().message();
    return std::nullopt;
}

long long planMaxAgeSeconds() {
    const char* env = std::getenv("TOVRA_PLAN_MAX_AGE_SEC");
    if (!env || !*env)
        return 900;
    std::string s = env;
    std::size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    // A bare sign, a non-digit or more than 18 characters falls back to 900. Eighteen digits fit a
    // long long, so stoll below cannot overflow.
    if (i == s.size() || s.find_first_not_of("0123456789", i) != std::string::npos || s.size() > 18)
        return 900;
    // A negative limit is kept: with -1 even a plan made this very second, at age 0, is refused.
    return std::stoll(s);
}

PlanCheck readPlanForApply(const std::filesystem::path& file, const std::string& command,
                           const std::string& engineVersion,
                           std::chrono::system_clock::time_point now) {
    // Another user's plan, or one anybody may rewrite, must not choose what goes.
    OwnFile bytes = readPlanFile(file);
    if (!bytes.text)
        return {std::nullopt, planFileRefusal(bytes, file)};
    Plan plan;
    try {
        plan = decodePlan(*bytes.text);
    } catch (const std::exception&) {
        return {std::nullopt, "not a plan: " + file.string()};
    }
    if (plan.command != command)
        return {std::nullopt, "plan is for another command"};
    if (plan.engineVersion != engineVersion)
        return {std::nullopt, "plan is from another engine version"};
    const auto created = parsePlanTime(plan.createdAt);
    // With the default limit, a plan from 10:00:00 still passes at 10:15:00.9 (age 900) and fails
    // at 10:15:01. Flooring takes a time half a second ahead to -1, not 0. An unreadable time gets
    // a placeholder 0 and is refused by the next test.
    const auto age = created ? std::chrono::floor<std::chrono::seconds>(now - *created).count() : 0;
    // Some lead over this clock is tolerated, up to and including kPlanFutureSeconds; beyond it
    // the plan is refused with the same message as an old one.
    if (!created || age > planMaxAgeSeconds() || age < -kPlanFutureSeconds)
        return {std::nullopt, "plan is older than allowed, scan again"};
    // The run id is text from the file, so its form is checked before the plan reaches the caller.
    if (!base::isValidRunId(plan.run))
        return {std::nullopt, "no scan for this run; scan again"};
    return {plan, ""};
}

}  // namespace tovra::engine
