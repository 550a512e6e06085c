/*
 * Turns the engine's JSON about its settings and its command-line links into plain structs, all or
 * nothing. Both decode functions hand a fill function to decodeDocument, which parses the bytes,
 * gives it the root object and turns an sj::Error from any step into a JsonDecodeError. The
 * helpers can therefore throw from any depth and need no error result of their own. The few
 * members read through optionalMember may be missing from the document.
 */
#include "app/kit/engine/EngineSettings.h"

#include "app/kit/engine/StrictJson.h"

namespace tovra::kit {
namespace sj = strict_json;
namespace {

// `v` is the state value itself, not the object that holds it. A word outside the three throws, so
// a state this code does not know fails the whole document instead of passing for a known one.
EngineSettings::ListState listState(const sj::json& v) {
    const std::string s = sj::string(v, "state");
    if (s == "default")
        return EngineSettings::ListState::default_;
    if (s == "custom")
        return EngineSettings::ListState::custom;
    if (s == "unreadable")
        return EngineSettings::ListState::unreadable;
    throw sj::Error{"unknown list state \"" + s + "\""};
}

// Reads an object whose keys are not fixed in advance; an empty one gives an empty map. `key` is
// the name of that object, handed on to the checks, and is not looked up in `v`.
std::map<std::string, std::int64_t> numbers(const sj::json& v, const char* key) {
    sj::object(v, key);
    std::map<std::string, std::int64_t> out;
    for (auto it = v.begin(); it != v.end(); ++it)
        out[it.key()] = sj::int64(it.value(), key);
    return out;
}

const sj::json& objectMember(const sj::json& doc, const char* key) {
    return sj::object(sj::member(doc, key), key);
}

// A member a newer engine adds: absent reads as empty.
std::string optionalString(const sj::json& object, const char* key) {
    const sj::json* v = sj::optionalMember(object, key);
    return v ? sj::string(*v, key) : std::string();
}

// Callers name `T`, which no argument reveals, while `Fill` is deduced from the lambda. `out`
// starts from the struct's own defaults, so a member that `fill` leaves alone keeps its default.
template <typename T, typename Fill>
base::Expected<T, JsonDecodeError> decodeDocument(const std::string& bytes, Fill fill) {
    try {
        const sj::json doc = sj::parse(bytes.data(), bytes.size());
        // Checked before `fill` looks up members by name: a root such as `[]` stops here.
        sj::expect(doc.is_object(), "document", "an object");
        T out;
        fill(doc, out);
        return out;
    } catch (const sj::Error& e) {
        // The half-filled `out` is gone by now, so the caller gets a complete value or just the
        // message. Other exception types are not caught and reach the caller.
        return base::unexpected(JsonDecodeError{QString::fromStdString(e.message)});
    }
}

}  // namespace

base::Expected<EngineSettings, JsonDecodeError> EngineSettings::decode(const std::string& bytes) {
    return decodeDocument<EngineSettings>(bytes, [](const sj::json& doc, EngineSettings& s) {
        s.configDir = sj::string(sj::member(doc, "configDir"), "configDir");
        s.logDir = sj::string(sj::member(doc, "logDir"), "logDir");

        const auto& clean = objectMember(doc, "cleanList");
        s.cleanList.file = sj::string(sj::member(clean, "file"), "file");
        s.cleanList.state = listState(sj::member(clean, "state"));
        s.cleanList.patterns = sj::strings(sj::member(clean, "patterns"), "patterns");
        s.cleanList.defaults = sj::strings(sj::member(clean, "defaults"), "defaults");
        s.cleanList.problem = optionalString(clean, "problem");

        const auto& optimize = objectMember(doc, "optimizeList");
        s.optimizeList.file = sj::string(sj::member(optimize, "file"), "file");
        s.optimizeList.state = listState(sj::member(optimize, "state"));
        s.optimizeList.ids = sj::strings(sj::member(optimize, "ids"), "ids");
        s.optimizeList.problem = optionalString(optimize, "problem");

        const auto& purge = objectMember(doc, "purgePaths");
        s.purgePaths.file = sj::string(sj::member(purge, "file"), "file");
        s.purgePaths.state = listState(sj::member(purge, "state"));
        s.purgePaths.paths = sj::strings(sj::member(purge, "paths"), "paths");
        s.purgePaths.defaults = sj::strings(sj::member(purge, "defaults"), "defaults");
        s.purgePaths.problem = optionalString(purge, "problem");

        s.lastPreview = sj::string(sj::member(doc, "lastPreview"), "lastPreview");
        const auto& conf = objectMember(doc, "engineConf");
        s.engineConf.file = sj::string(sj::member(conf, "file"), "file");
        s.engineConf.values = numbers(sj::member(conf, "values"), "values");
        // Without this member the vector stays empty, the same as when no line was left out.
        if (const sj::json* skipped = sj::optionalMember(conf, "skipped"))
            s.engineConf.skipped = sj::strings(*skipped, "skipped");
        s.timeouts = numbers(sj::member(doc, "timeouts"), "timeouts");
        s.activityLog = sj::boolean(sj::member(doc, "activityLog"), "activityLog");
        s.router = sj::string(sj::member(doc, "router"), "router");
    });
}

base::Expected<CLIStatus, JsonDecodeError> CLIStatus::decode(const std::string& bytes) {
    return decodeDocument<CLIStatus>(bytes, [](const sj::json& doc, CLIStatus& s) {
        s.router = sj::string(sj::member(doc, "router"), "router");
        const auto& links = sj::member(doc, "links");
        sj::expect(links.is_array(), "links", "an array");
        // Links keep the order of the array, and an empty array decodes to no links.
        for (const auto& l : links) {
            sj::object(l, "links");
            Link link;
            link.dir = sj::string(sj::member(l, "dir"), "dir");
            const std::string state = sj::string(sj::member(l, "state"), "state");
            if (state == "ours") {
                link.state = Link::State::ours;
            } else if (state == "absent") {
                link.state = Link::State::absent;
            } else if (state == "other") {
                link.state = Link::State::other;
            } else {
                // Link::state defaults to absent, so without this throw an unknown word would read
                // as a missing link.
                throw sj::Error{"unknown link state \"" + state + "\""};
            }
            s.links.push_back(std::move(link));
        }
    });
}

}  // namespace tovra::kit
