// The Duplicates screen over its store and a scripted engine: the screen's decisions as tables
// (header, scan label, rows, footer, confirmation, done summary, folders panel), the view wired
// to the store (ticks, the done notice, a stopped run, the photo sets and the folders popover),
// and pictures of each phase in every look.

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QTimeZone>
#include <filesystem>
#include <fstream>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/duplicates/DuplicatesFoldersPanel.h"
#include "app/kit/features/duplicates/DuplicatesPhotoList.h"
#include "app/kit/features/duplicates/DuplicatesScreenModel.h"
#include "app/kit/features/duplicates/DuplicatesView.h"
#include "app/kit/platform/Thumbnails.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/lists/ThumbnailStrip.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
namespace DSM = DuplicatesScreenModel;
using E = EngineEvent;
using DupStore = DuplicatesStore;

// One copy in a duplicate group as a test writes it down, before dupScreenItem turns it into an
// engine event. The defaults describe a plain removable copy that is not ticked, so a table row
// spells out just what differs.
struct DupScreenCopy {
    // Arguments are positional and three bools stand side by side: keep, then preselected, then
    // selectable. The row {"g4", home + "/a.m4a", 300, false, false, false} is therefore a copy
    // that is not kept, not ticked and cannot be ticked.
    DupScreenCopy(std::string group, std::string path, qint64 bytes = 1000, bool keep = false,
                  bool preselected = false, bool selectable = true, int width = 0, int height = 0,
                  std::optional<std::string> modified = std::nullopt)
        : group(std::move(group)),
          path(std::move(path)),
          bytes(bytes),
          keep(keep),
          preselected(preselected),
          selectable(selectable),
          width(width),
          height(height),
          modified(std::move(modified)) {}
    std::string group;
    std::string path;
    qint64 bytes;
    bool keep;
    bool preselected;
    bool selectable;
    int width;
    int height;
    std::optional<std::string> modified;
};

// The section defaults to the files scan; the photo tests pass "duplicates_images" to match the
// kind they set on the store.
E dupScreenItem(const DupScreenCopy& c, const std::string& section = "duplicates_files") {
    E::Item i;
    i.section = section;
    // The path doubles as the id, so the tests can name a copy by its path in toggle(), keep() and
    // the "m#" row ids.
    i.id = c.path;
    // Takes what follows the last slash. For a path without a slash, rfind gives npos and npos + 1
    // wraps to 0, so the label is the whole path.
    i.label = c.path.substr(c.path.rfind('/') + 1);
    i.path = c.path;
    i.group = c.group;
    i.bytes = c.bytes;
    i.keep = c.keep;
    i.selectable = c.selectable;
    i.selectedByDefault = c.preselected;
    // A width of 0 stands for "size not known": both fields are then left as the event has them by
    // default, and the height is ignored. The photo test relies on this for a tile without a pixel
    // size.
    if (c.width > 0) {
        i.width = c.width;
        i.height = c.height;
    }
    i.modified = c.modified;
    return E{i};
}

// The standard scan result. Three copies come ticked: two of g1 at 4.8 MB each and one of g2 at
// 1.2 MB, together 10.8 MB. In g3 no copy is kept or ticked and one lies outside the home; in g4
// the kept copy sits in a library and the other cannot be selected. Many expected counts below
// rest on these rows, so changing one moves them.
std::vector<E> dupScreenGroups(const std::string& home) {
    std::vector<DupScreenCopy> copies = {
        {"g1", home + "/Pictures/Trip/IMG_2041.jpg", 4'800'000, true, false, true, 0, 0,
         "2026-03-01T10:00:00Z"},
        {"g1", home + "/Downloads/IMG_2041.jpg", 4'800'000, false, true},
        {"g1", home + "/Desktop/IMG_2041 copy.jpg", 4'800'000, false, true},
        {"g2", home + "/Documents/Report 2026.pdf", 1'200'000, true},
        {"g2", home + "/Downloads/Report 2026.pdf", 1'200'000, false, true},
        {"g3", home + "/Music/Live.mp3", 9'100'000},
        {"g3", "/Volumes/Data/x/Live.mp3", 9'100'000},
        {"g4", home + "/Music/Lib.musiclibrary/a.m4a", 300, true},
        {"g4", home + "/a.m4a", 300, false, false, false}};
    std::vector<E> out;
    for (const auto& c : copies)
        out.push_back(dupScreenItem(c));
    return out;
}

// The default size is that of a g1 copy, so removals from other groups pass their own bytes.
E dupScreenRemoved(std::string path, qint64 bytes = 4'800'000) {
    E::Removed r;
    r.section = "duplicates_files";
    r.path = std::move(path);
    r.bytes = bytes;
    r.to = "trash";
    return E{r};
}

// For skips during a removal run. It leaves the section unset; the test about unreadable folders
// has its own helper that fills it in for a scan.
E dupScreenSkipped(std::string path, std::string reason) {
    E::Skipped s;
    s.path = std::move(path);
    s.reason = std::move(reason);
    return E{s};
}

E dupScreenSummary(qint64 bytes) {
    E::Summary s;
    s.bytes = bytes;
    return E{s};
}

// Stage and total are optional because a scan may report without either, and the label tests need
// both cases.
E dupScreenProgress(std::optional<std::string> stage, qint64 done, std::optional<qint64> total) {
    E::Progress p;
    p.stage = std::move(stage);
    p.done = done;
    p.total = total;
    return E{p};
}

// Searches the descendants of root, not root itself, and returns the first visible one with that
// accessible name, or null. isVisibleTo asks whether the widget would show if root did, so the
// search also works on a view that was never shown.
template <typename T>
T* dupFindNamed(QWidget* root, const QString& name) {
    for (T* w : root->findChildren<T*>())
        if (w->accessibleName() == name && w->isVisibleTo(root))
            return w;
    return nullptr;
}

QString dupKey(const char* key) {
    return L::text(QString::fromLatin1(key));
}

