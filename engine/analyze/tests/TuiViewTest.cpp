/*
 * Checks the text that view draws for a Model, mostly as whole screens compared with stored ones.
 * The builders set up a folder, an overview and two states with work in progress, the latter by
 * sending real scan messages through the update functions. The scenes function then derives one
 * named model per golden screen for a given width and height. Comparison happens after colours are
 * stripped, while the width and injection checks read the raw screen. Since the scenes use
 * updateKey and the scan handlers, a change in those can alter a golden screen without any change
 * to the drawing code.
 */
#include "engine/analyze/tui/View.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "engine/analyze/tests/Fixtures.h"
#include "engine/analyze/tui/ScanUpdate.h"
#include "engine/analyze/tui/Update.h"
#include "engine/common/term/Renderer.h"
#include "engine/common/term/TextWidth.h"

namespace tovra::analyze::tui {
namespace {

// The screen as a person reads it: colour sequences dropped, trailing blanks kept visible.
std::string plain(const std::string& screen) {
    // Matches just sequences that end in "m", the colour and style ones. Cursor or clear-screen
    // sequences stay in the text and would show up as a difference. It is static because building
    // a regex on each call is costly.
    static const std::regex sgr("\x1b\\[[0-9;]*m");
    return std::regex_replace(screen, sgr, "");
}

// Like the other test's entries but under /srv/data. A size of -1 stands for a row not measured
// yet, as opposed to 0 for one known to be empty.
DirEntry viewEntry(std::string name, std::int64_t size, bool isDir = true) {
    DirEntry e;
    e.Name = name;
    e.Path = "/srv/data/" + name;
    e.Size = size;
    e.IsDir = isDir;
    return e;
}

Model folder(int width, int height) {
    Model m;
    m.path = "/srv/data";
    m.width = width;
    m.height = height;
    m.entriesAll = {viewEntry("photos", 6'000'000'000), viewEntry("music", 2'500'000'000),
                    viewEntry("archive.tar", 1'000'000'000, false), viewEntry("docs", 400'000'000),
                    viewEntry("tiny", 1000)};
    m.largeFilesAll = {{"archive.tar", "/srv/data/archive.tar", 1'000'000'000},
                       {"movie.mkv", "/srv/data/photos/movie.mkv", 700'000'000}};
    // The exact sum of the five rows, and the base of the percentages: photos is 6.0 of 9.9 GB, or
    // 60.6%, while tiny with its 1000 bytes falls under the "< 0.1%" floor.
    m.totalSize = 9'900'001'000;
    m.applyEntryFilter();
    m.applyLargeFilter();
    m.status = m.summary();
    return m;
}

Model overview(int width, int height) {
    Model m;
    m.path = "/";
    m.isOverview = true;
    m.width = width;
    m.height = height;
    m.diskFree = 120'000'000'000;
    // Just two of these three rows are drawn. Empty is known to be zero and hidden, while
    // Applications at -1 is still pending and shows a spinner.
    m.entriesAll = {viewEntry("Home", 40'000'000'000), viewEntry("Empty", 0),
                    viewEntry("Applications", -1)};
    // The overview's names are labels and need not match the last part of the path, so the paths
    // are set apart from them.
    m.entriesAll[0].Path = "/home/u";
    m.entriesAll[2].Path = "/opt";
    m.totalSize = 40'000'000'000;
    m.scanState = ScanState::partial;
    m.overviewScanning = true;
    m.status = "Scanning Applications..., 1 left";
    m.applyEntryFilter();
    return m;
}

// A live scan of /srv/data: the files are listed, music is measured, photos still runs.
Model live(int width, int height) {
    Model m;
    m.path = "/srv/data";
    m.width = width;
    m.height = height;
    m.scanning = true;
    // The request comes first, since its id and publication go into the messages that follow and
    // tie them to this scan.
    auto [id, publication] = newLiveScanRequest(m);
    LiveScanStartMsg start;
    start.id = id;
    start.path = m.path;
    // Folders arrive without a size, while the file's size is known from the listing. That is why
    // the starting total below is the file's 1.0 GB alone.
    start.entries = {viewEntry("photos", -1), viewEntry("music", -1),
                     viewEntry("archive.tar", 1'000'000'000, false)};
    start.totalSize = 1'000'000'000;
    start.totalFiles = 1;
    start.scanningPaths = {"/srv/data/photos", "/srv/data/music"};
    start.events = std::make_shared<LiveScanEventStream>(publication, 2);
    applyLiveScanStart(m, start);
    LiveScanEventMsg music;
    music.id = id;
    music.path = m.path;
    // Ends the work on music: its size becomes final and its row loses the spinner.
    music.kind = LiveEventKind::childDone;
    music.entry = viewEntry("music", 2'500'000'000);
    applyLiveScanEvent(m, music);
    // Copied from the music message to keep the same id and path. A progress event gives an
    // interim size, so photos counts 300 MB but keeps its spinner. The total is now 1.0 + 2.5 +
    // 0.3 = 3.8 GB.
    LiveScanEventMsg photos = music;
    photos.kind = LiveEventKind::childProgress;
    photos.entry = viewEntry("photos", 300'000'000);
    applyLiveScanEvent(m, photos);
    // The tick also advances the spinner by one frame, so the live screens show a different frame
    // from the others.
    tick(m);  // re-sorts: the cursor has not moved
    // The counters of the progress line are kept apart from the row sizes. The bytes are set to
    // the same 3.8 GB, so the header and the progress line agree.
    m.progress->filesScanned = 1200;
    m.progress->dirsScanned = 40;
    m.progress->bytesScanned = 3'800'000'000;
    return m;
}

// The overview with its first row measured and the others still running.
Model filling(int width, int height) {
    Model m = overview(width, height);
    m.overviewScanning = false;
    // Back to unmeasured, the state in which measuring can be scheduled. The formerly zero-sized
    // middle row becomes visible this way, and gets a name and path of its own.
    for (auto& e : m.entriesAll)
        e.Size = -1;
    m.entriesAll[1].Name = "Library";
    m.entriesAll[1].Path = "/var";
    m.applyEntryFilter();
    // Must run before the result is applied: the result carries the publication this command
    // handed out, here the first one, for the Home row.
    const Command measuring = scheduleOverviewScans(m);
    applyOverviewSize(
        m, OverviewSizeMsg{measuring.publications.at(0), "/home/u", 40'000'000'000, std::nullopt});
    return m;
}

// The scenes every golden screen is drawn from.
std::map<std::string, Model> scenes(int width, int height) {
    std::map<std::string, Model> out;
    out["folder"] = folder(width, height);
    Model large = folder(width, height);
    // Goes through the keys rather than setting fields: "t" opens the large files, "down" moves to
    // movie.mkv and the space marks it, which yields the "Del 1" hint and the "1 selected, 700.0
    // MB" status.
    updateKey(large, "t");
    updateKey(large, "down");
    updateKey(large, " ");
    out["large"] = large;
    Model confirm = folder(width, height);
    confirm.selected = 2;
    updateKey(confirm, "delete");
    out["confirm"] = confirm;
    Model scanning = folder(width, height);
    scanning.scanning = true;
    // Without rows the screen consists of the title, the progress line and the status, as in a
    // first scan with nothing cached.
    scanning.entriesAll.clear();
    scanning.applyEntryFilter();
    scanning.totalSize = 0;
    scanning.progress->filesScanned = 150;
    scanning.progress->dirsScanned = 12;
    scanning.progress->bytesScanned = 3'400'000;
    // With 150 files seen against 100 last time the ratio is 150%, but the screen says 99%, so a
    // folder that has grown does not appear finished while still scanning.
    scanning.lastTotalFiles = 100;
    // Long enough to be shortened in the middle at 80 columns, where start and end stay readable,
    // and to fit whole at 120.
    scanning.progress->setCurrentPath("/srv/data/photos/2019/holiday-in-the-mountains");
    scanning.status = "Scanning...";
    out["scanning"] = scanning;
    out["overview"] = overview(width, height);
    Model refused = folder(width, height);
    // Both flags together give the cached rows under a progress line. Delete is then refused, and
    // the scene proves that the refusal reaches the screen.
    refused.scanning = true;
    refused.viewNeedsRefresh = true;
    updateKey(refused, "delete");
    out["refused"] = refused;
    out["live"] = live(width, height);
    out["filling"] = filling(width, height);
    return out;
}

// Golden screens at 80x24 and 120x40. At 80 columns the name column narrows and the key hints
// the user needs least give way, so no line wraps and Delete, Back and Quit stay in sight; the
// status is drawn in every view. A live scan shows its rows as they are measured, and the overview
// each row as its measurement ends.
TEST(TuiView, GoldenScreens) {
    testing::IsolatedHome home;
    // Each text begins with a line break because the screen itself starts with an empty line.
    // Trailing blanks count: folder rows end in one, so an editor that trims line ends breaks the
    // comparison. Bars have 24 cells and are scaled to the largest row, not to the total: music is
    // 2.5 / 6.0 x 24 = 10 cells, docs 0.4 / 6.0 x 24 = 1.6, drawn as one full cell and a
    // five-eighths one. Even tiny gets the thinnest mark.
    const std::tuple<const char*, int, const char*> goldens[] = {
        {"confirm", 80, R"(
Analyze Disk  /srv/data  |  Total: 9.9 GB

   ○  1. ████████████████████████  60.6%  |  📁 photos                   6.0 GB 
   ○  2. ██████████                25.3%  |  📁 music                    2.5 GB 
 ▶ ○  3. ████                      10.1%  |  📄 archive.tar              1.0 GB 
   ○  4. █▋                         4.0%  |  📁 docs                   400.0 MB 
   ○  5. ▏                        < 0.1%  |  📁 tiny                     1.0 kB 

↑↓←→ | Space Select | Enter | / Filter | ⌫ Del | T Top 2 | Esc Back | Q Quit
Scanned 9.9 GB

Move to Trash: archive.tar, 1.0 GB  Press Enter to confirm  |  ESC cancel
)"},
        {"folder", 80, R"(
Analyze Disk  /srv/data  |  Total: 9.9 GB

 ▶ ○  1. ████████████████████████  60.6%  |  📁 photos                   6.0 GB 
   ○  2. ██████████                25.3%  |  📁 music                    2.5 GB 
   ○  3. ████                      10.1%  |  📄 archive.tar              1.0 GB 
   ○  4. █▋                         4.0%  |  📁 docs                   400.0 MB 
   ○  5. ▏                        < 0.1%  |  📁 tiny                     1.0 kB 

↑↓←→ | Space Select | Enter | / Filter | ⌫ Del | T Top 2 | Esc Back | Q Quit
Scanned 9.9 GB
)"},
        {"large", 80, R"(
Analyze Disk  /srv/data  |  Total: 9.9 GB

   ○  1. ████████████████████████  |  📄 /srv/data/archive.tar         1.0 GB
 ▶ ●  2. ████████████████▊         |  📄 /srv/da...otos/movie.mkv    700.0 MB

↑↓← | Space Select | / Filter | R Refresh | ⌫ Del 1 | Esc Clear | Q Quit
1 selected, 700.0 MB
)"},
        {"overview", 80, R"(
Analyze Disk  (120.0 GB free)
Select a location to explore:  ⠖ Scanning Applications..., 1 left

 ▶  1. ████████████████████████   --    |  Home                     40.0 GB 
    2.                            --    |  Applications           ⠖ scanning

↑↓→ | Enter | R Refresh | O Open | P Preview | F File | Esc/Q Quit
)"},
        {"refused", 80, R"(
Analyze Disk  /srv/data  |  Total: 9.9 GB

⠖ Scanning: 0 files, 0 dirs, 0 B
Showing cached results while refreshing...

 ▶ ○  1. ████████████████████████  60.6%  |  📁 photos                   6.0 GB 
   ○  2. ██████████                25.3%  |  📁 music                    2.5 GB 
   ○  3. ████                      10.1%  |  📄 archive.tar              1.0 GB 
   ○  4. █▋                         4.0%  |  📁 docs                   400.0 MB 
   ○  5. ▏                        < 0.1%  |  📁 tiny                     1.0 kB 

↑↓←→ | Space Select | Enter | / Filter | ⌫ Del | T Top 2 | Esc Back | Q Quit
Move to Trash is available after the scan finishes
)"},
        {"scanning", 80, R"(
Analyze Disk  /srv/data

⠖ Scanning 99%: 150 files, 12 dirs, 3.4 MB  /srv/data/p...liday-in-the-mountains

Scanning...
)"},
        {"live", 80, R"(
Analyze Disk  /srv/data  |  Total: 3.8 GB

⠲ Scanning: 1.2k files, 40 dirs, 3.8 GB

 ▶ ○  1. ████████████████████████  65.8%  |  📁 music                    2.5 GB 
   ○  2. █████████▋                26.3%  |  📄 archive.tar              1.0 GB 
   ○  3. ██▉                        7.9%  ⠲  📁 photos                 300.0 MB 

↑↓←→ | Space Select | Enter | / Filter | R Refresh | ⌫ Del | Esc Back | Q Quit
Scanning /srv/data...
)"},
        {"filling", 80, R"(
Analyze Disk  (120.0 GB free)
Select a location to explore:  ⠖ Scanning 3 directories..., 3 left

 ▶  1. ████████████████████████   --    |  Home                     40.0 GB 
    2.                            --    |  Library                ⠖ scanning
    3.                            --    |  Applications           ⠖ scanning

↑↓→ | Enter | R Refresh | O Open | P Preview | F File | Esc/Q Quit
)"},
        {"confirm", 120, R"(
Analyze Disk  /srv/data  |  Total: 9.9 GB

   ○  1. ████████████████████████  60.6%  |  📁 photos                                                         6.0 GB 
   ○  2. ██████████                25.3%  |  📁 music                                                          2.5 GB 
 ▶ ○  3. ████                      10.1%  |  📄 archive.tar                                                    1.0 GB 
   ○  4. █▋                         4.0%  |  📁 docs                                                         400.0 MB 
   ○  5. ▏                        < 0.1%  |  📁 tiny                                                           1.0 kB 

↑↓←→ | Space Select | Enter | / Filter | R Refresh | O Open | P Preview | F File | ⌫ Del | T Top 2 | Esc Back | Q Quit
Scanned 9.9 GB

Move to Trash: archive.tar, 1.0 GB  Press Enter to confirm  |  ESC cancel
)"},
        {"folder", 120, R"(
Analyze Disk  /srv/data  |  Total: 9.9 GB

 ▶ ○  1. ████████████████████████  60.6%  |  📁 photos                                                         6.0 GB 
   ○  2. ██████████                25.3%  |  📁 music                                                          2.5 GB 
   ○  3. ████                      10.1%  |  📄 archive.tar                                                    1.0 GB 
   ○  4. █▋                         4.0%  |  📁 docs                                                         400.0 MB 
   ○  5. ▏                        < 0.1%  |  📁 tiny                                                           1.0 kB 

↑↓←→ | Space Select | Enter | / Filter | R Refresh | O Open | P Preview | F File | ⌫ Del | T Top 2 | Esc Back | Q Quit
Scanned 9.9 GB
)"},
        {"large", 120, R"(
Analyze Disk  /srv/data  |  Total: 9.9 GB

   ○  1. ████████████████████████  |  📄 /srv/data/archive.tar                                            1.0 GB
 ▶ ●  2. ████████████████▊         |  📄 /srv/data/photos/movie.mkv                                     700.0 MB

↑↓← | Space Select | / Filter | R Refresh | O Open | P Preview | F File | ⌫ Del 1 | Esc Clear | Q/Ctrl+C Quit
1 selected, 700.0 MB
)"},
        {"overview", 120, R"(
Analyze Disk  (120.0 GB free)
Select a location to explore:  ⠖ Scanning Applications..., 1 left

 ▶  1. ████████████████████████   --    |  Home                     40.0 GB 
    2.                            --    |  Applications           ⠖ scanning

↑↓→ | Enter | R Refresh | O Open | P Preview | F File | Esc/Q Quit
)"},
        {"refused", 120, R"(
Analyze Disk  /srv/data  |  Total: 9.9 GB

⠖ Scanning: 0 files, 0 dirs, 0 B
Showing cached results while refreshing...

 ▶ ○  1. ████████████████████████  60.6%  |  📁 photos                                                         6.0 GB 
   ○  2. ██████████                25.3%  |  📁 music                                                          2.5 GB 
   ○  3. ████                      10.1%  |  📄 archive.tar                                                    1.0 GB 
   ○  4. █▋                         4.0%  |  📁 docs                                                         400.0 MB 
   ○  5. ▏                        < 0.1%  |  📁 tiny                                                           1.0 kB 

↑↓←→ | Space Select | Enter | / Filter | R Refresh | O Open | P Preview | F File | ⌫ Del | T Top 2 | Esc Back | Q Quit
Move to Trash is available after the scan finishes
)"},
        {"scanning", 120, R"(
Analyze Disk  /srv/data

⠖ Scanning 99%: 150 files, 12 dirs, 3.4 MB  /srv/data/photos/2019/holiday-in-the-mountains

Scanning...
)"},
        {"live", 120, R"(
Analyze Disk  /srv/data  |  Total: 3.8 GB

⠲ Scanning: 1.2k files, 40 dirs, 3.8 GB

 ▶ ○  1. ████████████████████████  65.8%  |  📁 music                                                          2.5 GB 
   ○  2. █████████▋                26.3%  |  📄 archive.tar                                                    1.0 GB 
   ○  3. ██▉                        7.9%  ⠲  📁 photos                                                       300.0 MB 

↑↓←→ | Space Select | Enter | / Filter | R Refresh | O Open | P Preview | F File | ⌫ Del | Esc Back | Q/Ctrl+C Quit
Scanning /srv/data...
)"},
        {"filling", 120, R"(
Analyze Disk  (120.0 GB free)
Select a location to explore:  ⠖ Scanning 3 directories..., 3 left

 ▶  1. ████████████████████████   --    |  Home                     40.0 GB 
    2.                            --    |  Library                ⠖ scanning
    3.                            --    |  Applications           ⠖ scanning

↑↓→ | Enter | R Refresh | O Open | P Preview | F File | Esc/Q Quit
)"},
    };
    // The scenes are built once per width and shared by the goldens, so drawing must not depend on
    // which screen was drawn before.
    std::map<int, std::map<std::string, Model>> byWidth{{80, scenes(80, 24)},
                                                        {120, scenes(120, 40)}};
    for (auto [name, width, golden] : goldens) {
        // A golden whose name has no scene makes at() throw, which fails the test rather than
        // comparing with an empty model.
        const std::string screen = view(byWidth.at(width).at(name));
        EXPECT_EQ(plain(screen), golden) << name << " at " << width;
        // Checked on the coloured screen in display columns, not bytes: the bars and arrows take
        // several bytes each, and the folder icons take two columns.
        for (const auto& line : term::splitLines(screen))
            EXPECT_LE(term::displayWidth(line), static_cast<std::size_t>(width)) << name << line;
    }
    // Eight scenes at two widths must equal sixteen goldens. A scene added without its golden
    // screens fails here instead of going unchecked.
    EXPECT_EQ(byWidth.size() * byWidth.at(80).size(), std::size(goldens));
}

// The overview's status line: "Analyzing disk usage..." while nothing is measured yet, the status
// while rows are measured or still pending, and the prompt alone once every row is known, what
// the last key said notwithstanding.
TEST(TuiView, OverviewStatusLine) {
    struct Case {
        const char* what;
        // Scanning and sizes vary independently, because a row can still be pending while no scan
        // is marked as running; the spinner must stay in that case.
        bool scanning;
        std::vector<std::int64_t> sizes;
        const char* status;
        const char* line;
    };
    const Case cases[] = {
        {"nothing measured yet",
         true,
         {-1, -1},
         "Checking system folders...",
         "Select a location to explore:  \u2816 Analyzing disk usage..."},
        {"one row measured",
         true,
         {5000, -1},
         "Scanning Applications..., 1 left",
         "Select a location to explore:  \u2816 Scanning Applications..., 1 left"},
        {"a row still pending",
         false,
         {5000, -1},
         "Scanning Applications..., 1 left",
         "Select a location to explore:  \u2816 Scanning Applications..., 1 left"},
        {"every row known", false, {5000, 0}, "Ready", "Select a location to explore:"},
        {"after a key's answer",
         false,
         {5000, 0},
         "Opening Home...",
         "Select a location to explore:"},
        {"after a refused move", false, {5000, 0}, "Cancelled", "Select a location to explore:"},
    };
    for (const Case& c : cases) {
        Model m = overview(80, 24);
        m.overviewScanning = c.scanning;
        // Cuts the overview to Home and Empty. With -1 the second row is pending, and with 0 it
        // counts as known, although it is hidden.
        m.entriesAll.resize(c.sizes.size());
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            m.entriesAll[i].Size = c.sizes[i];
        m.applyEntryFilter();
        m.status = c.status;
        const std::vector<std::string> lines = term::splitLines(plain(view(m)));
        ASSERT_GE(lines.size(), 4u) << c.what;
        EXPECT_EQ(lines[2], c.line) << c.what;
        EXPECT_EQ(lines[3], "") << c.what;  // a blank line before the rows
        // Searches the whole screen, so the answer to a key may not turn up on some other line
        // either. The "O Open" hint does not match this word.
        EXPECT_EQ(plain(view(m)).find("Opening"), std::string::npos) << c.what;
    }
}

TEST(TuiView, NamesCannotDriveTheTerminal) {
    Model m = folder(120, 40);
    // The name holds a window-title sequence, ended by the bell byte, and then a clear-screen
    // sequence. A file name may contain such bytes, so they reach the view from the disk.
    m.entriesAll[0].Name = "evil\x1b]0;pwned\x07\x1b[2Jname";
    m.entriesAll[0].Path = "/srv/data/evil\x1b[31m";
    m.applyEntryFilter();
    m.selected = 0;
    // Opens the question about the row, which puts the hostile name in a second place on the
    // screen.
    updateKey(m, "delete");
    m.status = "Cannot open /srv/data/\x1b[2J";
    // The literal is split because a hex escape takes in all hex digits that follow: written in
    // one piece, the "2" would become part of the escape. The byte 0x9b is the single-byte form of
    // the escape and bracket pair.
    m.progress->setCurrentPath(
        "/srv/\x9b"
        "2J");
    for (bool large : {false, true}) {
        m.showLargeFiles = large;
        // Only the view's own colour sequences may reach the terminal.
        const std::string screen = view(m);
        // These are plain byte searches, so the view's own output must avoid them too: a bare
        // "\x1b[31m" colour, or a glyph whose UTF-8 form contains 0x9b, would fail here. The
        // message skips the first byte so that a failure does not send the sequence to the
        // terminal running the tests.
        for (const char* injected : {"\x1b]", "\x1b[2J", "\x1b[31m", "\x07", "\x9b"})
            EXPECT_EQ(screen.find(injected), std::string::npos) << large << " " << injected + 1;
        // The readable part of the name has to survive, so dropping the whole name is no way to
        // pass. The large list has no such row; there the name comes from the delete question.
        EXPECT_NE(screen.find("evil"), std::string::npos);
    }
}

TEST(TuiView, ProgressAndAppBundleTexts) {
    // The command is meant for a shell. A space calls for quotes, an apostrophe closes the quotes,
    // adds an escaped one and reopens them, and a name starting with a dash would be read as an
    // option, so a placeholder is shown instead.
    const std::pair<const char*, const char*> apps[] = {
        {"Safari.app", "tovra uninstall Safari"},
        {"My App.app", "tovra uninstall 'My App'"},
        {"Bob's.app", "tovra uninstall 'Bob'\\''s'"},
        {"-rf.app", "tovra uninstall <App>"},
        {".app", "tovra uninstall .app"},  // nothing left without the extension
    };
    for (auto [name, command] : apps)
        EXPECT_EQ(uninstallCommandForApp(name), command) << name;

    Model m = folder(80, 24);
    m.scanning = true;
    m.lastTotalFiles = 0;
    m.progress->filesScanned = 5;
    // Covers the whole screen, row percentages included. It holds because a scan with neither
    // cached rows to refresh nor live paths draws no rows at all.
    EXPECT_EQ(plain(view(m)).find('%'), std::string::npos);  // no previous count, no percentage
    m.entriesAll[1].Path = "/srv/data/music";
    // A live path makes the rows appear again. The one whose path matches shows the spinner where
    // the others have the "|" separator.
    m.liveScanningPaths = {"/srv/data/music"};
    const std::string live = plain(view(m));
    EXPECT_NE(live.find("25.3%  ⠖  📁 music"), std::string::npos) << live;
}

}  // namespace
}  // namespace tovra::analyze::tui
