#include "app/ui/search/QuickLookBridge.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/ui/data/AppStrings.h"
#include "app/ui/search/FileIcon.h"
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
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        picture_ = new QWidget(this);
        picture_->setMinimumSize(200, 200);
        picture_->installEventFilter(this);
        column->addWidget(picture_, 1);
        name_ = new AppLabel(QString(), AppFont::body(), AppPalette::textPrimary, this);
        name_->setElide(Qt::ElideMiddle);
        name_->setAlignment(Qt::AlignHCenter);
        column->addWidget(name_);
        setAccessibleName(AppStrings::text(QStringLiteral("Quick Look")));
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
        QString name;
        if (shown_) {
            const QString path = shown_->toLocalFile();
            name = QFileInfo(path).fileName();
            if (loader_) {
                image_ = loader_(path, 2048);
            }
            if (!image_) {
                icon_ = FileIcon::systemIcon(QFileInfo(path).suffix(), QFileInfo(path).isDir());
            }
        }
        name_->setText(name);
        setWindowTitle(name);
        picture_->update();
    }
    std::optional<QUrl> shownUrl() const { return shown_; }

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
                const QSizeF size = QSizeF(image_->size()).scaled(box.size(), Qt::KeepAspectRatio);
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
    PictureLoader loader_;
    QWidget* picture_;
    AppLabel* name_;
    QPointer<QuickLookBridge> source_;
    std::optional<QUrl> shown_;
    std::optional<QImage> image_;
    QIcon icon_;
    bool created_ = false;
};

constexpr const char* kService = "org.gnome.NautilusPreviewer";
constexpr const char* kPath = "/org/gnome/NautilusPreviewer";

// GNOME's previewer (sushi): shows one file at a time; the bridge's list moves through it.
class BusPreviewer : public PreviewPanel {
  public:
    bool exists() const override { return opened_; }
    bool isVisible() const override {
        if (!opened_) {
            return false;
        }
        QDBusInterface previewer(kService, kPath, kService, QDBusConnection::sessionBus());
        const QVariant visible = previewer.property("Visible");
        return visible.isValid() ? visible.toBool() : visible_;
    }
    const QuickLookBridge* dataSource() const override { return source_; }
    void open(QuickLookBridge* source) override {
        opened_ = true;
        source_ = source;
    }
    void close() override {
        QDBusInterface previewer(kService, kPath, kService, QDBusConnection::sessionBus());
        previewer.call(QStringLiteral("Close"));
        visible_ = false;
    }
    void show(qsizetype index) override {
        if (source_ == nullptr) {
            return;
        }
        const std::optional<QUrl> url = source_->item(index);
        if (!url) {
            return;
        }
        QDBusInterface previewer(kService, kPath, kService, QDBusConnection::sessionBus());
        QWidget* window = QApplication::activeWindow();
        const int xid = window != nullptr ? int(window->winId()) : 0;
        previewer.call(QStringLiteral("ShowFile"), url->toString(QUrl::FullyEncoded), xid, false);
        visible_ = true;
    }

  private:
    bool opened_ = false;
    bool visible_ = false;
    QPointer<QuickLookBridge> source_;
};

}  // namespace

std::unique_ptr<PreviewPanel> makePreviewWindow(PictureLoader loader) {
    return std::make_unique<PreviewWindow>(std::move(loader));
}

std::unique_ptr<PreviewPanel> makeBusPreviewer() {
    QDBusConnection bus = QDBusConnection::sessionBus();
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
    return std::make_unique<BusPreviewer>();
}

PreviewPanel& sharedPreviewPanel(PictureLoader loader) {
    // Kept to the end of the process: a window must not outlive the application object in a
    // static destructor.
    static PreviewPanel* panel = [&loader] {
        std::unique_ptr<PreviewPanel> bus = makeBusPreviewer();
        return (bus ? std::move(bus) : makePreviewWindow(std::move(loader))).release();
    }();
    return *panel;
}

}  // namespace tovra::ui
