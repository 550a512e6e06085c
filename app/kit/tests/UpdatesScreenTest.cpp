// The Updates screen over a scripted engine: what each phase shows (header, content, footer),
// the rows and their version lines, the filter chips, keyboard reach of the update button, and
// the screen's looks in light and dark at 1× and 2×.

#include <gtest/gtest.h>

#include <QScrollBar>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QSettings>
#include <QTest>
#include <filesystem>

#include "app/kit/features/updates/UpdatesLeftAlone.h"
#include "app/kit/features/updates/UpdatesView.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/kit/tests/support/UninstallFixtures.h"
#include "app/ui/art/GlassShelf.h"
#include "app/ui/controls/FilterChips.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/lists/UpdateList.h"
#include "app/ui/typography/AppLabel.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using testing::q;
using E = EngineEvent;
using UScript = testing::ScriptedEngine::Script;
using UPK = UpdatesStore::Phase::Kind;

// Builds one app's update item as the engine would report it. Paths are derived from the id, so
// "vlc" gives "/opt/apps/vlc", the form a later Skipped event uses to point back at the app. Tests
// that need notes, a minimum system or an unselectable app change the fields afterwards through
// get<E::Item>().
E screenItem(const std::string& id, const std::string& name, const std::string& source,
             bool running = false) {
    E::Item i;
    i.section = "updates";
    i.id = id;
    i.label = name;
    i.path = "/opt/apps/" + id;
    i.source = source;
    i.current = "1.4.2";
    i.available = "1.5.0";
    i.selectable = true;
    i.running = running;
    return E{i};
}

// Holds a real UpdatesStore over a scripted engine, with its settings and plans in a temporary
// directory. It does not derive from a gtest class, so that both the plain tests and the
// parametrised look tests can mix it in beside their own gtest base.
class UpdatesScreenFixture {
  protected:
    UpdatesScreenFixture()
        : defaults_(q(tmp_.path() / "defaults.ini"), QSettings::IniFormat),
          store_(engine_, q(tmp_.path() / "plans"), defaults_, clock_) {}

    // The order is deliberately not the one on screen: rows come out by name as Firefox, Inkscape,
    // Obsidian, VLC. Index into this list for the events and into rows() for what is shown; VLC
    // alone is at 3 in both. The sources are one sparkle, one appstore and two brew.
    std::vector<E> sample() const {
        return {screenItem("org.inkscape", "Inkscape", "sparkle"),
                screenItem("obsidian", "Obsidian", "appstore", true),
                screenItem("firefox", "Firefox", "brew"), screenItem("vlc", "VLC", "brew")};
    }
    // Runs a whole check that reports these events in one batch. The script has to be queued
    // before check() asks the engine for it. A failed ASSERT returns from this helper only, so the
    // calling test carries on with whatever phase the store is in.
    void checkToResults(std::vector<E> events) {
        engine_.scripted.enqueue(
            UScript{{EngineEventBatch(events.begin(), events.end())}, std::nullopt});
        store_.check();
        store_.waitUntilIdle();
        ASSERT_EQ(store_.phase().kind, UPK::results);
    }
    // Finds the first widget of type W by its accessible name, or nullptr, which callers must
    // assert on before use. isVisibleTo asks whether the widget would show if root did, so this
    // works on a view that was never shown and passes over widgets hidden within it.
    template <typename W>
    static W* named(QWidget& root, const QString& name) {
        for (W* w : root.findChildren<W*>())
            if (w->accessibleName() == name && w->isVisibleTo(&root))
                return w;
        return nullptr;
    }

    // The order of these members matters: defaults_ takes its file from tmp_, and store_ is built
    // from all the others. Since members are destroyed in reverse, the store goes first, while its
    // engine, clock and settings still exist.
    base::TempDir tmp_;
    testing::uninstall::PlanLeavingEngine engine_;
    FakeClock clock_;
    QSettings defaults_;
    UpdatesStore store_;
};

// Protected inheritance still lets the TEST_F bodies reach store_ and engine_, as each of them is
// a class derived from this one.
class UpdatesScreenTest : public ::testing::Test, protected UpdatesScreenFixture {};

