#include "app/ui/search/QuickLookBridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "app/ui/data/AppStrings.h"
#include "app/ui/data/PathText.h"
#include "app/ui/layout/AppScrollBar.h"
#include "app/ui/search/FileIcon.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::ui {

QuickLookBridge::QuickLookBridge(PreviewPanel& panel, QObject* parent)
    : QObject(parent), panel_(panel) {}

bool QuickLookBridge::isVisible() const {
    return panel_.exists() && panel_.isVisible();
}

void QuickLookBridge::toggle(std::vector<QUrl> urls, qsizetype index) {
    if (panel_.exists() && panel_.isVisible()) {
        panel_.close();  // whichever bridge feeds it
        return;
    }
    if (urls.empty()) {
        return;
    }
    update(std::move(urls), index);
    panel_.open(this);
    panel_.show(index_);
}

void QuickLookBridge::update(std::vector<QUrl> urls, qsizetype index) {
    urls_ = std::move(urls);
    index_ = urls_.empty() ? 0 : std::clamp<qsizetype>(index, 0, qsizetype(urls_.size()) - 1);
    if (!panel_.exists() || !panel_.isVisible() || panel_.dataSource() != this) {
        return;
    }
    panel_.show(index_);
}

std::optional<QUrl> QuickLookBridge::item(qsizetype at) const {
    if (urls_.empty()) {
        return std::nullopt;
    }
    return urls_[std::size_t(std::clamp<qsizetype>(at, 0, qsizetype(urls_.size()) - 1))];
}

bool QuickLookBridge::handleKey(const QKeyEvent* event) const {
    if (event == nullptr || event->type() != QEvent::KeyPress || !onKey) {
        return false;
    }
    return onKey(*event);
}

namespace {

// Why a path has no contents to preview, in words; empty for a file or a folder. Asked without
// opening anything: a pipe in a file's place must not hold the window up.
QString previewRefusal(const QString& path) {
    const std::string name = pathToBytes(path);
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        const int error = errno;
        struct stat link {};
        if (error == ELOOP) {
            return AppStrings::text(
                QStringLiteral("This link leads round in a circle and never reaches a file."));
        }
        if (error == ENOENT && ::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return AppStrings::text(
                QStringLiteral("This link points to a file that is no longer there."));
        }
        if (error == ENOENT || error == ENOTDIR) {
            return AppStrings::text(QStringLiteral("This file is no longer there."));
        }
        if (error == EACCES) {
            return AppStrings::text(QStringLiteral("You don’t have permission to open this file."));
        }
        return AppStrings::text(QStringLiteral("This file can’t be opened: %1"))
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
    if (S_ISFIFO(st.st_mode)) {
        return AppStrings::text(QStringLiteral(
            "This is a pipe that programs pass data through, not a file: it holds nothing to "
            "preview."));
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        return AppStrings::text(
            QStringLiteral("This is a device, not a file: it holds nothing to preview."));
    }
    if (S_ISSOCK(st.st_mode)) {
        return AppStrings::text(QStringLiteral(
            "This is a socket that programs talk through, not a file: it holds nothing to "
            "preview."));
    }
    return {};
}

// The start of a file as text, when it is text (UTF-8 without NUL bytes); none otherwise. Only
// a regular file is read, opened without waiting, so nothing in its place can hold the reader.
std::optional<QString> previewText(const QString& path) {
    const int fd = ::open(pathToBytes(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    QFile file;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kPreviewTextLimit);
    if (bytes.contains('\0')) {
        return std::nullopt;
    }
    // A read cut at the limit may end inside a character: up to three bytes of it are dropped.
    const bool cut = st.st_size > kPreviewTextLimit;
    for (int drop = 0; drop <= (cut ? 3 : 0); ++drop) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString decoded = decoder.decode(bytes.left(bytes.size() - drop));
        if (!decoder.hasError()) {
            return decoded;
        }
    }
    return std::nullopt;
}

// What the window found in a file, worked out off the main thread.
struct PreviewContents {
    std::optional<QImage> image;
    std::optional<QString> text;
    QString reason;
};

// The app's own preview: the picture, the text or the icon of the current file, its name, and a
// line that says why when there is nothing to see.
class PreviewWindow : public QWidget, public PreviewPanel {
  public:
    explicit PreviewWindow(PictureLoader loader) : loader_(std::move(loader)) {
        setWindowFlag(Qt::Tool);
        setAttribute(Qt::WA_DeleteOnClose, false);
        resize(640, 520);
        // One file at a time; a hostile file that stalls its decoder delays only its own.
        decoding_.setMaxThreadCount(1);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        picture_ = new QWidget(this);
        picture_->setMinimumSize(200, 200);
        picture_->installEventFilter(this);
        AppAccessibility::describe(picture_, QAccessible::Graphic, QString());
        column->addWidget(picture_, 1);
        text_ = new QPlainTextEdit(this);
        AppScrollBarStyle::apply(text_);
        text_->setReadOnly(true);
        text_->setFont(AppFont::path());
        text_->setAccessibleName(AppStrings::text(QStringLiteral("Text")));
        // The keys of a read-only view (Space pages down) are the preview's own here.
        text_->installEventFilter(this);
        text_->hide();
        column->addWidget(text_, 1);
        name_ = new AppLabel(QString(), AppFont::body(), AppPalette::textPrimary, this);
        name_->setElide(Qt::ElideMiddle);
        name_->setAlignment(Qt::AlignHCenter);
        column->addWidget(name_);
        status_ = new AppLabel(QString(), AppFont::caption(), AppPalette::textSecondary, this);
        status_->setAlignment(Qt::AlignHCenter);
        status_->setVisible(false);
        column->addWidget(status_);
        AppAccessibility::describe(this, QAccessible::Window, QString());
        setAccessibleName(AppStrings::text(QStringLiteral("Quick Look")));
    }

