// Another program's files to drag, as a file manager offers them: a small window whose face,
// pressed and moved, starts a drag of the files and folders named on the command line (as
// file:// links). It prints "ready" once its window is on the screen (its first paint: mapped
// where the window manager put it), "dragging" when a drag starts and "drag <action>" when it
// ends.
//   drag-source-fixture PATH...

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <cstdio>

namespace {

class Source : public QLabel {
  public:
    explicit Source(QList<QUrl> urls)
        : QLabel(QStringLiteral("Drag these")), urls_(std::move(urls)) {
        setAlignment(Qt::AlignCenter);
        setFixedSize(220, 120);
        setWindowTitle(QStringLiteral("drag source"));
    }

  protected:
    void paintEvent(QPaintEvent* e) override {
        QLabel::paintEvent(e);
        if (!shown_) {
            // A press sent before the window is on the screen goes to whatever is under it.
            shown_ = true;
            QTimer::singleShot(0, [] {
                std::printf("ready\n");
                std::fflush(stdout);
            });
        }
    }
    void mousePressEvent(QMouseEvent* e) override { pressedAt_ = e->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton) ||
            (e->position().toPoint() - pressedAt_).manhattanLength() <
                QApplication::startDragDistance())
            return;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(urls_);
        drag->setMimeData(data);
        std::printf("dragging\n");
        std::fflush(stdout);
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("drag %d\n", int(done));
        std::fflush(stdout);
    }

  private:
    QList<QUrl> urls_;
    QPoint pressedAt_;
    bool shown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (const QString& path : QApplication::arguments().mid(1))
        urls.append(QUrl::fromLocalFile(path));
    Source source(urls);
    source.move(0, 0);
    source.show();
    return QApplication::exec();
}
