#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/search/HighlightedText.h"

class QHBoxLayout;
class QLabel;

namespace tovra::ui {

// A small capsule label beside a result's name: never squeezed, the name gives way instead.
class ResultBadge : public QWidget {
    Q_OBJECT
  public:
    explicit ResultBadge(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

// One row of a search result list: icon, the name with its matches and an optional badge, the
// path, an optional snippet line, and short texts on the right. It paints its own hover and
// selected fills; which row is selected and what clicks do is the hosting list's business.
class ResultRow : public QWidget {
    Q_OBJECT
  public:
    struct Content {
        QString name;
        HighlightRanges nameRanges;
        QString path;
        QStringList meta;
        std::optional<QString> snippet;
        HighlightRanges snippetRanges;
        std::optional<QString> badge;
        bool isSelected = false;
    };

    // (QWidget already has height() and size(): the two heights take longer names.)
    static constexpr qreal rowHeight = 44;
    static constexpr qreal rowHeightWithSnippet = 56;

    // `icon` is called once, here; its widget is shown in a 24 × 24 frame.
    ResultRow(Content content, const std::function<QWidget*()>& icon, QWidget* parent = nullptr);

    // Shows other content in this row, as a list reusing its rows does: the icon is built anew,
    // unless `icon` hands back the one shown (iconView()), changed in place.
    // False, changing nothing, when the row would change its kind: the height (a snippet or
    // none), a badge or none, or the number of short texts.
    bool rebind(Content content, const std::function<QWidget*()>& icon);

    const Content& content() const { return content_; }
    bool hovered() const { return hovered_; }
    HighlightedText* nameView() const { return name_; }
    HighlightedText* snippetView() const { return snippet_; }
    QWidget* iconView() const { return iconView_; }
    // The fill behind the row: selection wins over hover; none when neither.
    static std::optional<ColorPair> fill(bool selected, bool hovered);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void setIcon(const std::function<QWidget*()>& icon);
    void describe();

    Content content_;
    QWidget* iconFrame_;
    QWidget* iconView_ = nullptr;
    HighlightedText* name_;
    ResultBadge* badge_ = nullptr;
    QLabel* path_;
    HighlightedText* snippet_ = nullptr;
    std::vector<QLabel*> meta_;
    bool hovered_ = false;
};

}  // namespace tovra::ui
