// Cleaner definitions are XML files read from folders beside the tool; a damaged or hostile one
// must fail to load, never crash the reader or expand anything outside the home.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/privacy/defs/Definitions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovra::privacy::defs;
    Env env;
    env.Home = "/home/u";
    env.Getenv = [](const std::string&) { return std::string(); };
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    auto parsed = parseDefinition(env, xml, "fuzz.xml");
    if (parsed && parsed->yielded) {
        for (const auto& o : parsed->cleaner.Options)
            for (const auto& a : o.Actions)
                for (const auto& p : parsed->cleaner.Paths(env, a.Path))
                    if (p.empty())
                        __builtin_trap();
    }
    const std::string text(xml.substr(0, 256));
    (void)env.OSMatch(text);
    (void)env.CleanPath(env.Expand(text));
    return 0;
}
