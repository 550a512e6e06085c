#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/controls/PlainButton.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

// The disclosure chevron: "chevron.right", turned a quarter clockwise while expanded.
class ChevronView : public QWidget {
    Q_OBJECT
  public:
    ChevronView(qreal pointSize, bool expanded, QWidget* parent = nullptr);
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }
    qreal angle() const { return expanded_ ? 90 : 0; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal pointSize_;
    bool expanded_;
};

// The small heading of a panel section, with an optional count after it.
class PanelLabel : public QWidget {
    Q_OBJECT
  public:
    PanelLabel(const QString& title, std::optional<qint64> count, QWidget* parent = nullptr);
};

// A panel heading that opens and closes its section; the caller flips `expanded`.
class PanelDisclosure : public PlainButton {
    Q_OBJECT
  public:
    PanelDisclosure(const QString& title, std::optional<qint64> count, bool expanded,
                    std::function<void()> action, QWidget* parent = nullptr);
    ChevronView* chevron() const { return chevron_; }
    // Turns the chevron and tells assistive technologies the panel is open or closed.
    void setExpanded(bool expanded);

  private:
    ChevronView* chevron_;
};

// The filled width of a meter of track width `track`: the fraction clamped to 0…1 (not a
// number counts as 0), never under 6 points.
qreal meterFillWidth(double fraction, qreal track);

// A label and a value over an optional proportional bar.
class MeterRow : public QWidget {
    Q_OBJECT
  public:
    MeterRow(const QString& label, const QString& value, std::optional<double> fraction,
             ColorPair tint, QWidget* parent = nullptr);
    QWidget* bar() const { return bar_; }

  private:
    QWidget* bar_ = nullptr;
};

// An inline message in one of three kinds.
class NoticeBox : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { success, warning, info };
    struct Look {
        QString symbol;
        ColorPair symbolColor;
        ColorPair tint;  // fill at 12 %, outline at 30 %
        friend bool operator==(const Look&, const Look&) = default;
    };
    static Look look(Kind kind);

    NoticeBox(const QString& text, Kind kind, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Kind kind_;
};

// A capsule with a short text and an optional symbol.
class TagChip : public QWidget {
    Q_OBJECT
  public:
    TagChip(const QString& text, const std::optional<QString>& systemImage,
            QWidget* parent = nullptr);
};

// A tinted 32-point square with a few letters, shrunk (to 0.6 at least) to fit; a text of two
// lines ("APP\nIMAGE") is drawn on two.
class TypeBadge : public QWidget {
    Q_OBJECT
  public:
    TypeBadge(const QString& text, ColorPair tint, QWidget* parent = nullptr);
    // The font scale that fits `textWidth` (at full size) into `room`.
    static qreal fitScale(qreal textWidth, qreal room);
    QSize sizeHint() const override { return {32, 32}; }

    // The badge's colours: the letters in ink or white, whichever reads better on the tint, on
    // the tint moved just enough for body-text contrast.
    struct Colors {
        QColor fill;
        QColor letters;
        friend bool operator==(const Colors&, const Colors&) = default;
    };
    static Colors colors(const QColor& tint, bool dark);
    // Draws a badge of `text` filling `square`: the pieces of the table rows draw it too.
    static void paint(QPainter& painter, const QRectF& square, const QString& text,
                      const QColor& tint, bool dark);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    ColorPair tint_;
};

}  // namespace tovra::ui
