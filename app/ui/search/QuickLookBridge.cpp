#include "app/ui/search/QuickLookBridge.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

#include "app/ui/data/AppStrings.h"
#include "app/ui/search/FileIcon.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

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

// The app's own preview: the picture (or the icon) of the current file and its name.
class PreviewWindow : public QWidget, public PreviewPanel {
  public:
    explicit PreviewWindow(PictureLoader loader) : loader_(std::move(loader)) {
        setWindowFlag(Qt::Tool);
        setAttribute(Qt::WA_DeleteOnClose, false);
        resize(640, 520);
        // One picture at a time; a hostile file that stalls its decoder delays only its own.
        decoding_.setMaxThreadCount(1);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        picture_ = new QWidget(this);
        picture_->setMinimumSize(200, 200);
        picture_->installEventFilter(this);
        AppAccessibility::describe(picture_, QAccessible::Graphic, QString());
        column->addWidget(picture_, 1);
        name_ = new AppLabel(QString(), AppFont::body(), AppPalette::textPrimary, this);
        name_->setElide(Qt::ElideMiddle);
        name_->setAlignment(Qt::AlignHCenter);
        column->addWidget(name_);
        status_ = new AppLabel(AppStrings::text(QStringLiteral("This picture can’t be previewed.")),
                               AppFont::caption(), AppPalette::textSecondary, this);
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
        const quint64 generation = ++generation_;
        shows_ = PreviewShows::nothing;
        QString name;
        if (shown_) {
            const QString path = shown_->toLocalFile();
            const QFileInfo info(path);
            name = info.fileName();
            icon_ = FileIcon::systemIcon(info.suffix(), info.isDir());
            shows_ = PreviewShows::icon;
            if (loader_ && info.isFile()) {
                shows_ = PreviewShows::loading;
                const bool named = looksLikePicture(path);
                decoding_.clear();  // a picture no longer shown need not be decoded
                decoding_.start([self = QPointer<PreviewWindow>(this), loader = loader_, path,
                                 generation, named] {
                    std::optional<QImage> image = loader(path, 2048);
                    QMetaObject::invokeMethod(
                        qApp,
                        [self, generation, named, image = std::move(image)] {
                            if (self && self->generation_ == generation) {
                                self->arrived(image, named);
                            }
                        },
                        Qt::QueuedConnection);
                });
            }
        }
        name_->setText(name);
        setWindowTitle(name);
        refresh();
    }
    PreviewShows shows() const { return shows_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (source_ != nullptr && source_->handleKey(event)) {
            return;
        }
        if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) {
            hide();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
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
    // By its name only: the app reads no byte of a file it previews, the decoder does.
    static bool looksLikePicture(const QString& path) {
        static const QMimeDatabase mimes;
        return mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension)
            .name()
            .startsWith(QLatin1String("image/"));
    }

    void arrived(const std::optional<QImage>& image, bool named) {
        if (image && !image->isNull()) {
            image_ = image;
            shows_ = PreviewShows::picture;
        } else {
            shows_ = named ? PreviewShows::cannotPreview : PreviewShows::icon;
        }
        refresh();
    }

    void refresh() {
        status_->setVisible(shows_ == PreviewShows::cannotPreview);
        picture_->setAccessibleName(shows_ == PreviewShows::picture ? name_->text() : QString());
        picture_->update();
    }

    PictureLoader loader_;
    QThreadPool decoding_;
    QWidget* picture_;
    AppLabel* name_;
    AppLabel* status_;
    QPointer<QuickLookBridge> source_;
    std::optional<QUrl> shown_;
    std::optional<QImage> image_;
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

PreviewPanel& sharedPreviewPanel(PictureLoader loader) {
    // Kept to the end of the process: a window must not outlive the application object in a
    // static destructor.
    static PreviewPanel* panel =
        makePreviewPanel(std::move(loader), QDBusConnection::sessionBus()).release();
    return *panel;
}

}  // namespace tovra::ui

#include "QuickLookBridge.moc"