TEST_F(UpdatesScreenTest, RowsShowVersionsSourcesAndWhatARunningAppNeeds) {
    checkToResults(sample());
    auto rows = UpdatesView::rows(store_);
    // An ASSERT, since the lines below index into the rows and a short list would be read past its
    // end.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "Firefox");
    EXPECT_EQ(rows[0].from, "1.4.2");
    EXPECT_EQ(rows[0].to, "1.5.0");
    EXPECT_EQ(rows[0].sourceChip, L::text("updates.source.brew"));
    // The second argument is true for a row that can be ticked; the unselectable VLC further down
    // expects the same state with false.
    EXPECT_EQ(rows[0].status, ui::TaskStatus::pick(ui::CheckState::off, true));
    EXPECT_FALSE(rows[0].dimmed);
    EXPECT_FALSE(rows[0].runningLabel);
    // A running app says to quit it first; it may be ticked, and the apply skips it while it
    // still runs.
    EXPECT_EQ(rows[2].name, "Obsidian");
    EXPECT_EQ(rows[2].runningLabel, L::text("updates.open"));
    EXPECT_FALSE(rows[2].dimmed);
    EXPECT_EQ(rows[2].status, ui::TaskStatus::pick(ui::CheckState::off, true));
    // Ticked and unticked again, so the selection is empty before the later expectation that
    // toggling VLC adds nothing.
    store_.toggle("obsidian");
    EXPECT_EQ(store_.selected().size(), 1u);
    store_.toggle("obsidian");
    // One the engine offers no choice of is faded and cannot be ticked.
    auto fixed = sample();
    fixed[3].get<E::Item>()->selectable = false;
    checkToResults(fixed);
    const auto again = UpdatesView::rows(store_);
    EXPECT_TRUE(again[3].dimmed);
    EXPECT_EQ(again[3].status, ui::TaskStatus::pick(ui::CheckState::off, false));
    store_.toggle("vlc");
    EXPECT_TRUE(store_.selected().empty());
    // The row that cannot be chosen still counts as one of the list: Firefox and the faded VLC
    // make two.
    store_.setFilter(UpdatesStore::Filter::brew);
    EXPECT_EQ(UpdatesView::rows(store_).size(), 2u);
}

// Every source this system's rows can carry has its name on the row and on its chip, never a
// raw key; the words under the versions give the system a feed asks for through the screen's
// own text, and any other reason a row cannot be chosen as the tool says it.
TEST_F(UpdatesScreenTest, EverySourceIsNamedAndEachRowSaysWhyItCannotBeChosen) {
    for (const char* source : {"sparkle", "appstore", "brew", "deb", "flatpak"}) {
        // X sorts before Y, so row 0 is the source under test. Y's source is "other", which makes
        // the expected count of 1 below mean that the filter counts its own source and not both
        // apps.
        checkToResults({screenItem("x", "X", source), screenItem("y", "Y", "other")});
        EXPECT_EQ(UpdatesView::rows(store_)[0].sourceChip,
                  L::text(QStringLiteral("updates.source.") + source));
        // The comparison above would also hold if a missing key gave the same fallback on both
        // sides, so the key's existence is checked separately.
        EXPECT_TRUE(L::has(QStringLiteral("updates.source.") + source)) << source;
        EXPECT_TRUE(L::has(QStringLiteral("updates.filter.") + source)) << source;
        const auto filter = UpdatesStore::filterFrom(QString::fromLatin1(source));
        ASSERT_TRUE(filter) << source;
        EXPECT_EQ(store_.countOf(*filter), 1) << source;
    }
    EXPECT_EQ(L::text("updates.source.deb"), "Debian package");
    // One row's note and minimum system as the engine gives them, and the requirement line
    // expected from the two together.
    struct Case {
        std::optional<std::string> note, minimumOS;
        std::optional<QString> shown;
    };
    // The minimum system is used only where the note is about it: "needs system 15.2" with 15.2
    // becomes the screen's own sentence. A signature note keeps its words although a minimum of
    // 10.15 is present, a note without a minimum is passed through, and a minimum without a note
    // shows nothing.
    for (const Case& c : std::vector<Case>{
             {"needs system 15.2", "15.2",
              L::format(QStringLiteral("updates.needsOS"), QStringLiteral("15.2"))},
             {"cannot be verified: the update is not signed", "10.15",
              QStringLiteral("cannot be verified: the update is not signed")},
             {"needs an administrator: you cannot write to /opt", std::nullopt,
              QStringLiteral("needs an administrator: you cannot write to /opt")},
             {std::nullopt, "15.2", std::nullopt},
         }) {
        E row = screenItem("x", "X", "sparkle");
        row.get<E::Item>()->note = c.note;
        row.get<E::Item>()->minimumOS = c.minimumOS;
        checkToResults({row});
        EXPECT_EQ(UpdatesView::rows(store_)[0].requirement, c.shown) << c.note.value_or("-");
    }
}