    ~PreviewWindow() override {
        ++generation_;
        decoding_.clear();
        decoding_.waitForDone();
    }

    bool exists() const override { return created_; }
    bool isVisible() const override { return QWidget::isVisible(); }
    const QuickLookBridge* dataSource() const override { return source_; }
    void open(QuickLookBridge* source) override {
        created_ = true;
        source_ = source;
        QWidget::show();
        raise();
        activateWindow();
    }
    void close() override { hide(); }
    void show(qsizetype index) override {
        shown_ = source_ != nullptr ? source_->item(index) : std::nullopt;
        image_.reset();
        text_->clear();
        reason_.clear();
        noFile_ = false;
        const quint64 generation = ++generation_;
        shows_ = PreviewShows::nothing;
        QString name;
        if (shown_) {
            // The link's own bytes: a name need not be UTF-8.
            const QString path = pathFromFileUrl(*shown_);
            const QFileInfo info(path);
            name = readablePath(info.fileName());
            struct stat st {};
            const bool known = ::stat(pathToBytes(path).c_str(), &st) == 0;
            icon_ = FileIcon::systemIcon(info.suffix(), known && S_ISDIR(st.st_mode));
            shows_ = PreviewShows::icon;
            reason_ = previewRefusal(path);
            noFile_ = !reason_.isEmpty();
            if (noFile_) {
                shows_ = PreviewShows::cannotPreview;
            } else if (known && S_ISREG(st.st_mode)) {
                shows_ = PreviewShows::loading;
                const bool named = looksLikePicture(path);
                decoding_.clear();  // a file no longer shown need not be read
                decoding_.start([self = QPointer<PreviewWindow>(this), loader = loader_, path,
                                 generation, named] {
                    PreviewContents found = contentsOf(loader, path, named);
                    QMetaObject::invokeMethod(
                        qApp,
                        [self, generation, named, found = std::move(found)] {
                            if (self && self->generation_ == generation) {
                                self->arrived(found, named);
                            }
                        },
                        Qt::QueuedConnection);
                });
            }
        }
        // What the name is drawn as, never obeying its line breaks or direction controls.
        name_->setText(visibleName(name));
        name_->setAccessibleName(name);
        setWindowTitle(visibleName(name));
        refresh();
    }
    PreviewShows shows() const { return shows_; }
    QString says() const { return status_->isVisible() ? status_->text() : QString(); }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!ownKey(event)) {
            QWidget::keyPressEvent(event);
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == text_ && text_ != nullptr && event->type() == QEvent::KeyPress) {
            return ownKey(static_cast<QKeyEvent*>(event));
        }
        if (watched == picture_ && event->type() == QEvent::Paint) {
            QPainter painter(picture_);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const QRectF box(picture_->rect());
            if (image_) {
                // Shrunk to fit, never blown up: a small picture stays sharp at its own size.
                QSizeF size = QSizeF(image_->size()) / image_->devicePixelRatio();
                if (size.width() > box.width() || size.height() > box.height()) {
                    size.scale(box.size(), Qt::KeepAspectRatio);
                }
                painter.drawImage(
                    QRectF(box.center() - QPointF(size.width(), size.height()) / 2, size), *image_);
            } else if (shown_) {
                const qreal side = std::min<qreal>(128, std::min(box.width(), box.height()));
                const QRectF target(box.center() - QPointF(side, side) / 2, QSizeF(side, side));
                icon_.paint(&painter, target.toRect());
            }
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

  private:
    // The keys the preview takes: the owner's first, then Space and Escape close it.
    bool ownKey(QKeyEvent* event) {
        if (source_ != nullptr && source_->handleKey(event)) {
            return true;
        }
        if (event->key() == Qt::Key_Escape ||
            (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier)) {
            hide();
            return true;
        }
        return false;
    }

    // By its name only: the app reads no byte of a picture it previews, the decoder does.
    static bool looksLikePicture(const QString& path) {
        static const QMimeDatabase mimes;
        return mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension)
            .name()
            .startsWith(QLatin1String("image/"));
    }

