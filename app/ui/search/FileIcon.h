#pragma once

#include <QIcon>
#include <QWidget>
#include <optional>

namespace tovra::ui {

// The icon of a kind of file, or of a folder, in a square: the caller's own picture when given,
// else the icon theme's icon for the extension's type (QMimeDatabase). Theme icons are looked
// up once per lower-cased extension (once for folders) and kept for the life of the process.
class FileIcon : public QWidget {
    Q_OBJECT
  public:
    FileIcon(std::optional<QIcon> image, const QString& fileExtension, bool isFolder, qreal size,
             QWidget* parent = nullptr);

    // The shared icon for an extension ("/" keys every folder); never fails: an unknown
    // extension gets the generic file icon, cached under its own key.
    static QIcon systemIcon(const QString& fileExtension, bool isFolder);
    // The mime type behind an extension, as the lookup picks it.
    static QString contentType(const QString& fileExtension, bool isFolder);
    static qsizetype cacheSize();

    // Shows another picture or kind of file in the same square (a reused row or tile).
    void setContent(std::optional<QIcon> image, const QString& fileExtension, bool isFolder);
    QIcon picture() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<QIcon> image_;
    QString extension_;
    bool folder_;
    qreal size_;
};

}  // namespace tovra::ui