// The screen says what the check looked at, under the list and in place of an "everything is
// current" it cannot know, and how many of the system's own packages it leaves to the system.
TEST_F(UpdatesScreenTest, WhatTheCheckLookedAtIsSaid) {
    // Makes an item that carries a count for a whole source instead of describing an app. Such
    // items feed the sentences about the check and make no rows: a report of nothing else leads to
    // the empty state below.
    const auto counted = [](const std::string& section, const std::string& id, E::Int count) {
        E::Item i;
        i.section = section;
        i.id = id;
        i.label = id;
        i.count = count;
        return E{i};
    };
    // Before the first check there is nothing to say, which is nullopt and not an empty string.
    EXPECT_EQ(UpdatesView::checkedText(store_), std::nullopt);
    // The checked counts add up to 1 + 0 + 12 + 1 = 14 apps. The 145 system packages are in a
    // section of their own, so they stay out of that sum and get their own sentence.
    const std::vector<E> report = {
        counted("updates_checked", "sparkle", 1), counted("updates_checked", "appstore", 0),
        counted("updates_checked", "deb", 12), counted("updates_checked", "flatpak", 1),
        counted("updates_elsewhere", "system_packages", 145)};
    std::vector<E> events = sample();
    events.insert(events.end(), report.begin(), report.end());
    UpdatesView view(store_);
    view.resize(900, 640);
    // Queued before show(), because the first showing of the view starts the check by itself.
    engine_.scripted.enqueue(UScript{{EngineEventBatch(events.begin(), events.end())}});
    view.show();
    store_.waitUntilIdle();
    // The expected time has hours and minutes only, so seconds are cut from locales whose short
    // format includes them. The time is read from the store's checkedAt(), not from the system
    // clock, so a minute passing during the test changes nothing.
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    const QString time = QLocale().toString(store_.checkedAt()->toLocalTime().time(), format);
    EXPECT_FALSE(time.isEmpty());
    // Written out in full and not built through L, so the sum, the joining of the sources and the
    // wording are tested together. The app store's count of 0 is left out of the sentence.
    const QString checked = "Checked 14 apps at " + time +
                            ": 1 with its own update feed, 12 from Debian packages, 1 from "
                            "Flatpak.";
    EXPECT_EQ(UpdatesView::checkedText(store_), checked);
    const QString system =
        "145 system packages have updates that no app comes from. Tovra "
        "leaves them to your system's software updater.";
    EXPECT_EQ(UpdatesView::systemText(store_), system);
    // Under the list the two sentences are joined by a space in one label's accessible name; the
    // empty state below puts a line break between them.
    auto* under = named<ui::AppLabel>(view, checked + " " + system);
    ASSERT_TRUE(under);
    EXPECT_TRUE(testing::shownWhole(under, &view));

    // Only the counts this time and no updates, which brings up the empty state. The same time is
    // expected in the text, as nothing in the test touches clock_ between the two checks.
    engine_.scripted.enqueue(UScript{{EngineEventBatch(report.begin(), report.end())}});
    store_.check();
    store_.waitUntilIdle();
    // Lets pending Qt events run before the labels are read, so the screen has caught up with the
    // store.
    QCoreApplication::processEvents();
    QStringList texts;
    for (auto* label : view.findChildren<ui::AppLabel*>())
        if (label->isVisibleTo(&view))
            texts << label->text();
    EXPECT_TRUE(texts.contains(L::text("updates.emptyTitle"))) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(checked + "\n" + system)) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.join(u' ').contains("Everything")) << texts.join(" | ").toStdString();
}

