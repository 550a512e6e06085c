/*
 * Shows the search widgets on one page, filled from the same eight sample files. The selection in
 * `results` joins the main parts: the list shows it, the arrows in the query field move it, and
 * the preview window opens at its cursor and moves it as well. Code that changes the selection
 * itself must refresh the list afterwards. The launcher and the tiles have selections of their
 * own, so they do not affect the main list. A picture loader has to be set before the page is
 * built, because the constructor passes it to the preview window first of all.
 */
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "app/ui/controls/KitButton.h"
#include "app/ui/previews/Galleries.h"
#include "app/ui/search/FacetBar.h"
#include "app/ui/search/FileIcon.h"
#include "app/ui/search/HighlightedText.h"
#include "app/ui/search/HotkeyRecorder.h"
#include "app/ui/search/InlineRename.h"
#include "app/ui/search/KeyHints.h"
#include "app/ui/search/LauncherPanel.h"
#include "app/ui/search/PreviewPane.h"
#include "app/ui/search/QueryField.h"
#include "app/ui/search/QuickLookBridge.h"
#include "app/ui/search/ResultRow.h"
#include "app/ui/search/ResultTile.h"
#include "app/ui/search/SnippetList.h"
#include "app/ui/search/SplitPane.h"
#include "app/ui/search/VirtualList.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace searchgallery {

// One found file of the samples.
struct Found {
    QString id;
    QString name;
    HighlightRanges ranges;
    QString folder;
    QString size;
    QString date;
    std::optional<QString> badge;

    // Takes what follows the last dot, so report-2026.xlsx gives xlsx. A name without a dot comes
    // back whole: Reports gives Reports, which is why the icon code checks for a dot separately.
    QString extension() const { return name.section(QLatin1Char('.'), -1); }
    // Adds the slash itself, so the folder must be given without one at its end.
    QUrl url() const { return QUrl::fromLocalFile(folder + QLatin1Char('/') + name); }
};

// The samples, as a search for "report" finds them: ranges in UTF-16 code units.
std::vector<Found> found() {
    // Each range is a start and a length. In the first name "Quarterly " takes 10 units, so the
    // match is {10, 6}. In r3 the accents and the picture add units: {0, 3} covers r, e and its
    // accent, and report starts at 12. Each call returns a new list with the same ids in the same
    // order, which toggleQuickLook relies on.
    return {
        {"r1",
         "Quarterly report final.pdf",
         {{10, 6}},
         "/home/ada/Documents/Reports",
         "2.1 MB",
         "Today",
         QString("PDF")},
        {"r2", "Report notes.md", {{0, 6}}, "/home/ada/Notes", "14 KB", "Yesterday", {}},
        // A combining mark and a character outside the basic plane: two code units each.
        {"r3",
         QString::fromUtf8("re\xCC\x81sume\xCC\x81 \xF0\x9F\x93\x84 report.txt"),
         {{0, 3}, {12, 6}},
         "/home/ada",
         "3 KB",
         "Mon",
         {}},
        {"r4", "report-2026.xlsx", {{0, 6}}, "/home/ada/Documents", "88 KB", "12 May", {}},
        {"r5", "Reports", {{0, 6}}, "/home/ada/Documents", "5 items", "3 May", {}},
        {"r6", "reporting.png", {{0, 6}}, "/home/ada/Pictures", "1.4 MB", "2 Apr", {}},
        {"r7", "Old report.zip", {{4, 6}}, "/home/ada/Archive", "40 MB", "2025", {}},
        {"r8", "report.html", {{0, 6}}, "/home/ada/Sites", "9 KB", "2024", {}},
    };
}

// A name without a dot counts as a folder. Among the samples that is only r5, Reports.
QWidget* icon(const Found& f, qreal side) {
    return new FileIcon(std::nullopt, f.extension(), !f.name.contains(QLatin1Char('.')), side);
}

