#pragma once

// The one preview of files the screens open: the search kit's preview bridge over the shared
// panel, which is the desktop's previewer where one runs on the session bus and else the app's
// own window, whose pictures come from the confined decoder.

#include <QObject>
#include <QString>
#include <optional>

#include "app/ui/search/QuickLookBridge.h"

namespace tovra::kit {

// Pictures for the preview window, decoded by the confined decoder processes and nowhere else:
// a file that breaks its decoder fails its own picture, not the app. A picture turned down says
// why (too large, damaged, no picture of a kind shown, its decoder stopped).
ui::PictureLoader confinedPictures();
// The preview panel every screen and the search kit's views share: the desktop's previewer, else
// the app's own window with pictures from confinedPictures().
ui::PreviewPanel& quickPreviewPanel();

// Shows one file in the preview panel, or hides the panel when it already shows that file;
// another file while it shows takes its place, also over a preview another list opened. The Disk,
// Duplicates, Installers and Uninstall screens call it from their lists and row menus.
class QuickLook : public QObject {
    Q_OBJECT
  public:
    explicit QuickLook(ui::PreviewPanel& panel, QObject* parent = nullptr);
    // Over quickPreviewPanel().
    static QuickLook& shared();

    void toggle(const QString& path);
    // Whether the panel shows this one's file now, and which.
    bool isShowing() const;
    std::optional<QString> shownPath() const;

  private:
    ui::PreviewPanel& panel_;
    ui::QuickLookBridge bridge_;
};

}  // namespace tovra::kit