// Takes the two static helpers first, shownNotes for text and notesLink for links, then follows
// both through the view to the control on each row and a click on it.
TEST_F(UpdatesScreenTest, ReleaseNotesArePlainBoundedTextAndOnlyWebLinksOpen) {
    // Markup is taken apart, never drawn; controls go; the length is bounded.
    EXPECT_EQ(UpdatesView::shownNotes(QString("<p>Faster <b>start</b></p><p>x &lt;y&gt;</p>")),
              QString("Faster start\nx <y>"));
    // A right-to-left override and a control character are dropped. The literal is split before
    // "c" because C++ would otherwise read \x01c as one longer hex escape.
    EXPECT_EQ(UpdatesView::shownNotes(QString("a\u202Eb\x01"
                                              "c")),
              QString("abc"));
    // 20000 characters are cut to maxNotes, and the ellipsis comes on top of that, hence the + 1.
    const auto huge = UpdatesView::shownNotes(QString(20000, QChar('x')));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->size(), UpdatesView::maxNotes + 1);
    EXPECT_TRUE(huge->endsWith(QChar(0x2026)));
    // Notes that are nothing but a web address give no text to open; notesLink takes them up
    // instead.
    EXPECT_FALSE(UpdatesView::shownNotes(QString("https://example.org/notes")));
    // A link needs an http or https scheme and a host, and has to be the whole of the notes.
    // "httpx:" fails on the scheme, "http:/nohost" has no host, and an address inside a paragraph
    // tag is markup, not a bare link.
    struct Case {
        const char* notes;
        bool link;
    } cases[] = {{"https://example.org/notes", true}, {"http://example.org/n", true},
                 {"httpx://example.org", false},      {"http:/nohost", false},
                 {"<p>https://a.b</p>", false},       {"http ://a", false}};
    for (const Case& c : cases)
        EXPECT_EQ(UpdatesView::notesLink(QString(c.notes)).has_value(), c.link) << c.notes;

    auto withNotes = [](const std::string& id, const std::string& notes) {
        E e = screenItem(id, id, "brew");
        e.get<E::Item>()->releaseNotes = notes;
        return e;
    };
    checkToResults({withNotes("html", "<ul><li>One</li><li>Two</li></ul>"),
                    withNotes("link", "https://example.org/notes"),
                    screenItem("none", "none", "brew")});
    UpdatesView view(store_);
    view.resize(900, 640);
    view.show();
    ASSERT_TRUE(view.list());
    // Looks the row up in the list afresh and returns a copy, so a call after the click sees the
    // new state and not the one from before. An unknown id gives a default row.
    auto rowOf = [&](const QString& id) {
        for (const auto& r : view.list()->rows())
            if (r.id == id)
                return r;
        return ui::UpdateListRow{};
    };
    EXPECT_EQ(rowOf("html").notesControl, ui::UpdateListRow::Notes::inline_);
    EXPECT_EQ(rowOf("link").notesControl, ui::UpdateListRow::Notes::link);
    EXPECT_EQ(rowOf("none").notesControl, ui::UpdateListRow::Notes::none);
    EXPECT_FALSE(rowOf("html").open);
    // The control opens the notes under the row, through the store.
    const int index = 0;  // "html" sorts first
    ASSERT_EQ(view.list()->rows()[index].id, "html");
    // Row rectangles are in the list's coordinates, while the click goes to the viewport inside
    // it. The offset is the viewport's origin within the list; subtracting it puts the rectangle,
    // and so the parts worked out from it, in the viewport's coordinates.
    QWidget* vp = view.list()->rowsViewport();
    const QPoint offset = vp->mapTo(view.list(), QPoint());
    const auto parts = view.list()->parts(view.list()->rows()[index],
                                          view.list()->rowRect(index).translated(-offset));
    // Has to be checked before the click, which dereferences it; a row without notes has no such
    // rectangle to aim at.
    ASSERT_TRUE(parts.notesControl);
    QTest::mouseClick(vp, Qt::LeftButton, {}, parts.notesControl->center().toPoint());
    EXPECT_EQ(store_.openNotes(), std::set<QString>{"html"});
    EXPECT_TRUE(rowOf("html").open);
    EXPECT_EQ(rowOf("html").notes, QString::fromUtf8("\u2022 One\n\u2022 Two"));
    EXPECT_TRUE(store_.selected().empty());  // the control is no pick
}