// The icon function holds its own copy of the file, so it stays valid if it is called after the
// reference passed in here has gone.
ResultRow* row(const Found& f, bool selected) {
    return new ResultRow(
        {f.name, f.ranges, f.folder, {f.size, f.date}, std::nullopt, {}, f.badge, selected},
        [f] { return icon(f, 24); });
}

// A reused row keeps its icon view and shows the new file's kind in it.
bool rebindRow(QWidget* widget, const Found& f, bool selected) {
    // Returns false if the widget is not a ResultRow; the null check comes first, so rebind is not
    // called through a null pointer. The fields passed must stay the same as those in row(), or a
    // reused row would look different from a new one.
    auto* r = qobject_cast<ResultRow*>(widget);
    return r != nullptr &&
           r->rebind(
               {f.name, f.ranges, f.folder, {f.size, f.date}, std::nullopt, {}, f.badge, selected},
               [r, f]() -> QWidget* {
                   // Changes the existing icon in place and returns that same widget. A new one is
                   // made only if the row holds no FileIcon, and with the side of 24 that row()
                   // uses.
                   if (auto* shown = qobject_cast<FileIcon*>(r->iconView())) {
                       shown->setContent(std::nullopt, f.extension(),
                                         !f.name.contains(QLatin1Char('.')));
                       return shown;
                   }
                   return icon(f, 24);
               });
}

ResultTile* tile(const Found& f, bool selected) {
    return new ResultTile(f.name, f.ranges, f.size, selected, [f] { return icon(f, 64); });
}

QWidget* section(const QString& title, QWidget* content) {
    auto* w = new QWidget;
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new AppLabel(title, AppFont::cardTitle(), AppPalette::textPrimary));
    column->addWidget(content);
    return w;
}

// Sections of different heights line up at their tops, and the stretch at the end takes the spare
// width so that they are not spread apart.
QWidget* across(int spacing, std::initializer_list<QWidget*> items) {
    auto* w = new QWidget;
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items) {
        layout->addWidget(item, 0, Qt::AlignTop);
    }
    layout->addStretch(1);
    return w;
}

}  // namespace searchgallery

using namespace searchgallery;

namespace {
// One loader serves all pages of this kind. It is created empty on first use and returned by
// reference, so setPictureLoader can replace it in place.
PictureLoader& galleryPictures() {
    static PictureLoader loader;
    return loader;
}
}  // namespace

// Must be called before a page is constructed for that page to be handed the new loader, since the
// constructor reads it in its initializer list.
void SearchKitGallery::setPictureLoader(PictureLoader loader) {
    galleryPictures() = std::move(loader);
}