// Kept apart from ::testing::Test so that both the plain tests and the picture tests, which have a
// different gtest base, can inherit the same store, engine and clock.
class DuplicatesScreenFixture {
  protected:
    // The last argument decides whether a copy can be replaced by a clone: a path containing
    // "Desktop" is refused with "not_same_volume", and other paths give no reason against it.
    // Ticking or unticking the Desktop copy of g1 is thus how the tests switch the clone offer off
    // and on.
    DuplicatesScreenFixture() {
        store_ = std::make_unique<DupStore>(
            engine_, testing::q(tmp_.path() / "plans"), "/home/ada", settings_, clock_,
            [](const std::string& path, const std::string&) {
                return path.find("Desktop") != std::string::npos
                           ? std::optional<std::string>("not_same_volume")
                           : std::nullopt;
            });
    }
    // Runs one scripted scan to its results. An empty list means the standard groups, so
    // scanToResults({}) does not produce an empty result; to get one, pass events that hold no
    // items. The kind must be set beforehand, because the plan's file name follows it.
    void scanToResults(std::vector<E> events = {}) {
        if (events.empty())
            events = dupScreenGroups("/home/ada");
        engine_.enqueue({{events}, std::nullopt});
        store_->scan();
        // The directory has to exist first, since ofstream does not create missing parents and
        // would fail without a word. The stream is a temporary, so the plan file is flushed and
        // closed before the wait below begins.
        std::filesystem::create_directories(tmp_.path() / "plans");
        std::ofstream(tmp_.path() / "plans" /
                      (store_->kind() == DupStore::Kind::images ? "duplicates-images.json"
                                                                : "duplicates-files.json"))
            << "{}";
        store_->waitUntilIdle();
        // A failed ASSERT in a helper leaves the helper, not the test that called it, so the
        // test's own checks still run afterwards.
        ASSERT_EQ(store_->phase().kind, DupStore::Phase::results);
    }
    // Runs a removal of the ticked copies to its end. With stop set, the script's third field
    // keeps the engine run open after its events, so it ends through store_->stop(). The events
    // must then include a removal, or the wait for one times out.
    void runApply(std::vector<E> events, bool stop = false) {
        engine_.enqueue({{events}, std::nullopt, stop});
        store_->apply(DupStore::Action::trash);
        if (stop) {
            // Stopping before the removal has reached the store would test a run that moved
            // nothing. Waiting for the first removed copy makes the result the same each time.
            ASSERT_TRUE(testing::spinUntil([&] { return !store_->removed().empty(); }));
            store_->stop();
        }
        store_->waitUntilIdle();
    }

    // Declaration order matters here. settings_ builds its path from tmp_, so tmp_ comes first;
    // store_ is handed the engine, the settings and the clock, so it comes last and is destroyed
    // before them.
    base::TempDir tmp_;
    QSettings settings_{testing::q(tmp_.path() / "d.ini"), QSettings::IniFormat};
    testing::ScriptedEngine engine_;
    FakeClock clock_;
    std::unique_ptr<DupStore> store_;
};

class DuplicatesScreenTest : public ::testing::Test, protected DuplicatesScreenFixture {};

// ---- decisions -------------------------------------------------------------------------------

TEST_F(DuplicatesScreenTest, HeaderAndContentFollowPhaseAndAge) {
    // The key tells the idle states of the two kinds apart: 0 for files and 1 for images. Once
    // there are results it is 4.
    EXPECT_EQ(DSM::phaseKey(*store_), 0);
    EXPECT_EQ(DSM::content(*store_), DSM::Content::intro);
    EXPECT_EQ(DSM::subtitle(*store_), dupKey("duplicates.intro"));
    // With no folder added the count still reads 1, because the home folder is what gets scanned
    // then.
    EXPECT_EQ(DSM::foldersTitle(*store_), L::format(QStringLiteral("duplicates.foldersCount"), 1));
    store_->setKind(DupStore::Kind::images);
    EXPECT_EQ(DSM::phaseKey(*store_), 1);
    EXPECT_EQ(DSM::subtitle(*store_), dupKey("duplicates.introImages"));
    // Back to files before the scan, since the standard groups are file duplicates and the plan
    // name is chosen from the current kind.
    store_->setKind(DupStore::Kind::files);

    scanToResults();
    // The expected line counts 4 groups: g4 is included even though none of its copies can be
    // removed.
    const QString found = L::format(QStringLiteral("duplicates.foundLine"),
                                    L::format(QStringLiteral("duplicates.groups %lld"), 4),
                                    ui::SizeText::format(store_->foundBytes()));
    struct Case {
        double age;
        bool stale;
    };
    // The edge of a stale scan: at exactly 900 seconds the results are still shown, at 901 they
    // are not. When stale, the rescan button and the results footer go, and the subtitle adds the
    // age to the found line.
    for (const Case c : {Case{0, false}, Case{900, false}, Case{901, true}}) {
        // Each age is set from the scan's own time instead of advancing the clock, so the cases do
        // not add up and can be reordered. For 901 the clock stands 901,000 ms after the scan.
        clock_.set(store_->scannedAt()->addMSecs(qint64(c.age * 1000)));
        // The key stays 4 on both sides of the limit: growing stale changes what is shown, not the
        // phase.
        EXPECT_EQ(DSM::phaseKey(*store_), 4) << c.age;
        EXPECT_EQ(DSM::showsRescan(*store_), !c.stale) << c.age;
        EXPECT_EQ(DSM::content(*store_), c.stale ? DSM::Content::stale : DSM::Content::results)
            << c.age;
        EXPECT_EQ(DSM::subtitle(*store_), c.stale ? StaleCopy::subtitle(found, c.age) : found)
            << c.age;
        EXPECT_EQ(DSM::footer(*store_), c.stale ? DSM::Footer::none : DSM::Footer::results)
            << c.age;
    }
}

// Files below the engine's minimum size are never compared: the idle footer, the notes beside the
// results and the empty state say so, with the minimum of the kind shown.
TEST_F(DuplicatesScreenTest, TheScreenSaysWhichFilesAreTooSmallToBeCompared) {
    struct Case {
        DupStore::Kind kind;
        QString looksIn;
        QString note;
    };
    const Case cases[] = {
        {DupStore::Kind::files, "Looks in your home folder · files from 1 MB",
         "Files smaller than 1 MB are not compared."},
        {DupStore::Kind::images, "Looks in your home folder · photos from 50 KB",
         "Photos smaller than 50 KB are not compared."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note.toStdString());
        // No scan is run here; the three texts follow from the kind alone.
        store_->setKind(c.kind);
        EXPECT_EQ(DSM::looksInLine(*store_), c.looksIn);
        // The size note comes last in the list, after any notes about folders that could not be
        // read.
        EXPECT_EQ(DSM::notes(*store_).last(), c.note);
        EXPECT_EQ(DSM::emptyMessage(*store_), dupKey("duplicates.emptyMessage") + " " + c.note);
    }
}

// A folder the scan could not read is named, beside the groups and in the empty state, whose
// title then claims no more than what was read; files stored only online stay a count of their
// own.
TEST_F(DuplicatesScreenTest, WhatTheScanCouldNotReadIsNamed) {
    auto skipped = [](std::string path, std::string reason) {
        E::Skipped s;
        s.section = "duplicates_files";
        s.path = std::move(path);
        s.reason = std::move(reason);
        return E{s};
    };
    // The script holds one unreadable folder and one online file, but the summary says 3 were
    // skipped. The expected 2 is that total less the one folder, so it cannot come from counting
    // the online file events.
    E::Summary summary;
    summary.skipped = 3;
    scanToResults({skipped("/home/ada/Documents/private", "no_permission"),
                   skipped("/home/ada/cloud.pdf", "cloud"), E{summary}});
    EXPECT_EQ(store_->cloudSkipped(), 2) << "the summary counts the unreadable folder too";
    // The online file is left out of this list, which holds the skipped paths that get named.
    ASSERT_EQ(store_->scanSkipped().size(), 1u);
    EXPECT_EQ(DSM::emptyTitle(*store_), "No duplicates in what could be read");
    const QString named =
        "1 folder could not be read (no permission), so nothing in it was "
        "compared: ~/Documents/private.";
    // Checked as a beginning because more text follows in the message, such as the note on the
    // minimum size.
    EXPECT_TRUE(DSM::emptyMessage(*store_).startsWith(named))
        << DSM::emptyMessage(*store_).toStdString();
    EXPECT_TRUE(DSM::notes(*store_).contains(named));

    // Five unreadable folders, to pass the point where names are cut short: the first three are
    // listed and the other two become "and 2 more". The verb and pronoun change to the plural as
    // well.
    std::vector<E> many;
    for (int i = 0; i < 5; ++i)
        many.push_back(skipped("/home/ada/p" + std::to_string(i), "no_permission"));
    scanToResults(many);
    EXPECT_EQ(DSM::scanSkippedLines(*store_),
              QStringList{"5 folders could not be read (no permission), so nothing in them was "
                          "compared: ~/p0, ~/p1, ~/p2, and 2 more."});

    // The empty list brings in the standard groups, so this scan does find duplicates. What is
    // checked is that a scan without skipped folders clears the names left by the one before, and
    // that the title returns to its usual wording.
    scanToResults({});
    EXPECT_EQ(DSM::emptyTitle(*store_), dupKey("duplicates.emptyTitle"));
    EXPECT_TRUE(DSM::scanSkippedLines(*store_).isEmpty());
}

