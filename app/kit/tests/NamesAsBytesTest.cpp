// A name is bytes on every screen that removes what the user ticked. Each screen's store runs
// against the real engine of this build on a temporary home holding names with a byte that is
// not UTF-8, a real U+FFFD that reads the same, a newline and a trailing space; the user ticks
// some of them, and the files on disk are the judge: exactly the ticked ones go.

#include <gtest/gtest.h>

#include <QSettings>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/kit/engine/PathText.h"
#include "app/kit/engine/ProcessEngine.h"
#include "app/kit/features/clean/CleanStore.h"
#include "app/kit/features/disk/DiskStore.h"
#include "app/kit/features/duplicates/DuplicatesStore.h"
#include "app/kit/features/privacy/PrivacyStore.h"
#include "app/kit/features/uninstall/UninstallStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/RealEngineHome.h"
#include "base/tests/ScopedEnv.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBadByte = "raw\xe9 name.txt";
const std::string kLookalike = "raw\xef\xbf\xbd name.txt";  // what the bad byte reads as
const std::string kNewline = "two\nlines";
const std::string kTrailingSpace = "space ";
const std::vector<std::string> kNames = {kBadByte, kLookalike, kNewline, kTrailingSpace};

void writeFile(const fs::path& p, std::size_t size) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'n');
}

std::string fileName(const QString& path) {
    return fs::path(pathToBytes(path)).filename().string();
}

class NamesAsBytes;

// What a file should be once the screen has removed the ticked names.
struct Expectation {
    fs::path path;
    bool stays;
};

struct Screen {
    const char* name;
    // Plants every name where the screen finds it, has the store tick exactly `ticked` and
    // remove them, and says what each file should be afterwards.
    std::function<std::vector<Expectation>(NamesAsBytes&, const std::set<std::string>& ticked)> run;
};

void PrintTo(const Screen& screen, std::ostream* os) {
    *os << screen.name;
}

class NamesAsBytes : protected testing::RealEngineHome,
                     public ::testing::TestWithParam<std::tuple<Screen, std::set<std::string>>> {
  public:
    using RealEngineHome::home;
    fs::path cache() const { return home() / "xdg-cache"; }
    fs::path data() const { return home() / "xdg-data"; }
    fs::path config() const { return home() / "xdg-config"; }
    QString plans() const { return testing::q(home() / "plans"); }

    ProcessEngine& engine() {
        if (!engine_) {
            engine_ = std::make_unique<ProcessEngine>(QStringLiteral(TOVRA_REAL_ENGINE_DIR),
                                                      std::nullopt);
            engine_->setStopGracePeriod(10s);
        }
        return *engine_;
    }
    QSettings& settings() { return settings_; }
    const Clock& clock() const { return clock_; }
    fs::path scratch() const { return tmp_.path(); }

  private:
    // The system's own apps and programs stay out of the Uninstall list.
    base::ScopedEnv testMode_{"TOVRA_TEST_MODE", "1"};
    base::ScopedEnv systemRoot_{"TOVRA_SYSTEM_ROOT", (tmp_.path() / "system").string()};
    base::ScopedEnv programs_{"TOVRA_SYSTEM_PROGRAMS", (tmp_.path() / "programs").string()};
    QSettings settings_{testing::q(tmp_.path() / "defaults.ini"), QSettings::IniFormat};
    SystemClock clock_;
    std::unique_ptr<ProcessEngine> engine_;
};

// Clean: every name is ticked after the scan; the user unticks the others in the group's detail.
std::vector<Expectation> cleanUnticking(NamesAsBytes& t, CleanStore::Category category,
                                        const std::set<std::string>& ticked) {
    CleanStore store(t.engine(), t.plans(), t.clock(), t.settings(), false);
    store.setScanCategories({category});
    store.scan();
    store.waitUntilIdle();
    EXPECT_EQ(store.phase().kind, CleanStore::Phase::results)
        << store.phase().failure.toStdString();
    std::set<std::string> listed;
    for (const auto& g : store.groups(category)) {
        store.loadChildren(g.id);
        EXPECT_TRUE(testing::spinUntil([&] { return store.children().count(g.id) > 0; }));
        for (const auto& c : store.children().at(g.id)) {
            const std::string name = fs::path(c.path).filename().string();
            listed.insert(name);
            if (!ticked.count(name))
                store.togglePath(c.path);
        }
    }
    EXPECT_EQ(listed, std::set<std::string>(kNames.begin(), kNames.end()))
        << "the detail lists every name as the file has it";
    store.clean();
    store.waitUntilIdle();
    EXPECT_EQ(store.phase().kind, CleanStore::Phase::done);
    return {};
}

