#pragma once

// The icon of an installed app, read from its desktop entry through the icon theme, and the
// generic application icon when there is none. Icons are read once per existing path and kept
// for the life of the process, so redraws, the loading orbit and the result shelf never read
// the entry again. Main thread only.

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

namespace tovra::kit {

class AppIconView : public QWidget {
    Q_OBJECT

  public:
    // The side, in pixels, icons are read at; views scale them down.
    static constexpr int kPixels = 128;

    explicit AppIconView(QString path, QWidget* parent = nullptr);
    const QString& path() const { return path_; }

    // The icon of the app at `path`; never fails.
    static QImage image(const QString& path);

    // Where icons are read from: the desktop entry's icon, else the generic one. Tests put a
    // counting reader in its place; the cache is emptied with it.
    using Reader = std::function<QImage(const QString& path)>;
    static void setReader(Reader reader);
    static QImage readIcon(const QString& path);
    static std::size_t cachedCount();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString path_;
};

}  // namespace tovra::kit
