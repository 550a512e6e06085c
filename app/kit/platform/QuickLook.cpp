#include "app/kit/platform/QuickLook.h"

#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QVBoxLayout>

#include "app/kit/platform/SafeImage.h"
#include "app/kit/platform/Thumbnails.h"
#include "app/kit/shared/L.h"

namespace tovra::kit {
namespace {

bool decodeText(const QByteArray& bytes, bool cut, QString* text) {
    if (bytes.contains('\0')) {
        return false;
    }
    // A read cut at the limit may end inside a character: drop up to three trailing bytes.
    for (int drop = 0; drop <= (cut ? 3 : 0); ++drop) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString decoded = decoder.decode(bytes.left(bytes.size() - drop));
        if (!decoder.hasError()) {
            *text = decoded;
            return true;
        }
    }
    return false;
}

}  // namespace

PreviewDialog::Content PreviewDialog::contentOf(const QString& path) {
    Content content;
    const QFileInfo info(path);
    if (!info.isFile()) {
        return content;
    }
    if (auto image = SafeImage::decode(path, imageSide)) {
        content.kind = Kind::image;
        content.image = *image;
        return content;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QString text;
        if (decodeText(file.read(textLimit), info.size() > textLimit, &text)) {
            content.kind = Kind::text;
            content.text = text;
        }
    }
    return content;
}

PreviewDialog::PreviewDialog(const QString& path, QWidget* parent) : QDialog(parent), path_(path) {
    const QString name = QFileInfo(path).fileName();
    setWindowTitle(name);
    setAccessibleName(L::format("preview.title", name));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    const Content content = contentOf(path);
    kind_ = content.kind;
    switch (content.kind) {
        case Kind::image: {
            auto* picture = new QLabel(this);
            QImage shown = content.image;
            if (shown.width() > 900 || shown.height() > 700) {
                shown = shown.scaled(900, 700, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            }
            picture->setPixmap(QPixmap::fromImage(shown));
            picture->setAlignment(Qt::AlignCenter);
            picture->setAccessibleName(L::format("preview.picture", name));
            layout->addWidget(picture);
            break;
        }
        case Kind::text: {
            auto* text = new QPlainTextEdit(this);
            text->setReadOnly(true);
            text->setPlainText(content.text);  // never rich text
            text->setAccessibleName(L::format("preview.text", name));
            text->setMinimumSize(640, 480);
            // A read-only text view pages down on Space; here Space is the preview's own key.
            text->installEventFilter(this);
            layout->addWidget(text);
            break;
        }
        case Kind::icon: {
            auto* icon = new QLabel(this);
            icon->setPixmap(Thumbnails::genericIcon(path).pixmap(128, 128));
            icon->setAlignment(Qt::AlignCenter);
            icon->setAccessibleName(L::format("preview.none", name));
            auto* label = new QLabel(L::format("preview.none", name), this);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignCenter);
            layout->addWidget(icon);
            layout->addWidget(label);
            break;
        }
    }
}

namespace {
bool isPlainSpace(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier;
}
}  // namespace

void PreviewDialog::keyPressEvent(QKeyEvent* event) {
    // Space opened it from a list; Space closes it again when it has come forward.
    if (isPlainSpace(event)) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool PreviewDialog::eventFilter(QObject* watched, QEvent* event) {
    if (isPlainSpace(event)) {
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

ui::PictureLoader confinedPictures() {
    return [](const QString& path, int maxSide) { return SafeImage::decode(path, maxSide); };
}

ui::PreviewPanel& quickPreviewPanel() {
    return ui::sharedPreviewPanel(confinedPictures());
}

QuickLook& QuickLook::shared() {
    static QuickLook* quickLook = new QuickLook();
    return *quickLook;
}

void QuickLook::toggle(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (isShowing() && panel_->path() == absolute) {
        panel_->close();
        panel_ = nullptr;
        return;
    }
    if (panel_) {
        panel_->close();
    }
    panel_ = new PreviewDialog(absolute);
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

}  // namespace tovra::kit