    // A picture by its name goes to the loader alone; anything else is shown as text when it is
    // text, else as the picture the loader may still find in it.
    static PreviewContents contentsOf(const PictureLoader& loader, const QString& path,
                                      bool named) {
        PreviewContents found;
        if (!named) {
            found.text = previewText(path);
            if (found.text) {
                return found;
            }
        }
        if (loader) {
            PictureResult picture = loader(path, 2048);
            found.image = std::move(picture.image);
            found.reason = std::move(picture.reason);
        }
        return found;
    }

    void arrived(const PreviewContents& found, bool named) {
        if (found.image && !found.image->isNull()) {
            image_ = found.image;
            shows_ = PreviewShows::picture;
        } else if (found.text) {
            text_->setPlainText(*found.text);  // never rich text
            shows_ = PreviewShows::text;
        } else if (named) {
            shows_ = PreviewShows::cannotPreview;
            reason_ = found.reason;
        } else {
            shows_ = PreviewShows::icon;
        }
        refresh();
    }

    void refresh() {
        const bool cannot = shows_ == PreviewShows::cannotPreview;
        QString line;
        if (cannot) {
            // A file that is none says what it is; a picture says it cannot be shown, and why
            // when the loader told.
            line = noFile_ ? reason_
                           : AppStrings::text(QStringLiteral("This picture can’t be previewed.")) +
                                 (reason_.isEmpty() ? QString() : QLatin1Char(' ') + reason_);
        }
        status_->setText(line);
        status_->setVisible(cannot);
        text_->setVisible(shows_ == PreviewShows::text);
        picture_->setVisible(shows_ != PreviewShows::text);
        picture_->setAccessibleName(shows_ == PreviewShows::picture ? name_->accessibleName()
                                                                    : QString());
        picture_->update();
    }

    PictureLoader loader_;
    QThreadPool decoding_;
    QWidget* picture_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    AppLabel* name_ = nullptr;
    AppLabel* status_ = nullptr;
    QPointer<QuickLookBridge> source_;
    std::optional<QUrl> shown_;
    std::optional<QImage> image_;
    QString reason_;
    bool noFile_ = false;  // the reason is what stands there, not a picture turned down
    QIcon icon_;
    quint64 generation_ = 0;
    PreviewShows shows_ = PreviewShows::nothing;
    bool created_ = false;
};

constexpr const char* kService = "org.gnome.NautilusPreviewer";
constexpr const char* kPath = "/org/gnome/NautilusPreviewer";