TEST_F(DuplicatesScreenTest, ScanLabelReadsTheStageWordExactly) {
    struct Case {
        std::optional<std::string> stage;
        qint64 done;
        std::optional<qint64> total;
        QString label;
    };
    const QString scanning = dupKey("duplicates.scanning");
    // The table in words: no stage means the general label even with a count; "walk" needs at
    // least one file; "hash" needs a total above zero; "Hash" with a capital is not recognised.
    // "prehash" shares the text of "hash", while "compare" shows no figures. An unknown word falls
    // back to the general label.
    const Case cases[] = {
        {std::nullopt, 5, 10, scanning},
        {"walk", 0, std::nullopt, scanning},
        {"walk", 7, std::nullopt, L::format(QStringLiteral("duplicates.stage.walk"), 7)},
        {"hash", 3, std::nullopt, scanning},
        {"hash", 3, 0, scanning},
        {"Hash", 3, 12, scanning},
        {"prehash", 3, 12, L::format(QStringLiteral("duplicates.stage.hash"), "3", "12")},
        {"image_hash", 3, 12, L::format(QStringLiteral("duplicates.stage.images"), "3", "12")},
        {"compare", 3, 12, dupKey("duplicates.stage.compare")},
        {"other", 3, 12, scanning}};
    for (const auto& c : cases) {
        // The run is held open so that the store is still scanning when the label is read. It is
        // stopped and waited for before the next case queues its own script.
        engine_.enqueue({{{dupScreenProgress(c.stage, c.done, c.total)}}, std::nullopt, true});
        store_->scan();
        // The stage alone would not show that the event arrived: in the first case it is nullopt,
        // as it can be before any progress. The count of 5 is what tells the two apart.
        ASSERT_TRUE(testing::spinUntil(
            [&] { return store_->stage() == c.stage && store_->stageDone() == c.done; }));
        EXPECT_EQ(DSM::scanStatus(*store_), c.label) << c.stage.value_or("none") << c.done;
        store_->stop();
        store_->waitUntilIdle();
    }
}

TEST_F(DuplicatesScreenTest, GroupAndCopyRowsWithTheirMenus) {
    scanToResults();
    // A snapshot of the rows. Later ticks do not change it, which is why the checks after a toggle
    // call fileNodes again.
    const auto nodes = DSM::fileNodes(*store_);
    ASSERT_EQ(nodes.size(), 4u);
    // Most to free first: the photo (two removable copies, 9.6 MB), then the 9.1 MB pair; the
    // library pair frees nothing and comes last.
    EXPECT_EQ(nodes[0].id, "g#g1");
    // Group rows have the id "g#" plus the group, copies "m#" plus the path. nodeMenu below takes
    // the same ids.
    EXPECT_EQ(nodes[1].id, "g#g3");
    EXPECT_EQ(nodes[3].id, "g#g4");
    const auto& photo = nodes[0];
    // The size in the subtitle is that of a single copy, 4.8 MB, not the 14.4 MB of the three
    // together.
    EXPECT_EQ(photo.subtitle, L::format(QStringLiteral("duplicates.copies %lld"), 3) +
                                  QStringLiteral(" \u00B7 ") + ui::SizeText::format(4'800'000));
    EXPECT_EQ(photo.state, ui::CheckState::on);  // both removable copies came ticked
    ASSERT_EQ(photo.children->size(), 3u);
    const auto& kept = (*photo.children)[0];
    // A copy's row names the file, then its folder: copies may bear other names.
    EXPECT_EQ(kept.title, "IMG_2041.jpg \u00B7 ~/Pictures/Trip");
    EXPECT_EQ((*photo.children)[2].title, "IMG_2041 copy.jpg \u00B7 ~/Desktop");
    // The kept copy cannot be ticked, which keeps one copy of the group out of reach of a removal.
    EXPECT_FALSE(kept.selectable);
    ASSERT_EQ(kept.chips.size(), 1u);
    EXPECT_EQ(kept.chips[0].text, dupKey("duplicates.keep"));
    // In dupScreenGroups this copy is given a modification date and the Downloads copy is not; the
    // first has a subtitle, the second none.
    EXPECT_TRUE(kept.subtitle.has_value());
    EXPECT_FALSE((*photo.children)[1].subtitle.has_value());

    // One of two removable copies ticked: mixed; the group click then ticks both.
    store_->toggle("/home/ada/Downloads/IMG_2041.jpg");
    EXPECT_EQ(DSM::fileNodes(*store_)[0].state, ui::CheckState::mixed);

    // A copy outside the home keeps its folder as it is; one in the home itself reads "~".
    const auto music = DSM::fileNodes(*store_)[1];
    EXPECT_EQ((*music.children)[1].title, "Live.mp3 \u00B7 /Volumes/Data/x");
    const auto library = DSM::fileNodes(*store_)[3];
    EXPECT_EQ(library.state, ui::CheckState::off);
    // One copy is kept and the other was sent as not selectable, so nothing is left for the
    // group's box to tick.
    EXPECT_FALSE(library.selectable);
    EXPECT_EQ((*library.children)[1].title, "a.m4a \u00B7 ~");
    // The kept copy that is in a library shows both chips, keep first.
    ASSERT_EQ((*library.children)[0].chips.size(), 2u);
    EXPECT_EQ((*library.children)[0].chips[1].text, dupKey("duplicates.inLibrary"));

    using Does = DSM::MenuEntry::Does;
    // Reduces a menu to its actions, in order, so that the checks do not depend on the wording of
    // the entries.
    auto does = [](const std::vector<DSM::MenuEntry>& menu) {
        std::vector<Does> out;
        for (const auto& e : menu)
            out.push_back(e.does);
        return out;
    };
    // The kept copy has no "keep" entry, since it is already the one; a removable copy has it
    // first.
    EXPECT_EQ(does(DSM::nodeMenu(*store_, "m#/home/ada/Pictures/Trip/IMG_2041.jpg")),
              (std::vector<Does>{Does::quickLook, Does::reveal}));
    EXPECT_EQ(does(DSM::nodeMenu(*store_, "m#/home/ada/Downloads/IMG_2041.jpg")),
              (std::vector<Does>{Does::keep, Does::quickLook, Does::reveal}));
    const auto groupMenu = DSM::nodeMenu(*store_, "g#g1");
    ASSERT_EQ(groupMenu.size(), 1u);
    // The single entry of a group acts on one file, here the kept copy.
    EXPECT_EQ(groupMenu[0].path, "/home/ada/Pictures/Trip/IMG_2041.jpg");
    EXPECT_TRUE(DSM::nodeMenu(*store_, "g#nothing").empty());
}

