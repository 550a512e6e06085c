/*
 * Loads a plan from JSON, checks it strictly, and writes it back in one fixed key order. read
 * feeds decode and write feeds encode; writeSelected joins the two, swapping in the chosen entries
 * between them. File failures and strict_json errors both come back as an EnginePlanError with a
 * message. preparePlansFolder stands apart: write does not call it.
 */
#include "app/kit/engine/EnginePlan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/kit/engine/StrictJson.h"
#include "base/AtomicFile.h"
#include "base/JsonText.h"

namespace tovra::kit {
namespace sj = strict_json;

base::Expected<EnginePlan, EnginePlanError> EnginePlan::read(const QString& path) {
    auto bytes = base::readRegularFile(QFile::encodeName(path).toStdString());
    if (!bytes)
        return base::unexpected(EnginePlanError{QString::fromStdString(bytes.error().message())});
    return decode(*bytes);
}

base::Expected<EnginePlan, EnginePlanError> EnginePlan::decode(const std::string& bytes) {
    // The strict_json helpers report a bad value by throwing, so the first one ends decoding and
    // the half-filled plan is discarded.
    try {
        const sj::json doc = sj::parse(bytes.data(), bytes.size());
        sj::expect(doc.is_object(), "plan", "an object");
        EnginePlan plan;
        plan.v = sj::int64(sj::member(doc, "v"), "v");
        plan.command = sj::string(sj::member(doc, "command"), "command");
        plan.run = sj::string(sj::member(doc, "run"), "run");
        plan.createdAt = sj::string(sj::member(doc, "createdAt"), "createdAt");
        plan.engineVersion = sj::string(sj::member(doc, "engineVersion"), "engineVersion");
        const sj::json& selected = sj::member(doc, "selected");
        sj::expect(selected.is_array(), "selected", "an array");
        for (const auto& e : selected) {
            sj::expect(e.is_object(), "selected", "a list of objects");
            Entry entry;
            if (auto* s = sj::optionalMember(e, "section"))
                entry.section = sj::string(*s, "section");
            entry.id = sj::string(sj::member(e, "id"), "id");
            // exactString gets the whole entry rather than the value, because the exact bytes may
            // sit in a sibling member, the twin that encode adds.
            if (sj::optionalMember(e, "path"))
                entry.path = sj::exactString(e, "path");
            plan.selected.push_back(std::move(entry));
        }
        // An absent list stays nullopt and a present empty one becomes an empty vector; encode
        // keeps the two apart, writing nothing or [].
        if (sj::optionalMember(doc, "excludedPaths"))
            plan.excludedPaths = sj::exactStrings(doc, "excludedPaths");
        return plan;
    } catch (const sj::Error& e) {
        return base::unexpected(EnginePlanError{QString::fromStdString(e.message)});
    }
}

std::string EnginePlan::encode() const {
    std::string out;
    auto str = [&](const std::string& s) {
        base::appendJsonString(out, s, base::JsonEscaping::standard);
    };
    // Members are appended by hand, so the sorted order lives in the order of these statements; a
    // new field must go in at its alphabetical place.
    out += "{\"command\":";
    str(command);
    out += ",\"createdAt\":";
    str(createdAt);
    out += ",\"engineVersion\":";
    str(engineVersion);
    if (excludedPaths) {
        // Sorted keys: the exact twin ("excludedPathsB64") sorts right after its array.
        nlohmann::ordered_json list = *excludedPaths;
        out += ",\"excludedPaths\":";
        base::appendJsonMemberValue(out, "excludedPaths", list, base::JsonEscaping::standard);
    }
    out += ",\"run\":";
    str(run);
    out += ",\"selected\":[";
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const Entry& e = selected[i];
        if (i)
            out += ',';
        out += "{\"id\":";
        str(e.id);
        if (e.path) {
            out += ",\"path\":";
            // A true result asks for the twin member right after "path" and ahead of "section", so
            // the keys stay sorted.
            if (base::appendJsonString(out, *e.path, base::JsonEscaping::standard))
                base::appendExactTwin(out, "path", *e.path, base::JsonEscaping::standard);
        }
        if (e.section) {
            out += ",\"section\":";
            str(*e.section);
        }
        out += '}';
    }
    out += "],\"v\":" + std::to_string(v) + "}";
    return out;
}

base::Expected<void, EnginePlanError> EnginePlan::write(const QString& path) const {
    auto written = base::writeFileAtomically(QFile::encodeName(path).toStdString(), encode(), 0600);
    if (!written)
        return base::unexpected(EnginePlanError{QString::fromStdString(written.error().message())});
    return {};
}

base::Expected<void, EnginePlanError> EnginePlan::writeSelected(const QString& dryRun,
                                                                std::vector<Entry> chosen,
                                                                const QString& out) {
    auto plan = read(dryRun);
    if (!plan)
        return base::unexpected(EnginePlanError{dryRun + ": " + plan.error().message});
    // std::string compares UTF-8 bytes, which order as code points do (UTF-16 units do not).
    std::stable_sort(chosen.begin(), chosen.end(), [](const Entry& a, const Entry& b) {
        // An entry without a path sorts before those with one: id 9 without a path, id 2 at "/a"
        // and id 1 at "/b" come out in that order. The id decides only between equal paths, and
        // stable_sort keeps the given order when both match.
        if (a.path != b.path)
            return a.path < b.path;
        return a.id < b.id;
    });
    plan->selected = std::move(chosen);
    plan->excludedPaths.reset();
    return plan->write(out);
}

base::Expected<void, EnginePlanError> EnginePlan::preparePlansFolder(const QString& folder) {
    const std::string dir = QFile::encodeName(folder).toStdString();
    auto made = base::ensurePrivateDirectory(dir);
    if (!made)
        return base::unexpected(EnginePlanError{QString::fromStdString(made.error().message())});
    struct stat st;
    // lstat looks at a link itself, so a path ending in a symbolic link is refused even when it
    // leads to a folder.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return base::unexpected(EnginePlanError{folder + ": not a folder"});
    }
    if (st.st_uid != ::getuid())
        return base::unexpected(EnginePlanError{folder + ": not this user's folder"});
    // Only the nine permission bits are compared: 0755 differs from 0700, so chmod runs, while a
    // folder already at 0700 is left alone.
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
        return base::unexpected(
            EnginePlanError{folder + ": " + QString::fromLocal8Bit(strerror(errno))});
    }
    return {};
}

}  // namespace tovra::kit
