#pragma once

#include <QScrollArea>

namespace tovra::ui {

// A vertical scroll view without indicators whose content keeps `shadowRoom` free on every side
// so card shadows near the edges are not cut. Qt clips a widget to its own box, so the room is
// inside the box rather than beyond it. Under static rendering it does not scroll: the content
// sits at the top and is cut at the bottom.
class AppScrollView : public QScrollArea {
    Q_OBJECT
  public:
    AppScrollView(qreal shadowRoom, QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    bool scrolls() const;
    // The content takes the whole height the view offers when it needs less (so a list inside
    // can stretch) and scrolls only when it needs more.
    void setContentFillsHeight();
    // The view is as tall as its content while the layout has room for it and shorter when it
    // has not: what is laid out after it stays right under the content and in sight.
    void setFitsContent();
    // When the content is taller than the view the kit's bar shows beside it, a sign that more
    // follows, and no piece shows only a sliver at the bottom edge: one that would show less
    // than `sliver` points there is left wholly below it.
    void setShowsMore();
    static constexpr int sliver = 16;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void keepSliversOut();
    void trimSlivers();

    QWidget* content_;
    bool fitsContent_ = false;
    bool showsMore_ = false;
    bool trimQueued_ = false;
};

// appGlassScrollPanel: content clipped to a rounded rectangle of glass; with fillsHeight it
// stretches to the height offered and keeps its content at the top.
class AppGlassScrollPanel : public QWidget {
    Q_OBJECT
  public:
    AppGlassScrollPanel(QWidget* content, bool fillsHeight, qreal cornerRadius,
                        QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    qreal cornerRadius_;
};

}  // namespace tovra::ui