// The rows the list is handed on every change are the full rows once filled: open groups
// with their copies, closed ones without, whatever was ticked or kept before.
TEST_F(DuplicatesScreenTest, ListRowsFilledAsDrawnEqualTheFullRows) {
    scanToResults();
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    // The steps build on each other: each acts on the store as the one before left it. Their order
    // is therefore part of the test, as with "another copy kept", which comes after that same copy
    // was unticked.
    const std::vector<Step> steps = {
        {"as scanned", [] {}},
        {"a group opened", [&] { store_->setExpanded({"g#g1"}); }},
        {"a copy unticked", [&] { store_->toggle("/home/ada/Downloads/IMG_2041.jpg"); }},
        {"another copy kept", [&] { store_->keep("/home/ada/Downloads/IMG_2041.jpg"); }},
        {"every group open",
         [&] {
             store_->setExpanded({"g#g1", "g#g2", "g#g3", "g#g4"});
         }},
        {"a group ticked whole", [&] { store_->toggleGroup("g3"); }},
    };
    for (const auto& step : steps) {
        step.act();
        // Both forms are taken from the store in the same state, the full rows to compare with and
        // the light rows to be completed through fill().
        const auto full = DSM::fileNodes(*store_);
        auto rows = DSM::fileRows(*store_);
        ASSERT_EQ(rows.nodes.size(), full.size()) << step.what;
        for (size_t i = 0; i < full.size(); ++i) {
            auto& row = rows.nodes[i];
            ASSERT_TRUE(row.children) << step.what;
            const bool open = store_->expanded().count(row.id.toStdString()) > 0;
            // Before any fill, an open group already has its right number of children, while a
            // closed one has an empty list.
            EXPECT_EQ(row.children->size(), open ? full[i].children->size() : 0u) << step.what;
            // The height of a row follows from whether it has a subtitle: known before the fill.
            EXPECT_EQ(row.subtitle.has_value(), full[i].subtitle.has_value()) << step.what;
            rows.fill(row);
            // The group and its copies are filled one by one, as separate rows; the comparison
            // with the full row needs both done.
            for (auto& child : *row.children) {
                rows.fill(child);
            }
            // fileNodes includes the copies of closed groups, so the expected row is trimmed to
            // match. The children become an empty list, not an absent one, just as the light row
            // has them.
            auto expected = full[i];
            if (!open)
                expected.children = std::vector<ui::CheckNode>{};
            EXPECT_EQ(row, expected) << step.what << ": " << row.id.toStdString();
        }
    }
}

TEST_F(DuplicatesScreenTest, FooterCountsConfirmationAndCloneOffer) {
    EXPECT_EQ(DSM::footer(*store_), DSM::Footer::idle);
    EXPECT_TRUE(DSM::looksInLine(*store_).startsWith(L::format(
        QStringLiteral("duplicates.looksIn"), QStringLiteral("your home folder") + " · ")));
    // Three ways to show a folder: the home itself as "~", a folder in it as "~/Pictures", and
    // /home/ada2 in full. The last shares its first letters with the home but is not inside it, so
    // the shortening has to stop at a path boundary.
    store_->addFolder("/home/ada");
    store_->addFolder("/home/ada/Pictures");
    store_->addFolder("/home/ada2");
    EXPECT_TRUE(DSM::looksInLine(*store_).startsWith(
        L::format(QStringLiteral("duplicates.looksIn"),
                  QStringLiteral("~, ~/Pictures, /home/ada2")) +
        " · "));

    scanToResults();
    // Singular and plural texts of counts.
    store_->toggle("/home/ada/Downloads/Report 2026.pdf");
    // Three copies came ticked from the scan; these two toggles switch off the PDF and the Desktop
    // photo, leaving the photo in Downloads.
    store_->toggle("/home/ada/Desktop/IMG_2041 copy.jpg");
    EXPECT_EQ(DSM::selectionCount(*store_), "1 copy selected");
    EXPECT_EQ(store_->selectedMembers().size(), 1u);
    auto confirm = DSM::confirmContent(*store_, DupStore::Action::trash);
    EXPECT_EQ(confirm.title, "Move 1 copy to the Trash?");
    EXPECT_EQ(confirm.items, QStringList{"IMG_2041.jpg \u00B7 ~/Downloads"});
    EXPECT_EQ(confirm.tone, ui::ConfirmDialogContent::Tone::danger);
    // Offered, switched on and without a reason, because the one ticked copy is not on the Desktop
    // path that the fixture refuses.
    EXPECT_EQ(DSM::cloneOffer(*store_), (DSM::CloneOffer{true, true, std::nullopt}));

    // A copy on a volume that cannot clone: the offer stays, switched off, with its reason.
    store_->toggle("/home/ada/Desktop/IMG_2041 copy.jpg");
    EXPECT_EQ(DSM::selectionCount(*store_), "2 copies selected");
    // One refused copy is enough to switch the offer off for the whole selection, even though the
    // Downloads copy could be cloned.
    EXPECT_EQ(DSM::cloneOffer(*store_),
              (DSM::CloneOffer{true, false, dupKey("duplicates.cloneRefused.not_same_volume")}));
    confirm = DSM::confirmContent(*store_, DupStore::Action::clone);
    EXPECT_EQ(confirm.title, "Replace 2 copies with clones?");
    // Moving to the Trash is asked in the danger tone, cloning in the plain one, so the tone
    // depends on the action and not on the number of copies.
    EXPECT_EQ(confirm.tone, ui::ConfirmDialogContent::Tone::confirm);

    // Nothing selected: no offer, Trash present but off; the kept copy never counts.
    store_->toggle("/home/ada/Downloads/IMG_2041.jpg");
    store_->toggle("/home/ada/Desktop/IMG_2041 copy.jpg");
    EXPECT_TRUE(store_->selectedMembers().empty());
    EXPECT_EQ(DSM::cloneOffer(*store_), DSM::CloneOffer{});
    EXPECT_FALSE(store_->canApply());

    store_->setKind(DupStore::Kind::images);
    EXPECT_EQ(DSM::cloneOffer(*store_), DSM::CloneOffer{});
}