// Covers the key hints beside the notes control and the fourth entry of the row menu. The view is
// never shown here: the rows come from the static functions and the menu is asked for by id.
TEST_F(UpdatesScreenTest, NotesNameTheirKeysAndTheRowMenuCopiesThem) {
    auto withNotes = [](const std::string& id, const std::string& notes) {
        E e = screenItem(id, id, "brew");
        e.get<E::Item>()->releaseNotes = notes;
        return e;
    };
    checkToResults({withNotes("html", "<p>One &amp; two</p>"),
                    withNotes("link", "https://example.org/notes"),
                    withNotes("bad", "http:/nohost"), screenItem("none", "none", "brew")});
    UpdatesView view(store_);
    const auto rows = UpdatesView::rows(store_);
    ASSERT_EQ(rows.size(), 4u);  // bad, html, link, none
    EXPECT_EQ(rows[2].notesLink, "https://example.org/notes");
    EXPECT_EQ(rows[2].notesHint, L::text("updates.notesLinkKeys"));
    EXPECT_EQ(rows[1].notesHint, L::text("updates.notesKeys"));
    EXPECT_FALSE(rows[1].notesLink);
    // A link that is no web page gives no control, so no key and nothing to copy.
    EXPECT_EQ(rows[0].notesControl, ui::UpdateListRow::Notes::none);
    EXPECT_FALSE(rows[0].notesHint || rows[0].notesLink);
    // Opening the notes changes the hint from the one that opens them to the one for open notes.
    // The store's updates() has the same order as the rows, so index 1 is "html" in both.
    store_.flipNotes("html");
    EXPECT_EQ(UpdatesView::row(store_, store_.updates()[1]).notesHint,
              L::text("updates.notesOpenKeys"));

    // The menu keeps its first three entries and ends with the copy where there are notes.
    struct Case {
        const char* id;
        const char* title;
        const char* copied;
    } cases[] = {{"html", "updates.copyNotes", "One & two"},
                 {"link", "updates.copyNotesLink", "https://example.org/notes"},
                 {"bad", nullptr, nullptr},
                 {"none", nullptr, nullptr}};
    for (const Case& c : cases) {
        const auto menu = view.rowMenu(c.id);
        ASSERT_GE(menu.size(), 3u) << c.id;
        EXPECT_EQ(menu[0].title, L::text("updates.ignoreVersion"));
        EXPECT_EQ(menu[1].title, L::text("updates.neverUpdate"));
        EXPECT_EQ(menu[2].title, L::text("projects.showInFinder"));
        if (!c.title) {
            EXPECT_EQ(menu.size(), 3u) << c.id;
            continue;
        }
        // The size is asserted before menu[3] is read and its action called.
        ASSERT_EQ(menu.size(), 4u) << c.id;
        EXPECT_EQ(menu[3].title, L::text(c.title));
        // Reset on every round, so that an action that copies nothing cannot pass on text left by
        // the round before.
        QGuiApplication::clipboard()->setText("before");
        menu[3].action();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
    }
}

