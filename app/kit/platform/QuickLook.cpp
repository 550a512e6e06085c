#include "app/kit/platform/QuickLook.h"

#include <QFileInfo>
#include <QUrl>

#include "app/kit/engine/PathText.h"
#include "app/kit/platform/SafeImage.h"
#include "app/kit/shared/L.h"

namespace tovra::kit {
namespace {

// Why the decoder gave no picture, as the line under "This picture can’t be previewed." says it.
QString refusalText(const SafeImage::Refusal& refusal) {
    using Kind = SafeImage::Refusal::Kind;
    switch (refusal.kind) {
        case Kind::notAFile:
            return L::text(QStringLiteral("preview.notAFile"));
        case Kind::format:
            return L::text(QStringLiteral("preview.format"));
        case Kind::tooLarge:
            return L::format(QStringLiteral("preview.tooLarge"), L::count(refusal.size.width()),
                             L::count(refusal.size.height()));
        case Kind::damaged:
            return L::text(QStringLiteral("preview.damaged"));
        case Kind::decoderFailed:
            return L::text(QStringLiteral("preview.decoderFailed"));
    }
    return {};
}

}  // namespace

ui::PictureLoader confinedPictures() {
    return [](const QString& path, int maxSide) -> ui::PictureResult {
        auto image = SafeImage::decodeOrRefusal(path, maxSide);
        if (!image) {
            return ui::PictureResult::refused(refusalText(image.error()));
        }
        return std::optional<QImage>(std::move(image.value()));
    };
}

ui::PreviewPanel& quickPreviewPanel() {
    return ui::sharedPreviewPanel(confinedPictures());
}

QuickLook::QuickLook(ui::PreviewPanel& panel, QObject* parent)
    : QObject(parent), panel_(panel), bridge_(panel) {}

QuickLook& QuickLook::shared() {
    static QuickLook* quickLook = new QuickLook(quickPreviewPanel());
    return *quickLook;
}

bool QuickLook::isShowing() const {
    return bridge_.isVisible() && panel_.dataSource() == &bridge_ && !bridge_.urls().empty();
}

std::optional<QString> QuickLook::shownPath() const {
    return isShowing() ? std::optional(pathFromFileUrl(bridge_.urls().front())) : std::nullopt;
}

void QuickLook::toggle(const QString& path) {
    // A name that is not UTF-8 (an engine's path, always absolute) goes by its exact link, so the
    // desktop's previewer opens that file and not the one its readable form names.
    const QUrl url = readablePath(path) != path
                         ? fileUrl(path)
                         : QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (isShowing()) {
        if (bridge_.urls().front() == url) {
            bridge_.toggle({}, 0);  // the same file again: closed
        } else {
            bridge_.update({url}, 0);
        }
        return;
    }
    if (bridge_.isVisible()) {
        bridge_.toggle({}, 0);  // another list's preview gives way
    }
    bridge_.toggle({url}, 0);
}

}  // namespace tovra::kit