TEST_F(DuplicatesScreenTest, RunLabelAndDoneFigures) {
    scanToResults();
    engine_.enqueue({{{dupScreenRemoved("/home/ada/Downloads/IMG_2041.jpg")}}, std::nullopt, true});
    store_->apply(DupStore::Action::trash);
    // Read straight after apply(), before the event loop has run, so no removal has arrived and
    // the starting text is still shown.
    EXPECT_EQ(DSM::runLabel(*store_), dupKey("duplicates.applyStart"));
    ASSERT_TRUE(testing::spinUntil([&] { return !store_->removed().empty(); }));
    EXPECT_EQ(DSM::runLabel(*store_),
              L::format(QStringLiteral("duplicates.moving"), QStringLiteral("IMG_2041.jpg")));
    store_->stop();
    store_->waitUntilIdle();

    // Of the three ticked copies one was moved before the stop, which gives "1" of "3" in the line
    // and two copies left in place.
    auto f = DSM::doneFigures(*store_);
    EXPECT_EQ(f.detail, "1 copy");
    EXPECT_FALSE(f.cloneNote);
    ASSERT_TRUE(f.stoppedLine);
    EXPECT_TRUE(f.stoppedLine->startsWith(
        L::format(QStringLiteral("duplicates.stoppedPartway"), "1", "3")));
    EXPECT_TRUE(f.stoppedLine->endsWith(dupKey("duplicates.stoppedByYou")));
    EXPECT_EQ(f.left.size(), 2);
    EXPECT_FALSE(DSM::doneIsClean(*store_));

    // A run that fails after one removal and one skip: the engine's reason, skipped first.
    store_->dismissDone();
    // The Desktop photo and the PDF are still ticked from the first run; with this file the next
    // run has three copies again.
    store_->toggle("/Volumes/Data/x/Live.mp3");
    ASSERT_EQ(store_->selectedMembers().size(), 3u);
    // The script accounts for two of the three copies, one removed and one skipped, and then ends
    // in an error. Live.mp3 is not mentioned, which makes it "not reached". Because one copy did
    // move, the run ends as done with a stopped line and not as failed.
    engine_.enqueue({{{dupScreenRemoved("/home/ada/Desktop/IMG_2041 copy.jpg"),
                       dupScreenSkipped("/home/ada/Downloads/Report 2026.pdf", "busy:Preview")}},
                     EngineError{EngineError::Failed{1, "boom"}}});
    store_->apply(DupStore::Action::trash);
    store_->waitUntilIdle();
    ASSERT_EQ(store_->phase().kind, DupStore::Phase::done);
    f = DSM::doneFigures(*store_);
    ASSERT_EQ(store_->notReached(), std::vector<std::string>{"/Volumes/Data/x/Live.mp3"});
    const qint64 all = 3;
    EXPECT_EQ(*f.stoppedLine,
              stoppedPartwayText(
                  L::format(QStringLiteral("duplicates.stoppedPartway"), "1", QString::number(all)),
                  "engine"));
    ASSERT_EQ(f.left.size(), 2);
    // The engine's "busy:Preview" becomes the reason "in_use"; the part after the colon is not in
    // the reason.
    EXPECT_EQ(f.left[0].reason, "in_use");
    EXPECT_EQ(f.left[1].reason, "not_reached");
    EXPECT_EQ(f.leftTitle,
              L::format(QStringLiteral("duplicates.leftInPlace %lld"), qint64(f.left.size())));
}