// Without progress the text is the plain one; after a report of 5 out of 12 it names both numbers.
// The text is read once the run has ended, so the store has to keep the last progress it was
// given.
TEST_F(UpdatesScreenTest, CheckingTextCountsOnlyWithATotal) {
    EXPECT_EQ(UpdatesView::checkingText(store_), L::text("updates.checking"));
    engine_.scripted.enqueue(UScript{{{E{E::Progress{"updates", 5, 12, {}, {}, {}}}}}});
    store_.check();
    store_.waitUntilIdle();
    EXPECT_EQ(UpdatesView::checkingText(store_),
              L::format(QStringLiteral("updates.checked"), qint64(5), qint64(12)));
}

// One view goes through a whole round: check, filter, ignore, tick, update. The engine's calls are
// counted over all of it, so adding a step that runs the engine shifts the indices used near the
// end.
TEST_F(UpdatesScreenTest, ChipsFilterTheListAndTheUpdateButtonFollowsTheTicks) {
    UpdatesView view(store_);
    view.resize(900, 640);
    const auto events = sample();
    engine_.scripted.enqueue(UScript{{EngineEventBatch(events.begin(), events.end())}});
    view.show();  // a first showing checks
    store_.waitUntilIdle();
    ASSERT_EQ(store_.phase().kind, UPK::results);
    ASSERT_TRUE(view.chips());
    EXPECT_TRUE(view.chips()->isVisibleTo(&view));
    // The chips are "all" and one for each source present, in the order all, sparkle, appstore,
    // brew. The presses below go by these positions.
    EXPECT_EQ(view.chips()->options().size(), 4u);
    // A short list sits in a panel of its own height, one row among them: its rows and the
    // panel's inset.
    view.chips()->press(1);  // sparkle
    ASSERT_EQ(view.list()->rows().size(), 1u);
    // The panel's new height is only in place after the layout events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.list()->parentWidget()->height(), qRound(view.list()->rowRect(0).height()) + 16);
    view.chips()->press(3);  // brew
    EXPECT_EQ(store_.filter(), UpdatesStore::Filter::brew);
    EXPECT_EQ(view.list()->rows().size(), 2u);
    QCoreApplication::processEvents();
    // Rows are QRectF, whose bottom is y plus height without QRect's off-by-one, so the second
    // row's bottom serves as the height of both rows.
    EXPECT_EQ(view.list()->parentWidget()->height(), qRound(view.list()->rowRect(1).bottom()) + 16);

    // Ignoring the store's only app takes its chip away and recounts "all".
    engine_.scripted.enqueue(UScript{});
    store_.ignore(store_.updates()[2], false);
    ASSERT_EQ(view.chips()->options().size(), 3u);
    EXPECT_EQ(view.chips()->options()[0].count, 3);

    // The count is part of the button's accessible name, so the button for zero apps and the one
    // for one app are looked up under different names.
    const QString none = L::format(QStringLiteral("updates.updateApps %lld"), qint64(0));
    auto* off = named<ui::ConfirmButton>(view, none);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->isEnabled());
    // A click anywhere on the row ticks it.
    ASSERT_EQ(view.list()->rows()[0].id, "firefox");
    // As with the notes control, the row's rectangle is moved from the list's coordinates into the
    // viewport's before its centre is clicked.
    QTest::mouseClick(view.list()->rowsViewport(), Qt::LeftButton, {},
                      view.list()
                          ->rowRect(0)
                          .translated(-view.list()->rowsViewport()->mapTo(view.list(), QPoint()))
                          .center()
                          .toPoint());
    EXPECT_EQ(store_.selected(), std::set<QString>{"firefox"});
    const QString one = L::format(QStringLiteral("updates.updateApps %lld"), qint64(1));
    auto* on = named<ui::ConfirmButton>(view, one);
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->isEnabled());
    // Return is the update button's key.
    EXPECT_EQ(on->shortcut(), QKeySequence(Qt::Key_Return));
    // The apply run's result has to be queued before the button is clicked, since the click starts
    // the run.
    engine_.scripted.enqueue(
        UScript{{{E{E::Updated{"updates", "firefox", {}, "1.4.2", "1.5.0", "brew"}}}}});
    ASSERT_TRUE(store_.canUpdate());
    on->click();
    // Checked before waiting, so the engine must have been called within the click itself. The
    // three calls are the check, the ignore and this apply, which makes the apply index 2.
    ASSERT_EQ(engine_.scripted.calls.size(), 3u);
    EXPECT_EQ(engine_.scripted.calls[2].arguments[0], "--apply-plan");
    store_.waitUntilIdle();
    EXPECT_EQ(store_.phase().kind, UPK::done);
    EXPECT_EQ(store_.updatedCount(), 1);
}