SearchKitGallery::SearchKitGallery(QWidget* parent)
    : GalleryPage(900, 24, false, parent), preview_(makePreviewWindow(galleryPictures())) {
    setObjectName("SearchKitGallery");
    bridge_ = new QuickLookBridge(*preview_, this);
    // The list, the preview and the tiles all use this one set, and the launcher takes its first
    // three files.
    const std::vector<Found> items = found();
    auto* c = column();

    // The query, its facets, and the results with the preview of one of them.
    auto* list = new VirtualList(
        items, ResultRow::rowHeight, Binding<IdSelection>::to(results), [](const IdSet&) {},
        [this](const IdSet&) { toggleQuickLook(); },
        [](const IdSet&) { return std::vector<CheckNodeMenuAction>{}; },
        VirtualList::Row<Found>(row), VirtualList::Rebind<Found>(rebindRow));
    list->setAccessibleName("Results");
    // Kept in a member because the arrow keys and the preview window need the list long after the
    // constructor has returned.
    list_ = list;
    QueryField::Inputs inputs;
    inputs.prompt = "Search files";
    inputs.chips = chips;
    inputs.removeChipLabel = "Remove";
    inputs.clearLabel = "Clear search";
    inputs.scopeTitle = QString("Home");
    inputs.onRemoveChip = [this](const QString& id) {
        // The chips shown are those in the inputs last given to the field, so removing one from
        // `chips` is not enough: the field has to be given new inputs.
        std::erase_if(chips, [&](const QueryChip& chip) { return chip.id == id; });
        queryField_->setInputs(fieldInputs());
    };
    inputs.onClear = [this] {
        // The text and the chips are kept apart, so both are emptied before the field gets its new
        // inputs.
        query.clear();
        chips.clear();
        queryField_->setInputs(fieldInputs());
    };
    // The arrows in the field move through the results below it.
    inputs.onMove = [this](SelectionKey key, bool extend) {
        // The move changes `results` directly and not through the list, so the refresh after it is
        // what makes the list show the new selection. The page size is worked out from the height
        // of the screen and of a row.
        results.move(key, extend, list_->ids(), 1,
                     VirtualList::pageSize(VirtualList::screenHeight(), ResultRow::rowHeight));
        list_->refresh();
    };
    // Stored only after the three callbacks are set, since fieldInputs() starts from this copy
    // each time. Stored any earlier, the first removed chip would leave the field without the
    // callbacks added later. They use queryField_, which is set on the next line, before the user
    // can trigger them.
    fieldInputs_ = inputs;
    queryField_ = new QueryField(Binding<QString>::to(query), inputs);
    c->addWidget(section("Query field", queryField_));
    auto* facets = new FacetBar({{QString("all"), "All", std::nullopt},
                                 {QString("images"), "Images", 1},
                                 {QString("docs"), "Documents", 5},
                                 {QString("music"), "Music", 0}},
                                Binding<QVariant>::to(facet), true);
    facets->setAccessibleName("Kinds");
    c->addWidget(facets);

    // The pane is filled once from the first sample. The ranges are again start and length within
    // each line: "Send the " takes 9 units, so report is {9, 6}.
    auto* preview =
        new PreviewPane(items[0].name, {"PDF document", "2.1 MB · Today", items[0].folder},
                        {{"Open", std::nullopt, [] {}}, {"Show in Folder", std::nullopt, [] {}}},
                        icon(items[0], 32),
                        new SnippetList(
                            {{9, "The quarterly report covers the spring", {{14, 6}}},
                             {10, "Send the report to finance by Friday", {{9, 6}}},
                             {118, "Appendix: how the report was made", {{18, 6}}}},
                            [](const SnippetLine&) {}, QString("Show 12 more")));
    auto* split =
        new SplitPane(Binding<double>::to(previewShare), 320, 280, "Preview width", list, preview);
    // Room for six rows while there are eight samples, so the list has something to scroll.
    split->setFixedHeight(6 * int(ResultRow::rowHeight));
    c->addWidget(split);
    c->addWidget(new KeyHintBar(
        {{"↑ ↓", "Move"}, {"Shift ↑ ↓", "Select more"}, {"Space", "Quick Look"}, {"↩", "Open"}}));

    // The same results as tiles.
    auto* grid = new VirtualGrid(
        items, QSizeF(ResultTile::tileSize), 10, Binding<IdSelection>::to(tiles),
        [](const IdSet&) {}, std::nullopt,
        [](const IdSet&) { return std::vector<CheckNodeMenuAction>{}; },
        VirtualGrid::Cell<Found>(tile));
    grid->setAccessibleName("Result tiles");
    // Two rows of tiles with a gap of 10 above, between and below them. If a tile were 100 high,
    // the grid would be 230.
    grid->setFixedHeight(2 * ResultTile::tileSize.height() + 3 * 10);
    c->addWidget(section("Result tiles", grid));

    // A launcher: a field of its own over three results, whose arrows move through them.
    const std::vector<Found> firstThree(items.begin(), items.begin() + 3);
    auto* launched = new VirtualList(
        firstThree, ResultRow::rowHeight, Binding<IdSelection>::to(launcherResults),
        [](const IdSet&) {}, std::nullopt,
        [](const IdSet&) { return std::vector<CheckNodeMenuAction>{}; },
        VirtualList::Row<Found>(row), VirtualList::Rebind<Found>(rebindRow));
    launched->setAccessibleName("Launcher results");
    QueryField::Inputs launcherInputs;
    launcherInputs.prompt = "Open a file";
    launcherInputs.clearLabel = "Clear";
    // Works like the arrows of the query field, but on launcherResults and the launcher's own
    // list. The list is captured as a pointer because no other method needs it.
    launcherInputs.onMove = [this, launched](SelectionKey key, bool extend) {
        launcherResults.move(
            key, extend, launched->ids(), 1,
            VirtualList::pageSize(VirtualList::screenHeight(), ResultRow::rowHeight));
        launched->refresh();
    };
    c->addWidget(section(
        "Launcher panel",
        new LauncherPanel({{"↩", "Open"}, {"Ctrl ↩", "Show in folder"}, {"⎋", "Close"}}, 3, 8,
                          new QueryField(Binding<QString>::to(launcherQuery), launcherInputs),
                          launched)));

    // Matches drawn over what a code unit is not: marks, pairs and overlapping ranges.
    const QString accented = QString::fromUtf8("Cafe\xCC\x81 \xF0\x9F\x8D\xB0 menu.txt");
    auto* texts = new QWidget;
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(6);
    // An accent and its letter must be marked together, so {0, 5} covers four letters and the
    // accent; the space is at 5 and the picture takes the two units from 6. In the next text {0,
    // 6} and {3, 4} overlap and together cover units 0 to 6, the whole word reports.
    textColumn->addWidget(
        new HighlightedText(accented, {{0, 5}, {6, 2}}, AppFont::body(), AppPalette::textPrimary));
    // Two matches that overlap show as one.
    textColumn->addWidget(new HighlightedText("reports and reporting", {{0, 6}, {3, 4}, {12, 6}},
                                              AppFont::body(), AppPalette::textPrimary));
    // The range counts in the full path, not in the shortened text on screen. The folders and
    // slashes take 40 units and "Quarterly " another 10, so the match starts at 50.
    textColumn->addWidget(new HighlightedText(
        "/home/ada/Documents/Reports/2026/spring/Quarterly report final.pdf", {{50, 6}},
        AppFont::path(), AppPalette::textSecondary, 40, Qt::ElideMiddle));
    auto* icons = new QWidget;
    auto* iconRow = new QHBoxLayout(icons);
    iconRow->setContentsMargins(0, 0, 0, 0);
    for (const char* ext : {"pdf", "txt", "png", "zip", "html"}) {
        iconRow->addWidget(new FileIcon(std::nullopt, ext, false, 32));
    }
    iconRow->addWidget(new FileIcon(std::nullopt, QString(), true, 32));
    c->addWidget(across(32, {section("Highlighted text", texts), section("File icons", icons)}));

    // Choosing a shortcut, and renaming in place.
    auto* recorders = new QWidget;
    // The two recorders are bound to different members, so recording in one leaves the other
    // alone. Only the first is given a text about a shortcut already in use.
    auto* recorderColumn = new QVBoxLayout(recorders);
    recorderColumn->setContentsMargins(0, 0, 0, 0);
    recorderColumn->setSpacing(8);
    recorderColumn->addWidget(new HotkeyRecorder(Binding<std::optional<KeyCombo>>::to(hotkey),
                                                 "Record shortcut", "Type a shortcut",
                                                 "Clear shortcut", QString("Used by Files")));
    recorderColumn->addWidget(new HotkeyRecorder(Binding<std::optional<KeyCombo>>::to(noHotkey),
                                                 "Record shortcut", "Type a shortcut",
                                                 "Clear shortcut", std::nullopt));
    c->addWidget(across(
        32, {section("Shortcut recorder", recorders), section("Inline rename", renameRow())}));
    // Takes up any spare height, so that the sections stay together at the top.
    c->addStretch(1);
}

