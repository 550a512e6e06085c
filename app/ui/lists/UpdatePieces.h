#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

class QPainter;

namespace tovra::ui {

class AppLabel;
class AnimatedValue;

// "1.2.0 → 1.3.0": the installed version, an arrow and the new version on one line.
class VersionChange : public QWidget {
    Q_OBJECT
  public:
    VersionChange(const QString& from, const QString& to, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // Painted lists draw the same line: its width, and the line drawn from `left`, centred on
    // `centerY`.
    static qreal width(const QString& from, const QString& to);
    static void paint(QPainter& painter, qreal left, qreal centerY, const QString& from,
                      const QString& to, bool dark);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString from_;
    QString to_;
};

// A still 6-point dot with an optional caption: something is running.
class RunningDot : public QWidget {
    Q_OBJECT
  public:
    RunningDot(const std::optional<QString>& label, const QString& accessibilityText,
               QWidget* parent = nullptr);
    QSize sizeHint() const override;

    static qreal width(const std::optional<QString>& label);
    // Draws the dot and its caption in `rect` (the caption cut to fit), centred vertically.
    static void paint(QPainter& painter, const QRectF& rect, const std::optional<QString>& label,
                      bool dark);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<QString> label_;
};

// An app's icon at a fixed side, or a placeholder tile when there is none.
class AppIcon : public QWidget {
    Q_OBJECT
  public:
    AppIcon(const QImage& image, qreal size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // The placeholder's corner radius: 0.22 of the side.
    static qreal placeholderRadius(qreal size) { return 0.22 * size; }
    // Draws the icon (aspect fit) or the placeholder in `rect`'s largest centred square.
    static void paint(QPainter& painter, const QRectF& rect, const QImage& image, bool dark);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
    qreal size_;
};

// Release notes cut to a number of lines, with a more/less button when they are longer.
class ExpandableNotes : public QWidget {
    Q_OBJECT
  public:
    ExpandableNotes(const QString& text, int lineLimit, const QString& moreLabel,
                    const QString& lessLabel, QWidget* parent = nullptr);

    // An estimate that measures nothing: each line (ended by any kind of line break: LF, CR,
    // CRLF, U+2028, U+2029, NEL) takes one line per 80 characters, at least one.
    static bool isLong(const QString& text, int lineLimit);
    // Lines the text takes when laid out in `font` at `width`.
    static int laidOutLines(const QString& text, const QFont& font, qreal width);
    // The height of the first `count` lines of the text laid out at `width`.
    static qreal linesHeight(const QString& text, const QFont& font, qreal width, int count);
    // The lines of a text, split at every kind of line break.
    static QStringList lines(const QString& text);

    bool expanded() const { return expanded_; }
    bool showsButton() const;
    void toggle();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void fitCollapsed();

    QString text_;
    int lineLimit_;
    QString moreLabel_;
    QString lessLabel_;
    bool expanded_ = false;
    AppLabel* notes_;
    class NotesButton* button_;
};

}  // namespace tovra::ui