std::vector<Expectation> cleanCacheFolder(NamesAsBytes& t, const std::set<std::string>& ticked) {
    for (const std::string& n : kNames)
        writeFile(t.cache() / "someapp" / n, 3'000);
    cleanUnticking(t, CleanStore::Category::apps, ticked);
    std::vector<Expectation> out;
    for (const std::string& n : kNames)
        out.push_back({t.cache() / "someapp" / n, !ticked.count(n)});
    return out;
}

std::vector<Expectation> cleanTrash(NamesAsBytes& t, const std::set<std::string>& ticked) {
    const fs::path trash = t.data() / "Trash";
    fs::create_directories(trash / "info");
    for (const std::string& n : kNames) {
        writeFile(trash / "files" / n, 3'000);
        std::ofstream(trash / "info" / (n + ".trashinfo"))
            << "[Trash Info]\nPath=/srv/x\nDeletionDate=2026-12-01T10:00:00\n";
    }
    cleanUnticking(t, CleanStore::Category::trash, ticked);
    std::vector<Expectation> out;
    for (const std::string& n : kNames) {
        out.push_back({trash / "files" / n, !ticked.count(n)});
        out.push_back({trash / "info" / (n + ".trashinfo"), !ticked.count(n)});
    }
    return out;
}

// The Disk Explorer: the user ticks rows of a folder and moves them to the Trash.
std::vector<Expectation> diskExplorer(NamesAsBytes& t, const std::set<std::string>& ticked) {
    const fs::path root = t.home() / "Names";
    for (const std::string& n : kNames)
        writeFile(root / n, 20'000);
    DiskStore store(t.engine(), t.clock(), [] { return std::vector<DiskStore::Volume>{}; });
    store.browse(testing::q(root));
    EXPECT_TRUE(testing::spinUntil([&] { return !store.browseRunning(); }, 60000));
    EXPECT_EQ(store.rows().size(), kNames.size());
    for (const auto& n : store.rows()) {
        EXPECT_EQ(pathToBytes(n.name), fileName(n.path)) << "the row is named as the file";
        if (ticked.count(fileName(n.path)))
            store.toggle(n.path);
    }
    store.moveCheckedToTrash();
    EXPECT_TRUE(testing::spinUntil([&] { return !store.trashRunning(); }, 60000));
    EXPECT_EQ(store.trashedCount(), static_cast<int>(ticked.size()));
    EXPECT_TRUE(store.trashSkipped().empty());
    std::vector<Expectation> out;
    for (const std::string& n : kNames) {
        out.push_back({root / n, !ticked.count(n)});
        out.push_back({t.data() / "Trash/files" / n, ticked.count(n) != 0});
    }
    return out;
}

// Duplicates: the names are copies of one file, beside the copy the user keeps (its name not UTF-8
// either, so the kept list goes back exact too); the user ticks exactly the ticked ones and moves
// them to the Trash. A copy whose name holds a line break is shown, never offered: it stays
// whatever is ticked.
std::vector<Expectation> duplicates(NamesAsBytes& t, const std::set<std::string>& ticked) {
    const fs::path root = t.home() / "Copies";
    const std::string keep = "a keep\xff";
    for (const std::string& n : kNames)
        writeFile(root / n, 1'100'000);  // the tool compares files from 1 MB
    writeFile(root / keep, 1'100'000);
    DuplicatesStore store(t.engine(), t.plans(), testing::q(t.home()), t.settings(), t.clock());
    store.addFolder(testing::q(root));
    store.scan();
    EXPECT_TRUE(testing::spinUntil([&] { return !store.isBusy(); }, 120000));
    EXPECT_EQ(store.phase().kind, DuplicatesStore::Phase::results);
    if (store.groups().size() != 1) {
        ADD_FAILURE() << "one group of copies";
        return {};
    }
    store.keep((root / keep).string());
    std::set<std::string> listed;
    for (const auto& m : store.groups().front().members) {
        const std::string name = fs::path(m.path).filename().string();
        listed.insert(name);
        const bool removable = store.isRemovable(m, store.groups().front());
        EXPECT_EQ(removable, name != keep && name != kNewline) << name;
        if (removable && store.isSelected(m) != (ticked.count(name) != 0))
            store.toggle(m.path);
    }
    std::set<std::string> all(kNames.begin(), kNames.end());
    all.insert(keep);
    EXPECT_EQ(listed, all) << "every copy is listed as the file has it";
    store.apply(DuplicatesStore::Action::trash);
    EXPECT_TRUE(testing::spinUntil([&] { return !store.isBusy(); }, 120000));
    EXPECT_EQ(store.phase().kind, DuplicatesStore::Phase::done);
    EXPECT_TRUE(store.skipped().empty());
    std::vector<Expectation> out = {{root / keep, true}};
    for (const std::string& n : kNames) {
        const bool goes = ticked.count(n) && n != kNewline;
        out.push_back({root / n, !goes});
        out.push_back({t.data() / "Trash/files" / n, goes});
    }
    return out;
}

// Uninstall: one launcher of the user's per name, each with its settings folder named as it
// is. Every app is ticked; in the details the user unticks the settings of the others.
std::vector<Expectation> uninstallFiles(NamesAsBytes& t, const std::set<std::string>& ticked) {
    fs::create_directories(t.scratch() / "system");
    fs::create_directories(t.scratch() / "programs");
    const fs::path entries = t.data() / "applications";
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        fs::create_directories(entries);
        std::ofstream(entries / (kNames[i] + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=App " << i << "\nExec=/bin/true\n";
        writeFile(t.config() / kNames[i] / "settings.ini", 100);
    }
    UninstallStore store(t.engine(), t.plans(), t.clock());
    store.load();
    store.waitUntilIdle();
    EXPECT_EQ(store.phase().kind, UninstallStore::Phase::list);
    std::set<std::string> apps;
    for (const auto& a : store.apps()) {
        apps.insert(fileName(a.path));
        store.toggle(a.path);
    }
    EXPECT_EQ(apps.size(), kNames.size()) << "every launcher is listed by its own name";
    store.waitUntilIdle();
    std::set<std::string> leftovers;
    for (const auto& [app, preview] : store.previews())
        for (const auto& f : preview.files) {
            if (f.kind != QLatin1String("config"))
                continue;
            const std::string name = fileName(f.path);
            leftovers.insert(name);
            if (store.isSelected(f) != (ticked.count(name) != 0))
                store.toggleFile(f.path);
        }
    EXPECT_EQ(leftovers, std::set<std::string>(kNames.begin(), kNames.end()));
    store.remove(false);
    store.waitUntilIdle();
    EXPECT_EQ(store.phase().kind, UninstallStore::Phase::done);
    EXPECT_TRUE(store.skipped().empty());
    std::vector<Expectation> out;
    for (const std::string& n : kNames) {
        out.push_back({entries / (n + ".desktop"), false});
        out.push_back({t.config() / n / "settings.ini", !ticked.count(n)});
    }
    return out;
}

// Privacy ticks kinds of traces, not files: the ticked names lie among the desktop's
// thumbnails, whose option is ticked, the others in VLC's art cache, whose option is not.
std::vector<Expectation> privacy(NamesAsBytes& t, const std::set<std::string>& ticked) {
    const auto place = [&](const std::string& n) {
        return ticked.count(n) ? t.cache() / "thumbnails/normal" / n : t.cache() / "vlc/art" / n;
    };
    for (const std::string& n : kNames)
        writeFile(place(n), 2'000);
    PrivacyStore store(t.engine(), t.plans(), t.clock());
    store.scan();
    store.waitUntilIdle();
    EXPECT_EQ(store.phase().kind, PrivacyStore::Phase::results);
    bool thumbnails = false, vlc = false;
    for (const auto& a : store.apps())
        for (const auto& o : a.options) {
            const bool wanted = o.id == QLatin1String("thumbnails.thumbnails");
            thumbnails = thumbnails || (wanted && o.count == 2);
            vlc = vlc || (o.id == QLatin1String("vlc.cache") && o.count == 2);
            if (store.isSelected(o) != wanted)
                store.toggleOption(o.id);
        }
    EXPECT_TRUE(thumbnails && vlc) << "both options count their two names";
    store.remove();
    store.waitUntilIdle();
    EXPECT_EQ(store.phase().kind, PrivacyStore::Phase::done);
    std::vector<Expectation> out;
    for (const std::string& n : kNames)
        out.push_back({place(n), !ticked.count(n)});
    return out;
}

TEST_P(NamesAsBytes, ExactlyTheTickedOnesGo) {
    if (!fs::exists(std::string(TOVRA_REAL_ENGINE_DIR) + "/bin/tovra-engine"))
        GTEST_SKIP() << "the engine is not part of this build";
    const auto& [screen, ticked] = GetParam();
    fs::create_directories(home());
    const std::vector<Expectation> expected = screen.run(*this, ticked);
    ASSERT_FALSE(expected.empty());
    for (const Expectation& e : expected)
        EXPECT_EQ(fs::exists(fs::symlink_status(e.path)), e.stays)
            << screen.name << ": " << e.path << (e.stays ? " stays" : " goes");
}

const Screen kScreens[] = {
    {"clean_cache_folder", cleanCacheFolder}, {"clean_trash", cleanTrash},
    {"disk_explorer", diskExplorer},          {"duplicates", duplicates},
    {"uninstall_files", uninstallFiles},      {"privacy", privacy},
};

// Each name ticked once and left once; the bad byte and the name it reads as are never ticked
// together.
const std::set<std::string> kTicks[] = {{kBadByte, kNewline}, {kLookalike, kTrailingSpace}};

INSTANTIATE_TEST_SUITE_P(Screens, NamesAsBytes,
                         ::testing::Combine(::testing::ValuesIn(kScreens),
                                            ::testing::ValuesIn(kTicks)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param).count(kBadByte) ? "_badByteTicked"
                                                                             : "_lookalikeTicked");
                         });

}  // namespace
}  // namespace tovra::kit
