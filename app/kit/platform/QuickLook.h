#pragma once

// A preview of one file in a small window of its own: a picture (decoded within SafeImage's
// limits), the start of a text file as plain text, or the file's icon when neither applies.
// Showing the same file again closes it; another file replaces it.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/ui/search/QuickLookBridge.h"

namespace tovra::kit {

// Pictures for the search kit's preview window, decoded by the confined decoder processes and
// nowhere else: a file that breaks its decoder fails its own picture, not the app.
ui::PictureLoader confinedPictures();
// The preview panel the search kit's views share: the desktop's previewer where one runs on the
// session bus, else the app's own window with pictures from confinedPictures().
ui::PreviewPanel& quickPreviewPanel();

class PreviewDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Kind { image, text, icon };
    // What a file is shown as; the text when it is text.
    struct Content {
        Kind kind = Kind::icon;
        QImage image;
        QString text;
    };
    static constexpr int textLimit = 64 * 1024;
    static constexpr int imageSide = 1600;
    static Content contentOf(const QString& path);

    explicit PreviewDialog(const QString& path, QWidget* parent = nullptr);
    Kind kind() const { return kind_; }
    QString path() const { return path_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QString path_;
    Kind kind_ = Kind::icon;
};

class QuickLook : public QObject {
    Q_OBJECT
  public:
    static QuickLook& shared();
    void toggle(const QString& path);
    PreviewDialog* panel() const { return panel_; }
    bool isShowing() const { return panel_ && panel_->isVisible(); }

  private:
    QPointer<PreviewDialog> panel_;
};

}  // namespace tovra::kit