// GNOME's previewer (sushi): shows one file at a time; the bridge's list moves through it. Calls
// never wait on the previewer, which may still be starting: what it shows is followed from its
// replies and its notices. When it cannot show a file the app's own window takes over.
class BusPreviewer : public QObject, public PreviewPanel {
    Q_OBJECT
  public:
    BusPreviewer(QDBusConnection bus, PictureLoader loader)
        : bus_(std::move(bus)), loader_(std::move(loader)) {
        const QString service = QString::fromLatin1(kService);
        const QString path = QString::fromLatin1(kPath);
        bus_.connect(service, path, service, QStringLiteral("SelectionEvent"), this,
                     SLOT(selectionEvent(uint)));
        bus_.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), this,
                     SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }

    bool exists() const override { return fallback_ ? fallback_->exists() : opened_; }
    bool isVisible() const override { return fallback_ ? fallback_->isVisible() : visible_; }
    const QuickLookBridge* dataSource() const override { return source_; }
    void open(QuickLookBridge* source) override {
        opened_ = true;
        source_ = source;
        if (fallback_) {
            fallback_->open(source);
        }
    }
    void close() override {
        if (fallback_) {
            fallback_->close();
            return;
        }
        visible_ = false;
        bus_.send(call(QStringLiteral("Close")));
    }
    void show(qsizetype index) override {
        if (fallback_) {
            fallback_->show(index);
            return;
        }
        const std::optional<QUrl> url = source_ ? source_->item(index) : std::nullopt;
        if (!url) {
            return;
        }
        QDBusMessage message = call(QStringLiteral("ShowFile"));
        // The window the preview belongs to: an X11 id, so only on X11 (0 is none).
        const QWidget* window = QApplication::activeWindow();
        const int xid = QGuiApplication::platformName() == QLatin1String("xcb") &&
                                window != nullptr && window->internalWinId() != 0
                            ? int(window->internalWinId())
                            : 0;
        message << url->toString(QUrl::FullyEncoded) << xid << false;
        visible_ = true;
        const quint64 asked = ++asked_;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, asked, index] {
            watcher->deleteLater();
            if (watcher->isError() && asked == asked_ && !fallback_) {
                takeOver(index);
            }
        });
    }

    // The app's own window, once the previewer has failed to show a file (none before).
    const PreviewPanel* fallback() const { return fallback_.get(); }

  private slots:
    // Sushi reports the arrows and Tab pressed in its window as a GTK direction.
    void selectionEvent(uint direction) {
        static constexpr Qt::Key kKeys[] = {Qt::Key_Tab,  Qt::Key_Backtab, Qt::Key_Up,
                                            Qt::Key_Down, Qt::Key_Left,    Qt::Key_Right};
        if (fallback_ || !visible_ || !source_ || direction >= std::size(kKeys)) {
            return;
        }
        const QKeyEvent key(QEvent::KeyPress, kKeys[direction], Qt::NoModifier);
        source_->handleKey(&key);
    }
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList&) {
        if (!fallback_ && interface == QLatin1String(kService) &&
            changed.contains(QStringLiteral("Visible"))) {
            visible_ = changed.value(QStringLiteral("Visible")).toBool();
        }
    }

  private:
    static QDBusMessage call(const QString& method) {
        return QDBusMessage::createMethodCall(QString::fromLatin1(kService),
                                              QString::fromLatin1(kPath),
                                              QString::fromLatin1(kService), method);
    }

    void takeOver(qsizetype index) {
        visible_ = false;
        fallback_ = makePreviewWindow(loader_);
        if (source_) {
            fallback_->open(source_);
            fallback_->show(index);
        }
    }

    QDBusConnection bus_;
    PictureLoader loader_;
    std::unique_ptr<PreviewPanel> fallback_;
    bool opened_ = false;
    bool visible_ = false;
    quint64 asked_ = 0;
    QPointer<QuickLookBridge> source_;
};

}  // namespace

std::unique_ptr<PreviewPanel> makePreviewWindow(PictureLoader loader) {
    return std::make_unique<PreviewWindow>(std::move(loader));
}

std::unique_ptr<PreviewPanel> makeBusPreviewer(QDBusConnection bus, PictureLoader loader) {
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return nullptr;
    }
    const QString name = QString::fromLatin1(kService);
    const bool running = bus.interface()->isServiceRegistered(name);
    const QDBusReply<QStringList> activatable =
        bus.interface()->call(QStringLiteral("ListActivatableNames"));
    if (!running && !(activatable.isValid() && activatable.value().contains(name))) {
        return nullptr;
    }
    return std::make_unique<BusPreviewer>(std::move(bus), std::move(loader));
}

std::unique_ptr<PreviewPanel> makePreviewPanel(PictureLoader loader, QDBusConnection bus) {
    std::unique_ptr<PreviewPanel> previewer = makeBusPreviewer(std::move(bus), loader);
    return previewer ? std::move(previewer) : makePreviewWindow(std::move(loader));
}

bool isDesktopPreviewer(const PreviewPanel& panel) {
    const auto* previewer = dynamic_cast<const BusPreviewer*>(&panel);
    return previewer != nullptr && previewer->fallback() == nullptr;
}

PreviewShows previewWindowShows(const PreviewPanel& panel) {
    if (const auto* previewer = dynamic_cast<const BusPreviewer*>(&panel)) {
        return previewer->fallback() ? previewWindowShows(*previewer->fallback())
                                     : PreviewShows::nothing;
    }
    const auto* window = dynamic_cast<const PreviewWindow*>(&panel);
    return window != nullptr ? window->shows() : PreviewShows::nothing;
}

QString previewWindowSays(const PreviewPanel& panel) {
    if (const auto* previewer = dynamic_cast<const BusPreviewer*>(&panel)) {
        return previewer->fallback() ? previewWindowSays(*previewer->fallback()) : QString();
    }
    const auto* window = dynamic_cast<const PreviewWindow*>(&panel);
    return window != nullptr ? window->says() : QString();
}

PreviewPanel& sharedPreviewPanel(PictureLoader loader) {
    // Kept to the end of the process: a window must not outlive the application object in a
    // static destructor.
    static PreviewPanel* panel =
        makePreviewPanel(std::move(loader), QDBusConnection::sessionBus()).release();
    return *panel;
}

}  // namespace tovra::ui

#include "QuickLookBridge.moc"
