#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/lists/FileTableModel.h"
#include "app/ui/search/KeyCombo.h"
#include "app/ui/search/KeyHints.h"
#include "app/ui/search/ListSelection.h"
#include "app/ui/search/QueryField.h"
#include "app/ui/search/QuickLookBridge.h"

class QVBoxLayout;

namespace tovra::ui {

// The design system's demonstration screens: each shows pieces of the library with fixed sample
// data and every action a no-op, so a designer (or a screenshot) sees every state in one place.
// Nothing in the app opens them; `tovra-gallery` does. State they keep is only what a control
// changes, and it is public for the tests that drive them.

// One gallery page: a column on a background token, padded 24 on every side.
class GalleryPage : public QWidget {
    Q_OBJECT
  public:
    GalleryPage(int width, int spacing, bool contentBackground, QWidget* parent = nullptr);

    QVBoxLayout* column() const { return column_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QVBoxLayout* column_;
    bool content_;
};

class ComponentGallery : public GalleryPage {
    Q_OBJECT
  public:
    explicit ComponentGallery(QWidget* parent = nullptr);
};

class ConfirmDialogPreview : public QWidget {
    Q_OBJECT
  public:
    explicit ConfirmDialogPreview(QWidget* parent = nullptr);
};

class FileTableGallery : public GalleryPage {
    Q_OBJECT
  public:
    explicit FileTableGallery(QWidget* parent = nullptr);

    QSet<QString> selection = {"1", "2", "4"};
    FileTableSort sort = {FileTableColumn::size, false};
    std::optional<QString> highlight = QStringLiteral("2");

    static std::vector<FileTableRow> firstRows();
};

class FirstRunGallery : public GalleryPage {
    Q_OBJECT
  public:
    explicit FirstRunGallery(bool live, QWidget* parent = nullptr);

    bool live() const { return live_; }
    bool agreed = false;

  private:
    bool live_;
};

class FoundationsPreview : public GalleryPage {
    Q_OBJECT
  public:
    explicit FoundationsPreview(QWidget* parent = nullptr);
};

class ListGallery : public GalleryPage {
    Q_OBJECT
  public:
    explicit ListGallery(QWidget* parent = nullptr);

    QSet<QString> expanded = {"s2", "g21"};
};

class PickerGallery : public GalleryPage {
    Q_OBJECT
  public:
    explicit PickerGallery(QWidget* parent = nullptr);

    QString query = QStringLiteral("photo");
    QString empty;
    QString filter = QStringLiteral("all");
};

class ScreenPiecesGallery : public QWidget {
    Q_OBJECT
  public:
    explicit ScreenPiecesGallery(QWidget* parent = nullptr);

    bool on = true;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* backdrop_;
};

class VirtualList;

// The search kit's pieces together, as a search screen would hold them: the query with its
// chips and facets, the results beside the preview of one, the same results as tiles, a
// launcher, highlighted text, file icons, a shortcut recorder and a rename field. Space in the
// results opens the app's own preview window over them.
class SearchKitGallery : public GalleryPage {
    Q_OBJECT
  public:
    explicit SearchKitGallery(QWidget* parent = nullptr);
    ~SearchKitGallery() override;

    QString query = QStringLiteral("report");
    std::vector<QueryChip> chips = {{"kind", "Documents"}, {"date", "This year"}};
    IdSelection results{{"r1"}, "r1", "r1"};
    IdSelection tiles{{"r2"}, "r2", "r2"};
    QVariant facet = QStringLiteral("docs");
    double previewShare = 0.55;
    std::optional<KeyCombo> hotkey = KeyCombo{40, "K", true, false, true, false};
    std::optional<KeyCombo> noHotkey;
    QString launcherQuery = QStringLiteral("rep");
    IdSelection launcherResults{{"r1"}, "r1", "r1"};
    QString fileName = QStringLiteral("archive.tar.gz");

    QuickLookBridge* quickLook() const { return bridge_; }
    // Where the preview window's pictures come from (the app's confined decoder, in the
    // galleries' window); none shows the files' icons only. Taken by the pages made after it.
    static void setPictureLoader(PictureLoader loader);

  private:
    QueryField::Inputs fieldInputs() const;
    void toggleQuickLook();
    QWidget* renameRow();

    std::unique_ptr<PreviewPanel> preview_;
    QuickLookBridge* bridge_ = nullptr;
    VirtualList* list_ = nullptr;
    QueryField* queryField_ = nullptr;
    QueryField::Inputs fieldInputs_;
};

class StageGallery : public GalleryPage {
    Q_OBJECT
  public:
    // The room above the scan pictures past the column's spacing: the liquid sphere's outer halo
    // reaches 57 points above its row (a 56-point pad and its line), the spacing gives 16, and
    // 4 more keep it clear of the buttons above.
    static constexpr int haloRoom = 45;

    explicit StageGallery(QWidget* parent = nullptr);

    QList<bool> tiles = {true, true, false};
    QList<bool> rows = {true, false};
};

// The galleries by the names a host offers them under, in the order it lists them.
struct GalleryEntry {
    QString id;
    QString title;
    std::function<QWidget*()> make;
};
const std::vector<GalleryEntry>& galleries();

}  // namespace tovra::ui