// Adds the same store and engine to the look tests, and files every picture under "updates".
class UpdatesShots : public testing::LookShots, protected UpdatesScreenFixture {
  protected:
    void shoot(QWidget* widget, const QString& name) {
        shootAs(widget, QStringLiteral("updates"), name, 1500);
    }
};

// Takes one view through checking, results, done and empty in that order, with a picture of each.
// Every phase starts from the store as the one before left it, so the steps cannot be reordered
// freely.
TEST_P(UpdatesShots, Phases) {
    UpdatesView view(store_);
    view.resize(900, 640);
    engine_.scripted.enqueue(
        UScript{{{sample()[0], E{E::Progress{"updates", 3, 9, {}, {}, {}}}}}, std::nullopt, true});
    store_.check();
    // Waits for the total of 9 to arrive and not for the store to be idle, because the picture has
    // to be taken while the check is still under way. stop() and the wait after it end that run
    // before the next script is queued.
    ASSERT_TRUE(testing::spinUntil([&] { return store_.stageTotal() == 9; }));
    shoot(&view, "checking");
    store_.stop();
    store_.waitUntilIdle();

    // The indices are those of sample(), not of the rows: 3 is VLC and 0 is Inkscape. The block
    // ends both references before the push_back calls below, which may move the events and leave
    // such references dangling.
    auto rich = sample();
    {
        auto& vlc = *rich[3].get<E::Item>();
        vlc.needsAdmin = true;
        vlc.releaseNotes =
            "<p>What is new in 1.5:</p><ul><li>Faster start</li><li>New "
            "<b>dark</b> look &amp; more</li><li>Fixes</li><li>More fixes</li>"
            "<li>Even more</li><li>Still more</li><li>The end</li></ul>";
        auto& inkscape = *rich[0].get<E::Item>();
        inkscape.releaseNotes = "https://inkscape.org/release/";
        inkscape.note = "needs system 14.0";
        inkscape.minimumOS = "14.0";
    }
    // This system's own sources, and what the check looked at.
    E gimp = screenItem("gimp", "GNU Image Manipulation Program", "deb");
    gimp.get<E::Item>()->needsAdmin = true;
    rich.push_back(gimp);
    rich.push_back(screenItem("org.example.Paint", "Paint", "flatpak"));
    // Counts per source for the line about what the check looked at, given as items without an app
    // of their own.
    for (auto [section, id, count] : std::vector<std::tuple<std::string, std::string, E::Int>>{
             {"updates_checked", "sparkle", 1},
             {"updates_checked", "appstore", 1},
             {"updates_checked", "brew", 2},
             {"updates_checked", "deb", 12},
             {"updates_checked", "flatpak", 3},
             {"updates_elsewhere", "system_packages", 145}}) {
        E::Item i;
        i.section = section;
        i.id = id;
        i.label = id;
        i.count = count;
        rich.push_back(E{i});
    }
    checkToResults(rich);
    // Firefox and VLC are ticked so that the update below has one app to install and one to skip.
    // VLC's long notes are opened for the picture.
    store_.toggle("firefox");
    store_.toggle("vlc");
    store_.flipNotes("vlc");
    shoot(&view, "results");
    shootAtWindowSizes(&view, QStringLiteral("updates"), QStringLiteral("results"), 1500);

    // The installed version is 1.5.1 although 1.5.0 was offered, so the shelf's text further down
    // proves that it shows what the run reported. VLC is skipped with the reason "signature" and
    // named by its path.
    engine_.scripted.enqueue(
        UScript{{{E{E::Updated{"updates", "firefox", {}, "1.4.2", "1.5.1", "brew"}},
                  E{E::Skipped{"updates", "/opt/apps/vlc", "signature", std::string("bad")}}}}});
    store_.update();
    store_.waitUntilIdle();
    ASSERT_EQ(store_.phase().kind, UPK::done);
    shoot(&view, "done");
    // The headline counts what was installed; the updated app stands on the shelf with its new
    // version.
    auto* summary = view.findChild<ui::DoneSummary*>();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->form(), ui::DoneSummary::Form::headline);
    auto* shelf = view.findChild<ui::GlassShelf*>();
    ASSERT_TRUE(shelf);
    // One app on the shelf: the skipped VLC has no place there and is listed under what was left
    // alone.
    EXPECT_EQ(shelf->shown(), (ui::GlassShelf::Split{1, 0}));
    QStringList shelfTexts;
    for (auto* label : shelf->findChildren<ui::AppLabel*>())
        shelfTexts << label->text();
    EXPECT_EQ(shelfTexts, (QStringList{"Firefox", "1.5.1"}));
    // What the run left alone: one line per app, with its reason, which keeps to one line
    // while the panel has room for it.
    auto* left = named<UpdatesLeftAlone>(
        view, L::format(QStringLiteral("updates.leftAlone %lld"), qint64(1)));
    ASSERT_TRUE(left);
    // The skip's reason picks the sentence by key. The detail "bad" is not part of the line, whose
    // accessible name is exactly the app's name and this sentence.
    const QString reasonText = L::text("updates.skip.signature");
    auto* line = named<QWidget>(*left, "VLC: " + reasonText);
    ASSERT_TRUE(line);
    ui::AppLabel* reason = nullptr;
    for (auto* label : line->findChildren<ui::AppLabel*>())
        if (label->text() == reasonText)
            reason = label;
    ASSERT_TRUE(reason);
    // Less than two line spacings of the label's own font means the text did not wrap, whatever
    // font the look uses.
    EXPECT_LT(reason->height(), 2 * QFontMetrics(reason->font()).lineSpacing())
        << reasonText.toStdString();
    // The way out stays in sight in every window, the smallest among them, and every part of
    // the summary can be scrolled whole into sight: a short pane scrolls, its badge with it.
    shootAtWindowSizes(
        &view, QStringLiteral("updates"), QStringLiteral("done"), 1500, [&](const QString& shot) {
            // Looked up and measured for each window size before anything is scrolled, so the
            // button has to be in sight as the window stands.
            auto* done = named<QAbstractButton>(view, L::text("smart.doneButton"));
            ASSERT_TRUE(done) << shot.toStdString();
            const QRect at(done->mapTo(&view, QPoint()), done->size());
            EXPECT_TRUE(view.rect().contains(at)) << shot.toStdString() << " " << at.y() << "+"
                                                  << at.height() << " in " << view.height();
            auto* summary = view.findChild<ui::DoneSummary*>();
            ASSERT_TRUE(summary) << shot.toStdString();
            // The shelf and the list were found before the window was resized and are used again
            // here, so a resize must keep those widgets alive. Zero margins scroll only as far as
            // it takes to bring each part into sight.
            for (QWidget* part : {static_cast<QWidget*>(shelf), static_cast<QWidget*>(left)}) {
                summary->scroller()->ensureWidgetVisible(part, 0, 0);
                EXPECT_TRUE(testing::shownWhole(part, &view))
                    << shot.toStdString() << ": " << part->metaObject()->className() << " shows "
                    << ui::testing::looks::shownRect(part, &view).height() << " of "
                    << part->height();
            }
            // Back to the top, so that the scrolling done here does not carry over into the next
            // window size.
            summary->scroller()->verticalScrollBar()->setValue(0);
        });

    // A check that finds nothing also ends in the results phase; the empty state is how the view
    // shows results without rows.
    checkToResults({});
    shoot(&view, "empty");
}

// Phases runs once for each look, every time with a fresh fixture and so with its own store,
// engine and temporary directory.
INSTANTIATE_TEST_SUITE_P(Looks, UpdatesShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