SearchKitGallery::~SearchKitGallery() = default;

// A file's name with Rename beside it: Rename puts the editor in the name's place, and the
// name comes back with what was typed (Return, or leaving the field) or as it was (Escape).
QWidget* SearchKitGallery::renameRow() {
    auto* w = new QWidget;
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* name = new AppLabel(fileName, AppFont::body(), AppPalette::textPrimary);
    // The editor gets the same width of 220, so the Rename button stays where it is when the two
    // change places.
    name->setFixedSize(220, 22);
    layout->addWidget(name);
    // The click handler and finish are separate closures that must see the same editor, so they
    // share this pointer on the heap. The QPointer inside turns null by itself if the editor is
    // destroyed some other way.
    auto editing = std::make_shared<QPointer<InlineRename>>();
    auto* rename = new SecondaryButton("Rename", ButtonSize::regular, {});
    const auto finish = [this, editing, name, rename](const std::optional<QString>& typed) {
        InlineRename* editor = *editing;
        // One edit can end twice, for instance when Escape is followed by the loss of focus. The
        // second call finds no editor and does nothing.
        if (editor == nullptr) {
            return;
        }
        // Has to come before the focus moves below. Leaving the editor counts as accepting the
        // text, so with the pointer still set, a rename cancelled by Escape could be saved after
        // all.
        editing->clear();
        // No value means the edit was cancelled, and both the stored name and the label stay as
        // they were.
        if (typed) {
            fileName = *typed;
            name->setText(fileName);
        }
        name->show();
        // Focus is moved before the editor is hidden, because Qt would otherwise pass it to the
        // next widget in the focus order.
        rename->setFocus(Qt::OtherFocusReason);
        editor->hide();
        // This runs inside a callback from the editor itself, so the editor must outlive the call;
        // deleteLater waits for the event loop.
        editor->deleteLater();
    };
    connect(rename, &QAbstractButton::clicked, w, [this, editing, layout, name, finish] {
        // While an editor is open, a further click is ignored, so there is never more than one in
        // the row.
        if (*editing != nullptr) {
            return;
        }
        auto* editor = new InlineRename(
            fileName, "New name", [finish](const QString& typed) { finish(typed); },
            [finish] { finish(std::nullopt); });
        editor->setFixedWidth(220);
        *editing = editor;
        // A hidden widget takes no room in the layout, so the editor inserted at 0 appears exactly
        // where the name was.
        name->hide();
        layout->insertWidget(0, editor);
    });
    layout->addWidget(rename);
    layout->addStretch(1);
    return w;
}

