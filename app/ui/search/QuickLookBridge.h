#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace tovra::ui {

class QuickLookBridge;

// The panel that previews files, shared by the whole application: the desktop's previewer
// on the session bus, or the app's own preview window. The bridge is the only caller.
class PreviewPanel {
  public:
    virtual ~PreviewPanel() = default;
    virtual bool exists() const = 0;
    virtual bool isVisible() const = 0;
    // The bridge that feeds the panel now (none before the first open).
    virtual const QuickLookBridge* dataSource() const = 0;
    // Takes `source` as data source and shows its current item.
    virtual void open(QuickLookBridge* source) = 0;
    virtual void close() = 0;
    // Reads the source's list again and shows item `index`.
    virtual void show(qsizetype index) = 0;
};

// Shows an ordered list of files in the shared preview panel, keeps the panel in step when the
// list or the current item changes, and hands the owner the keys pressed while the panel has
// them (true: handled; false: the panel does its own).
class QuickLookBridge : public QObject {
    Q_OBJECT
  public:
    explicit QuickLookBridge(PreviewPanel& panel, QObject* parent = nullptr);

    const std::vector<QUrl>& urls() const { return urls_; }
    qsizetype index() const { return index_; }
    bool isVisible() const;
    std::function<bool(const QKeyEvent&)> onKey;

    // Closes any visible preview; else shows `urls` at `index` (nothing for an empty list).
    void toggle(std::vector<QUrl> urls, qsizetype index);
    // Replaces the list and the item; refreshes the panel only while it shows this bridge.
    void update(std::vector<QUrl> urls, qsizetype index);

    // What the panel asks.
    qsizetype itemCount() const { return qsizetype(urls_.size()); }
    std::optional<QUrl> item(qsizetype at) const;
    bool handleKey(const QKeyEvent* event) const;

  private:
    PreviewPanel& panel_;
    std::vector<QUrl> urls_;
    qsizetype index_ = 0;
};

// What a picture loader made of a file: the picture, or none and, when it can tell, why, in
// words for the user ("This picture is too large to preview: …").
struct PictureResult {
    PictureResult() = default;
    PictureResult(std::optional<QImage> picture) : image(std::move(picture)) {}
    PictureResult(std::nullopt_t) {}
    static PictureResult refused(QString why) {
        PictureResult result;
        result.reason = std::move(why);
        return result;
    }
    std::optional<QImage> image;
    QString reason;
};

// Pictures for the app's own preview window; none when the file is not one it can show. Called
// off the main thread: the files are anyone's, and decoding one may take long.
using PictureLoader = std::function<PictureResult(const QString& path, int maxSide)>;

// The desktop's previewer when one runs on the session bus (GNOME's NautilusPreviewer), else
// a window of the app's own, which shows pictures through `loader` and other files as their
// icon and name. One per application; the first call's loader is the one used.
PreviewPanel& sharedPreviewPanel(PictureLoader loader);
// The same choice on `bus`, made anew: the previewer there when one is registered or can be
// started, else the app's own window. A previewer that fails to show a file hands over to the
// app's own window (with `loader`) from then on.
std::unique_ptr<PreviewPanel> makePreviewPanel(PictureLoader loader, QDBusConnection bus);
// True while `panel` is the desktop's previewer and has not handed over to the app's window.
bool isDesktopPreviewer(const PreviewPanel& panel);

// The app's own preview window, on its own (tests and desktops without a previewer).
std::unique_ptr<PreviewPanel> makePreviewWindow(PictureLoader loader);

// What the app's own preview window shows of its current file: a picture still being decoded,
// the picture, the start of a text file, the file's icon (neither), or the icon with a line that
// says why there is nothing to see (a picture by its name that the loader turned down, or no file
// with contents: gone, a link that loops, a pipe, a device). Nothing for the desktop's previewer.
enum class PreviewShows { nothing, loading, picture, text, icon, cannotPreview };
PreviewShows previewWindowShows(const PreviewPanel& panel);
// The line that says why, as the window shows it; empty while it shows none.
QString previewWindowSays(const PreviewPanel& panel);
// The most of a text file the window shows.
inline constexpr qint64 kPreviewTextLimit = 64 * 1024;
// The previewer on `bus`, when one is registered or can be started there.
std::unique_ptr<PreviewPanel> makeBusPreviewer(QDBusConnection bus, PictureLoader loader);

}  // namespace tovra::ui
