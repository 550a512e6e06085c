/*
 * Turns XML definition files into Cleaner values. Load lists each folder's files through Env,
 * reads them one by one and passes the bytes to parseDefinition, which keeps only the parts whose
 * os attribute fits the Env. The results meet in a map keyed by ID, where a later file replaces an
 * earlier one, and leave it sorted by label. One unreadable or malformed file makes the whole Load
 * fail. Variables are collected while parsing, but path templates are resolved only when Paths is
 * called.
 */
#include "engine/privacy/defs/Definitions.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <pugixml.hpp>
#include <set>
#include <sstream>

#include "base/AtomicFile.h"
#include "base/Utf8.h"

namespace tovra::privacy::defs {
namespace {

// Drops a namespace prefix, so x:cleaner is read as cleaner. The view points into the caller's
// string, here the pugixml document, and must not outlive it.
std::string_view localName(const char* name) {
    std::string_view n(name);
    const auto colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Split at white space and joined with single blanks.
std::string cleaned(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (i < text.size()) {
        while (i < text.size() && blank(text[i]))
            ++i;
        std::size_t j = i;
        while (j < text.size() && !blank(text[j]))
            ++j;
        // j equals i only when the text ends in blanks, so no trailing blank is ever added.
        if (j > i) {
            if (!out.empty())
                out += ' ';
            out.append(text.substr(i, j - i));
        }
        i = j;
    }
    return out;
}

// A missing attribute and an empty one both come back as an empty string, so callers cannot tell
// them apart.
std::string attr(const pugi::xml_node& node, std::string_view name) {
    std::string value;
    for (const auto& a : node.attributes())
        if (localName(a.name()) == name)
            value = a.value();  // a repeated name: the last one wins
    return value;
}

// All character data below the node, as an XML reader gathering an element's text would.
std::string deepText(const pugi::xml_node& node) {
    // The pieces are joined without a separator and cleaned afterwards, so "a<b>b</b>" gives "ab".
    std::string out;
    for (const auto& d : node.select_nodes(".//text()"))
        out += d.node().value();
    return cleaned(out);
}

// A value of "/" becomes empty, so a template such as $$root$$/etc still yields /etc.
std::string stripTrailingSeparators(std::string s) {
    while (!s.empty() && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    return s;
}

// The encoding a declaration names, lower case; empty without one.
std::string declaredEncoding(std::string_view xml) {
    if (xml.substr(0, 3) == "\xEF\xBB\xBF")
        xml.remove_prefix(3);
    if (xml.substr(0, 5) != "<?xml")
        return "";
    // Without a closing "?>" end is npos and substr takes the whole text; the malformed document
    // is then left for the parser to reject.
    const auto end = xml.find("?>");
    const std::string_view decl = xml.substr(0, end);
    const auto at = decl.find("encoding");
    if (at == std::string_view::npos)
        return "";
    // The first quote after the word, single or double, opens the value, and the same character
    // must close it. So encoding='UTF-8' gives utf-8.
    auto q = decl.find_first_of("\"'", at);
    if (q == std::string_view::npos)
        return "";
    const auto close = decl.find(decl[q], q + 1);
    if (close == std::string_view::npos)
        return "";
    return base::asciiLower(std::string(decl.substr(q + 1, close - q - 1)));
}

}  // namespace

std::string Action::Attr(const std::string& name) const {
    auto it = Attrs.find(name);
    return it == Attrs.end() ? "" : it->second;
}

std::vector<std::string> Cleaner::Paths(const Env& env, const std::string& pathTemplate) const {
    std::vector<std::string> out;
    std::set<std::string> seen;
    // Variables go first because their values may themselves hold ~ or $XDG_ names, which Expand
    // resolves in the next step.
    for (const auto& s : expandMulti(pathTemplate, Vars)) {
        std::string expanded = env.Expand(s);
        // This check must come before CleanPath, which turns an empty path into "." and would make
        // the template stand for the working directory.
        if (expanded.empty())
            continue;
        std::string clean = env.CleanPath(expanded);
        // Duplicates are judged on the cleaned form, so /a//b and /a/b count as one path.
        if (seen.insert(clean).second)
            out.push_back(std::move(clean));
    }
    return out;
}

base::Expected<Parsed, std::string> parseDefinition(const Env& env, std::string_view xml,
                                                    const std::string& file) {
    // The buffer is handed to pugixml as UTF-8 whatever it declares, so another declared encoding
    // and invalid bytes are both refused before parsing.
    const std::string encoding = declaredEncoding(xml);
    if (!encoding.empty() && encoding != "utf-8" && encoding != "utf8")
        return base::unexpected("encoding " + encoding + " is not UTF-8");
    if (!base::isValidUtf8(xml))
        return base::unexpected(std::string("not valid UTF-8"));
    pugi::xml_document doc;
    // No DOCTYPE processing and no entities beyond the five predefined ones: pugixml never
    // loads external entities, and without parse_doctype a declaration is skipped unread.
    const unsigned flags = pugi::parse_default & ~pugi::parse_doctype;
    const auto result = doc.load_buffer(xml.data(), xml.size(), flags, pugi::encoding_utf8);
    if (!result)
        return base::unexpected(std::string(result.description()) + " at offset " +
                                std::to_string(result.offset));
    const pugi::xml_node root = doc.document_element();
    if (!root || localName(root.name()) != "cleaner")
        return base::unexpected(std::string("the root element is not cleaner"));

    Parsed parsed;
    Cleaner& c = parsed.cleaner;
    c.ID = attr(root, "id");
    // No id, or an os that does not fit, is not an error: yielded stays false and Load skips the
    // document.
    if (c.ID.empty() || !env.OSMatch(attr(root, "os")))
        return parsed;
    c.File = file;
    for (const auto& child : root.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const std::string_view name = localName(child.name());
        if (name == "label") {
            c.Label = deepText(child);
        } else if (name == "description") {
            c.Description = deepText(child);
        } else if (name == "running") {
            if (!env.OSMatch(attr(child, "os")))
                continue;
            // same_user is on only for the exact text "true"; "yes" or "1" leave it off.
            c.RunningRules.push_back(
                {attr(child, "type"), deepText(child), attr(child, "same_user") == "true"});
        } else if (name == "var") {
            std::vector<std::string> values;
            for (const auto& v : child.children()) {
                if (v.type() != pugi::node_element || localName(v.name()) != "value")
                    continue;
                if (!env.OSMatch(attr(v, "os")))
                    continue;
                const std::string t = deepText(v);
                const std::string search = attr(v, "search");
                // Glob values are looked up on disk now, so they are fixed at load time. Plain
                // values are stored unexpanded and wait for Paths.
                if (search == "glob") {
                    for (const auto& g : env.Glob(env.Expand(t)))
                        values.push_back(env.CleanPath(g));
                } else if (search == "winreg") {
                    auto [value, found] = env.RegistryValue(attr(v, "path"), attr(v, "name"));
                    if (found)
                        values.push_back(value);
                } else {
                    values.push_back(stripTrailingSeparators(t));
                }
            }
            // The entry is created even when no value fits this system. expandMulti then yields no
            // path for a template that uses the name, whereas a name never declared stays in the
            // template as written.
            auto& stored = c.Vars[attr(child, "name")];
            // A repeated var puts its new values ahead of the stored ones: a first block with a
            // and a second with b give b, a.
            values.insert(values.end(), stored.begin(), stored.end());
            stored = std::move(values);
        } else if (name == "option") {
            if (!env.OSMatch(attr(child, "os")))
                continue;
            Option o;
            o.ID = attr(child, "id");
            for (const auto& oc : child.children()) {
                if (oc.type() != pugi::node_element)
                    continue;
                const std::string_view on = localName(oc.name());
                if (on == "label") {
                    o.Label = deepText(oc);
                } else if (on == "description") {
                    o.Description = deepText(oc);
                } else if (on == "warning") {
                    o.Warning = deepText(oc);
                } else if (on == "action") {
                    Action a;
                    for (const auto& at : oc.attributes())
                        a.Attrs[std::string(localName(at.name()))] = at.value();
                    // The attributes must be copied before this test, because Attr reads os from
                    // the map just filled.
                    if (!env.OSMatch(a.Attr("os")))
                        continue;
                    a.Command = a.Attr("command");
                    a.Search = a.Attr("search");
                    a.Path = a.Attr("path");
                    o.Actions.push_back(std::move(a));
                }
            }
            // An option whose actions were all filtered out is dropped, so each option kept has at
            // least one action.
            if (!o.Actions.empty())
                c.Options.push_back(std::move(o));
        }
    }
    parsed.yielded = !c.Options.empty();
    return parsed;
}

base::Expected<std::vector<Cleaner>, std::string> Load(const Env& env,
                                                       const std::vector<std::string>& folders) {
    std::map<std::string, Cleaner> byId;
    for (const auto& folder : folders) {
        const std::string pattern = (folder.empty() ? std::string(".") : folder) + "/*.xml";
        std::vector<std::string> files = env.Glob(env.CleanPath(pattern));
        // The order decides which file wins: for the same ID, b.xml replaces a.xml of its folder,
        // and a later folder replaces both.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            // Messages name the file without its folder, as in "x.xml: " followed by the reason.
            const std::string base = file.substr(file.rfind('/') + 1);
            // Definition files are small; a huge one is not ours.
            auto bytes = base::readRegularFile(file, 4 * 1024 * 1024);
            if (!bytes)
                return base::unexpected(base + ": " + bytes.error().code.message());
            auto parsed = parseDefinition(env, *bytes, file);
            if (!parsed)
                return base::unexpected(base + ": " + parsed.error());
            // Only a document that yielded options may replace an entry, so one meant for another
            // system cannot displace an earlier definition with the same ID. std::move is only a
            // cast here, so the ID is still intact when it serves as the key.
            if (parsed->yielded)
                byId[parsed->cleaner.ID] = std::move(parsed->cleaner);
        }
    }
    std::vector<Cleaner> out;
    for (auto& [id, c] : byId)
        out.push_back(std::move(c));
    // Labels compare without regard to ASCII case. IDs are unique after the map, so they settle
    // equal labels and make the order fully determined.
    std::sort(out.begin(), out.end(), [](const Cleaner& a, const Cleaner& b) {
        const std::string la = base::asciiLower(a.Label), lb = base::asciiLower(b.Label);
        return la != lb ? la < lb : a.ID < b.ID;
    });
    return out;
}

}  // namespace tovra::privacy::defs