// Takes the texts and callbacks saved by the constructor and puts in the chips as they are now.
QueryField::Inputs SearchKitGallery::fieldInputs() const {
    QueryField::Inputs inputs = fieldInputs_;
    inputs.chips = chips;
    return inputs;
}

// Space in the results shows the selected file in the preview window, whose arrows move through
// the results as the list's do.
void SearchKitGallery::toggleQuickLook() {
    const std::vector<Found> items = found();
    std::vector<QUrl> urls;
    qsizetype at = 0;
    for (const Found& f : items) {
        // The number of URLs collected so far is the index of the current file: with the cursor on
        // r3, two are already in and `at` becomes 2. If the cursor matches no file, the preview
        // starts at the first one.
        if (results.cursor == f.id) {
            at = qsizetype(urls.size());
        }
        urls.push_back(f.url());
    }
    // Set before the window is toggled, so the arrows work from the moment it opens. Returning
    // false for any key other than up and down reports it as not handled.
    bridge_->onKey = [this](const QKeyEvent& event) {
        const std::optional<SelectionKey> key = selectionKey(event.key());
        if (!key || (*key != SelectionKey::up && *key != SelectionKey::down)) {
            return false;
        }
        // Passing false for extend makes the arrows move a single selection rather than widen it.
        // The list is refreshed so that it follows the preview.
        results.move(*key, false, list_->ids(), 1, 1);
        list_->refresh();
        // Turns the cursor's id into its place in the list. The URLs were collected in the same
        // order, so that index also picks the right file, and 0 stands in if the id is not found.
        const auto [index, unused] =
            IdSelection::positions(results.cursor, std::nullopt, *list_->ids());
        bridge_->update(bridge_->urls(), index.value_or(0));
        return true;
    };
    // The local list is given away here. The key handler above does not use it but asks the bridge
    // for its URLs each time.
    bridge_->toggle(std::move(urls), at);
}

}  // namespace tovra::ui