// Before the first copy moves the engine hashes every chosen copy again, which takes minutes
// for thousands: the bar says so and fills with the check, then with the moves.
TEST_F(DuplicatesScreenTest, TheBarFollowsThePlanCheckThenTheMoves) {
    scanToResults();
    DuplicatesView view(*store_);
    view.resize(900, 640);
    // Reads the text of the bar now on screen. Replaced widgets wait for deletion as children of
    // the view, so deferred deletions are carried out first. The result is an empty string when no
    // bar is visible.
    auto bar = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::BarLoader* shown = nullptr;
        for (auto* loader : view.findChildren<ui::BarLoader*>())
            if (loader->isVisibleTo(&view))
                shown = loader;
        return shown ? shown->label()->text() + " " + shown->percentLabel()->text() : QString();
    };
    auto percent = [](double p) { return QStringLiteral("· ") + ui::barLoaderPercent(p); };
    auto checkingText = [](qint64 done) {
        return L::format(QStringLiteral("duplicates.checking"), L::count(done), L::count(12'000));
    };

    // A run without events that stays open: the test hands over the events itself, one step at a
    // time, and can look at the bar in between.
    engine_.enqueue({{}, std::nullopt, true});
    store_->apply(DupStore::Action::trash);
    ASSERT_EQ(store_->phase().kind, DupStore::Phase::applying);
    EXPECT_EQ(bar(), dupKey("duplicates.applyStart") + " " + percent(0));

    struct Step {
        std::vector<E> events;
        QString label;
        double progress;
    };
    // The check's share is done over total, 3,000 of 12,000 giving 0.25. The "hash" step would
    // give 0.9 if it were counted, so the unchanged 0.25 shows it is ignored. After the first move
    // the share starts over as 1 of the 3 ticked copies.
    const std::vector<Step> steps = {
        {{dupScreenProgress("verify", 0, 12'000)}, checkingText(0), 0.0},
        {{dupScreenProgress("verify", 3'000, 12'000)}, checkingText(3'000), 0.25},
        // A scan's stage words are not the check's.
        {{dupScreenProgress("hash", 9, 10)}, checkingText(3'000), 0.25},
        {{dupScreenProgress("verify", 12'000, 12'000)}, checkingText(12'000), 1.0},
        // The first move takes over: its name, and the share of the handed copies moved.
        {{dupScreenRemoved("/home/ada/Downloads/IMG_2041.jpg")},
         L::format(QStringLiteral("duplicates.moving"), QStringLiteral("IMG_2041.jpg")),
         1.0 / 3},
    };
    for (const Step& step : steps) {
        engine_.deliverToOpenRuns(EngineEventBatch(step.events.begin(), step.events.end()));
        // Delivers what was queued by the step, so that the store and the view are up to date
        // before the checks.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(DSM::runLabel(*store_), step.label);
        EXPECT_DOUBLE_EQ(DSM::runProgress(*store_), step.progress);
        EXPECT_EQ(bar(), step.label + " " + percent(step.progress)) << step.label.toStdString();
    }
    engine_.finishOpenRuns();
    store_->waitUntilIdle();

    // The next run starts from nothing checked.
    store_->dismissDone();
    // Two copies are still ticked from the first run, so there is something to apply without
    // ticking again.
    engine_.enqueue({{}, std::nullopt, true});
    store_->apply(DupStore::Action::trash);
    EXPECT_EQ(store_->checkTotal(), std::nullopt);
    EXPECT_EQ(DSM::runLabel(*store_), dupKey("duplicates.applyStart"));
    store_->stop();
    store_->waitUntilIdle();
}

TEST_F(DuplicatesScreenTest, FolderRowsMapEachShownFormToItsFirstFolder) {
    for (const char* f : {"/home/ada", "/home/ada/Music", "/home/adax", "/home/ada/"})
        store_->addFolder(f);
    const auto rows = DSM::folderRows(*store_);
    // "/home/ada/" with a slash at the end counts as a folder of its own and is shown as "~/",
    // distinct from "~". Looking up a form that is not shown gives nothing.
    EXPECT_EQ(rows.shown, (QStringList{"~", "~/Music", "/home/adax", "~/"}));
    EXPECT_EQ(rows.folderFor("~"), "/home/ada");
    EXPECT_FALSE(rows.folderFor("~/Nope"));

    store_->toggleOriginal("/home/ada/Music");
    // An original outside the scanned folders, to check that it gets no row in the panel and
    // survives the removal of another folder.
    store_->toggleOriginal("/elsewhere");
    DuplicatesFoldersPanel panel(*store_, {});
    ASSERT_EQ(panel.originalRows().size(), 4);
    // The panel is given the shown form and has to find the folder behind it. /home/ada/Music is
    // dropped from the folders and from the originals alike.
    panel.removeShown("~/Music");
    EXPECT_EQ(store_->folders(), (QStringList{"/home/ada", "/home/adax", "/home/ada/"}));
    // An original that is not a scanned folder has no row and stays.
    EXPECT_EQ(store_->originals(), QStringList{"/elsewhere"});
    // The panel's rows follow the store through posted events, so their number is checked after
    // these have been delivered.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(panel.originalRows().size(), 3);
    // A row click toggles that folder's place among the originals only.
    static_cast<QAbstractButton*>(panel.originalRows()[1])->click();
    QCoreApplication::sendPostedEvents();
    // With Music gone the rows are "~", "/home/adax" and "~/", so the click on row 1 adds
    // /home/adax after the original already there.
    EXPECT_EQ(store_->originals(), (QStringList{"/elsewhere", "/home/adax"}));
    EXPECT_EQ(store_->folders().size(), 3);

    // Nothing changes while a scan runs.
    engine_.enqueue({{}, std::nullopt, true});
    // A scan with no events, held open so that the store is still busy when the panel is asked to
    // remove a folder.
    store_->scan();
    panel.removeShown("~");
    EXPECT_EQ(store_->folders().size(), 3);
    store_->stop();
    store_->waitUntilIdle();

    // Works through a copy of the list, because each removal changes the store's own.
    const QStringList all = store_->folders();
    for (const QString& f : all)
        store_->removeFolder(f);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(panel.originalRows().isEmpty());
}

// ---- the view over the store -----------------------------------------------------------------

TEST_F(DuplicatesScreenTest, TicksReachTheStoreAndTheListIsUpdatedInPlace) {
    scanToResults();
    DuplicatesView view(*store_);
    view.resize(900, 640);
    ui::CheckGroupList* list = view.groupList();
    ASSERT_TRUE(list);
    store_->toggle("/home/ada/Downloads/IMG_2041.jpg");
    // The same list, with the store's new nodes.
    EXPECT_EQ(view.groupList(), list);
    std::vector<ui::CheckState> shown;
    // The list mixes group lines with the lines of open groups' copies; depth 0 picks out the
    // groups, whose order is that of fileNodes.
    for (std::size_t row = 0; row < list->lineCount(); ++row)
        if (const ui::CheckTreeLine line = list->line(row); line.depth == 0)
            shown.push_back(line.node->state);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], ui::CheckState::mixed);

    // Clone offered but off, with its reason as the button's description.
    store_->toggle("/home/ada/Downloads/IMG_2041.jpg");
    // The footer may have been rebuilt by the toggles. Buttons waiting for deletion are cleared
    // first, so the search cannot find an old one with the same name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* clone = dupFindNamed<ui::KitButton>(&view, dupKey("duplicates.keepAll"));
    ASSERT_TRUE(clone);
    EXPECT_FALSE(clone->isEnabled());
    EXPECT_EQ(clone->accessibleDescription(), dupKey("duplicates.cloneRefused.not_same_volume"));

    // The panel ignores input while a run works on it.
    engine_.enqueue({{}, std::nullopt, true});
    view.ask(DupStore::Action::trash);
    ASSERT_TRUE(view.isConfirming());
    ASSERT_TRUE(view.confirmSheet());
    ui::KitButton* confirm = nullptr;
    // The button is found by its text within the sheet, which keeps a button of the same name
    // elsewhere in the view out of the search.
    for (auto* b : view.confirmSheet()->findChildren<ui::KitButton*>())
        if (b->text() == dupKey("duplicates.moveToTrash"))
            confirm = b;
    ASSERT_TRUE(confirm);
    confirm->click();
    EXPECT_FALSE(view.pending());
    EXPECT_EQ(store_->phase().kind, DupStore::Phase::applying);
    EXPECT_FALSE(view.resultsPanel()->isEnabled());
    store_->stop();
    store_->waitUntilIdle();
}

TEST_F(DuplicatesScreenTest, ACleanTrashRunShowsItsNoticeAndReturnsToTheResults) {
    scanToResults();
    DuplicatesView view(*store_);
    view.resize(900, 640);
    view.show();
    // The events cover the three ticked copies, 4.8 + 4.8 + 1.2 = 10.8 MB, with none skipped or
    // left over. That is what lets the view show the notice and return to the results without a
    // click.
    runApply({dupScreenRemoved("/home/ada/Downloads/IMG_2041.jpg"),
              dupScreenRemoved("/home/ada/Desktop/IMG_2041 copy.jpg"),
              dupScreenRemoved("/home/ada/Downloads/Report 2026.pdf", 1'200'000),
              dupScreenSummary(10'800'000)});
    ASSERT_TRUE(view.doneNotice()->notice());
    EXPECT_EQ(*view.doneNotice()->notice(), ui::SizeText::format(10'800'000) + " " +
                                                dupKey("duplicates.trashedWord") +
                                                " \u00B7 3 copies");
    EXPECT_EQ(store_->phase().kind, DupStore::Phase::results);
    // The line rests above the footer's buttons, never over them.
    QWidget* box = view.doneNotice()->box();
    ASSERT_TRUE(box);
    // The notice and the footer get their places as the event loop runs, so the positions are
    // polled for up to three seconds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QWidget* bar = view.footerBar();
            if (!bar || !bar->isVisible())
                return false;
            // The footer's position is brought into the view's coordinates for the comparison with
            // the box. Requiring a height above 0 rules out a bar that has not been laid out yet.
            const QRect footer(bar->mapTo(&view, QPoint(0, 0)), bar->size());
            return box->geometry().bottom() < footer.top() && footer.height() > 0;
        },
        3000))
        << "notice " << box->geometry().y() << "+" << box->height();

    // One copy left in place keeps the done state on screen.
    ASSERT_EQ(store_->groups().size(), 1u);  // only the pair with a copy on another volume
    store_->toggle("/Volumes/Data/x/Live.mp3");
    // The same kind of run, but its one copy is skipped. No notice takes over, and the phase stays
    // done until the user presses the button.
    runApply({dupScreenSkipped("/Volumes/Data/x/Live.mp3", "changed"), dupScreenSummary(0)});
    EXPECT_EQ(store_->phase().kind, DupStore::Phase::done);
    EXPECT_TRUE(dupFindNamed<QWidget>(&view, dupKey("smart.doneButton")));
}

TEST_F(DuplicatesScreenTest, AStoppedRunReadsAsStoppedNeverAsFinished) {
    scanToResults();
    DuplicatesView view(*store_);
    view.show();
    runApply({dupScreenRemoved("/home/ada/Downloads/IMG_2041.jpg")}, true);
    EXPECT_FALSE(view.doneNotice()->notice());
    EXPECT_EQ(store_->phase().kind, DupStore::Phase::done);
    // Collects the accessible names of the visible widgets, so the check holds wherever on the
    // done screen the stopped line is placed.
    QStringList texts;
    for (QWidget* w : view.findChildren<QWidget*>())
        if (w->isVisibleTo(&view))
            texts << w->accessibleName();
    const QString all = texts.join('\n');
    EXPECT_TRUE(all.contains(*DSM::doneFigures(*store_).stoppedLine)) << all.toStdString();
}

TEST_F(DuplicatesScreenTest, PhotoSetsShowTilesSeparatorsAndTheKeptPhoto) {
    // Set before the scan, because both the plan file and the view's choice of the photo list
    // depend on the kind.
    store_->setKind(DupStore::Kind::images);
    scanToResults(
        {dupScreenItem({"p1", "/home/ada/Pictures/a.jpg", 3000, true, false, true, 4032, 3024},
                       "duplicates_images"),
         dupScreenItem({"p1", "/home/ada/Pictures/b.jpg", 2000, false, false, true, 0, 0},
                       "duplicates_images"),
         dupScreenItem({"p2", "/home/ada/Pictures/c.jpg", 900, true, false, true, 10, 10},
                       "duplicates_images"),
         dupScreenItem({"p2", "/home/ada/Pictures/d.jpg", 800, false, false, true, 10, 10},
                       "duplicates_images")});
    Thumbnails thumbnails(testing::q(tmp_.path() / "thumbs"));
    DuplicatesView view(*store_, {}, nullptr, &thumbnails);
    view.resize(900, 640);
    view.show();
    DuplicatesPhotoList* list = view.photoList();
    ASSERT_TRUE(list);
    // Photo rows are named by the bare group id, without the "g#" that the file rows carry.
    EXPECT_EQ(list->rowIds(), (QStringList{"p1", "p2"}));
    // The separator belongs to the row below it, so the first row has none.
    EXPECT_FALSE(list->hasSeparator(0));
    EXPECT_TRUE(list->hasSeparator(1));
    const auto& tiles = list->strip(0)->items();
    ASSERT_EQ(tiles.size(), 2u);
    // Each tile names its photo and its folder; a photo's size in pixels comes with its bytes.
    EXPECT_EQ(tiles[0].title, "a.jpg");
    EXPECT_EQ(tiles[0].detail, ui::SizeText::format(3000) + " \u00B7 4032 \u00D7 3024");
    EXPECT_EQ(tiles[0].place, "~/Pictures");
    EXPECT_EQ(tiles[1].title, "b.jpg");
    EXPECT_EQ(tiles[1].detail, ui::SizeText::format(2000)) << "no pixel size when none is known";
    // The spoken text leaves out the word passed in, because this tile is not the kept one, and
    // has no pixel size either.
    EXPECT_EQ(ui::ThumbnailStrip::accessibilityText(tiles[1], "Keep"),
              "b.jpg, " + ui::SizeText::format(2000) + ", ~/Pictures");
    EXPECT_TRUE(tiles[0].kept);
    EXPECT_FALSE(tiles[0].selectable);
    // The row has room: every tile's name, sizes and folder show whole.
    ui::ThumbnailStrip* strip = list->strip(0);
    // The caption is worked out twice, at the tile's real width and at a practically unlimited
    // one; equal lines mean nothing was cut. The tiles must also not overlap, since a wide caption
    // could otherwise pass by running into its neighbour.
    EXPECT_TRUE(testing::spinUntil(
        [&] {
            for (const auto& tile : strip->items())
                if (strip->captionLines(tile, strip->captionWidth()) !=
                    strip->captionLines(tile, QWIDGETSIZE_MAX))
                    return false;
            return strip->tileRect(1).left() >= strip->tileRect(0).right();
        },
        20000))
        << strip->captionLines(tiles[0], strip->captionWidth()).join(" | ").toStdString();

    // Ticking a photo selects it; the row's bytes to free stay those of all removable copies.
    const qint64 before = store_->possibleBytes(store_->groups()[0]);
    store_->toggle("/home/ada/Pictures/b.jpg");
    EXPECT_TRUE(testing::spinUntil([&] { return list->strip(0)->items()[1].checked; }));
    EXPECT_EQ(store_->possibleBytes(store_->groups()[0]), before);

    // After the first set is gone, the new first row has no line.
    runApply({dupScreenRemoved("/home/ada/Pictures/b.jpg", 2000), dupScreenSummary(2000)});
    // With b.jpg gone, p1 has one photo left and is no longer a set, so p2 moves up to the first
    // row.
    ASSERT_TRUE(testing::spinUntil([&] { return list->rowIds() == QStringList{"p2"}; }));
    EXPECT_FALSE(list->hasSeparator(0));
}

// After a removal the sets left are laid out whole at once, not squeezed into the room the list
// had while it changed.
TEST_F(DuplicatesScreenTest, PhotoSetsLeftAfterARemovalAreShownWhole) {
    store_->setKind(DupStore::Kind::images);
    std::vector<E> sets;
    // Four sets of two photos each; the one ending in "a" is kept, the one ending in "b" can be
    // removed and starts unticked.
    for (const char* g : {"p1", "p2", "p3", "p4"})
        for (const char* n : {"a", "b"})
            sets.push_back(dupScreenItem({g, "/home/ada/Pictures/" + std::string(g) + n + ".jpg",
                                          3000, *n == 'a', false, true, 640, 480},
                                         "duplicates_images"));
    // Both ways back to the results are tried, since the list reappears differently: by itself
    // after a clean run, or when the done state is dismissed. Each pass scans afresh, so p1 is
    // there again in the second.
    for (const bool clean : {true, false}) {
        SCOPED_TRACE(clean ? "a clean run" : "a run that left a copy");
        scanToResults(sets);
        Thumbnails thumbnails(testing::q(tmp_.path() / "thumbs"));
        DuplicatesView view(*store_, {}, nullptr, &thumbnails);
        view.resize(900, 1200);
        view.show();
        store_->toggle("/home/ada/Pictures/p1b.jpg");
        store_->toggle("/home/ada/Pictures/p2b.jpg");
        std::vector<E> run = {dupScreenRemoved("/home/ada/Pictures/p1b.jpg", 3000)};
        if (!clean)
            run.push_back(dupScreenSkipped("/home/ada/Pictures/p2b.jpg", "changed"));
        run.push_back(dupScreenSummary(3000));
        runApply(run);
        if (!clean)
            store_->dismissDone();
        const QStringList left{"p2", "p3", "p4"};
        // The list is fetched anew on each try and checked for null, because the view may not have
        // one while the done state is shown.
        ASSERT_TRUE(testing::spinUntil([&] {
            auto* list = view.photoList();
            return list && list->rowIds() == left;
        }));
        // Every row of the three sets fits in the list as it stands, the window having room.
        ASSERT_TRUE(testing::spinUntil([&] {
            // Adds up the preferred heights of the rows, ending at the first index that has no
            // strip. A list at least that high shows its rows without squeezing or scrolling.
            auto* list = view.photoList();
            int rows = 0;
            for (int i = 0; list->strip(i); ++i)
                rows += list->strip(i)->parentWidget()->sizeHint().height();
            return list->height() >= rows;
        })) << "the list is "
            << view.photoList()->height() << " high";
    }
}

TEST_F(DuplicatesScreenTest, TheFoldersPopoverEditsTheStoreAndIsClosedWhileBusy) {
    DuplicatesView view(*store_);
    view.resize(900, 640);
    view.show();
    view.setShowFolders(true);
    ASSERT_TRUE(view.foldersPopover());
    EXPECT_TRUE(dupFindNamed<QWidget>(view.foldersPopover(), dupKey("duplicates.folders")));
    view.setShowFolders(false);
    // The closed popover is deleted later by the event loop; carrying that out now lets the next
    // line see it gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view.foldersPopover());
    // An open scan keeps the store busy while the button is looked at. The button is found by its
    // title, which includes the folder count.
    engine_.enqueue({{}, std::nullopt, true});
    store_->scan();
    auto* folders = dupFindNamed<QWidget>(&view, DSM::foldersTitle(*store_));
    ASSERT_TRUE(folders);
    EXPECT_FALSE(folders->isEnabled());
    store_->stop();
    store_->waitUntilIdle();
}

// ---- pictures ----------------------------------------------------------------------------------

void writeDupPhoto(const fs::path& path, QColor color, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    // Draws a darker line on each eighth row, shading from factor 110 at the left to 149 at the
    // right of a 320-pixel image. Multiplying by 40 before dividing matters: in whole numbers x /
    // w would be 0 throughout.
    for (int y = 0; y < h; y += 8)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, color.darker(110 + (x * 40) / w));
    // QImage::save does not create missing folders, so the parent is made first.
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

class DuplicatesShots : public testing::LookShots, protected DuplicatesScreenFixture {
  protected:
    void shoot(QWidget* widget, const QString& name) {
        shootAs(widget, QStringLiteral("duplicates"), name, 800);
    }
};

// One view is taken through the phases in order, and each picture starts from the state the
// previous part left. When adding a phase, stop its run and close its sheet or popover so that it
// does not reach the next picture.
TEST_P(DuplicatesShots, Phases) {
    DuplicatesView view(*store_);
    view.resize(900, 640);
    shoot(&view, "intro");

    // Held open so that the progress, 1,240 of 3,100, stands still while the picture is taken.
    engine_.enqueue({{{dupScreenProgress("hash", 1'240, 3'100)}}, std::nullopt, true});
    store_->scan();
    ASSERT_TRUE(testing::spinUntil([&] { return store_->stage().has_value(); }));
    shoot(&view, "scanning");
    store_->stop();
    store_->waitUntilIdle();

    scanToResults();
    // Opens the group with a kept and two ticked copies and the one in a library, so that the
    // picture shows both kinds of chips.
    store_->setExpanded({"g#g1", "g#g4"});
    shoot(&view, "groups");
    shootAtWindowSizes(&view, QStringLiteral("duplicates"), QStringLiteral("groups"), 800);

    view.ask(DupStore::Action::trash);
    ASSERT_TRUE(view.confirmSheet());
    shoot(view.confirmSheet(), "confirmation");
    // Closes the question without starting a run; the ticks stay and are used by the stopped run
    // further down.
    view.cancelConfirm();

    store_->addFolder("/home/ada/Pictures");
    store_->addFolder("/home/ada/Backup");
    store_->toggleOriginal("/home/ada/Pictures");
    view.setShowFolders(true);
    ASSERT_TRUE(view.foldersPopover());
    shoot(view.foldersPopover(), "folders");
    view.setShowFolders(false);

    runApply({dupScreenRemoved("/home/ada/Downloads/IMG_2041.jpg")}, true);
    shoot(&view, "done-stopped");

    // A move onto a full disk that could do nothing: the failure, with its cause.
    store_->dismissDone();
    // The clock does not move by itself, so without this step the second scan would bear the same
    // time as the first.
    clock_.advance(1);
    scanToResults();
    // The only copy reported is skipped, the summary frees 0 bytes and the run ends with a full
    // disk. With nothing moved the phase becomes failed, unlike a run that breaks off after a
    // removal, which ends as done.
    engine_.enqueue(
        {{{dupScreenSkipped("/home/ada/Downloads/IMG_2041.jpg", "failed"), dupScreenSummary(0)}},
         EngineError{EngineError::DiskFull{}}});
    // This object is shared by the whole process. The shortage is reported before the run so that
    // the failure picture can show it, and set back to 0 afterwards so that later tests and looks
    // do not see it.
    EngineDiskSpace::shared().report(QStringLiteral("duplicates"), 3);
    store_->apply(DupStore::Action::trash);
    store_->waitUntilIdle();
    ASSERT_EQ(store_->phase(), DupStore::Phase::failedWith("apply"));
    shoot(&view, "disk-full");
    EngineDiskSpace::shared().report(QStringLiteral("duplicates"), 0);
}

// Uses real image files, unlike the other photo tests, because the thumbnails have to be decoded
// for the picture.
TEST_P(DuplicatesShots, PhotosWithThumbnails) {
    const fs::path pics = tmp_.path() / "Pictures";
    const QColor colors[] = {QColor(70, 130, 180), QColor(200, 120, 60), QColor(90, 160, 90)};
    std::vector<E> items;
    for (int g = 0; g < 6; ++g)
        for (int i = 0; i < 3; ++i) {
            const fs::path p =
                pics / ("set" + std::to_string(g) + "_" + std::to_string(i) + ".png");
            // The three base colours repeat after three sets, and the second round is 15 points
            // lighter. Within a set each photo is a little lighter and smaller: the third is 240
            // by 180 with a scripted size of 160,000 bytes.
            writeDupPhoto(p, colors[g % 3].lighter(100 + 10 * i + 15 * (g / 3)), 320 - 40 * i,
                          240 - 30 * i);
            items.push_back(
                dupScreenItem({"p" + std::to_string(g), p.string(), 200'000 - 20'000 * i, i == 0,
                               i == 2, true, 320 - 40 * i, 240 - 30 * i},
                              "duplicates_images"));
        }
    store_->setKind(DupStore::Kind::images);
    scanToResults(items);
    Thumbnails thumbnails(testing::q(tmp_.path() / "thumbs"));
    DuplicatesView view(*store_, {}, nullptr, &thumbnails);
    view.resize(900, 640);
    view.show();
    // Only the rows in view ask for their pictures; each of those gets all of its own.
    DuplicatesPhotoList* list = view.photoList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            // With no row requested yet, the loop below would find nothing missing and the wait
            // would end too early.
            if (list->requestedRows().isEmpty())
                return false;
            // Requested rows are known by id but strips by index, so the rows are walked in order
            // and those without a request are passed over.
            for (int r = 0; r < list->rowIds().size(); ++r)
                if (list->requestedRows().contains(list->rowIds()[r]))
                    for (const auto& item : list->strip(r)->items())
                        if (item.image.isNull())
                            return false;
            return true;
        },
        // Each picture is decoded in a process of its own, which under the sanitizers on a busy
        // machine takes most of 20 s to start and answer for the rows in view.
        60000));
    // Six sets do not fit into a window 640 high, so a request from each row would mean that
    // pictures are loaded for rows out of sight.
    EXPECT_LT(list->requestedRows().size(), list->rowIds().size());
    shoot(&view, "photos");
}

// Runs each picture test once per look, with the look's name as the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Looks, DuplicatesShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
