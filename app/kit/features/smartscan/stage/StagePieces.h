#pragma once

// The pieces the Smart Scan stage's styles share: its one-line texts (the eyebrow, the big
// number, the caption), the legend items, the radar's list rows and the sphere's part chips.
// Every measure is given in design points and drawn at the stage's scale.

#include <QFont>
#include <QMarginsF>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <vector>

#include "app/kit/features/smartscan/stage/SmartScanStage.h"
#include "app/kit/features/smartscan/stage/StageRules.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {
class AnimatedValue;
class LegendItem;
class NumericRoll;
class PlainButton;
}  // namespace tovra::ui

namespace tovra::kit {

// A font of the type scale at the stage's scale.
QFont stageFont(QFont font, double scale);

// One line of stage text. A counting text rolls its changed characters in (the number's way);
// a fading one cross-fades the old text into the new. Under Reduce Motion or still rendering
// the new text shows at once. A text too long for its box shrinks down to `minScale`.
class StageText : public QWidget {
    Q_OBJECT
  public:
    enum class Change { count, fade };
    StageText(QFont font, ui::ColorPair color, Change change, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // Whether the last change is still rolling or fading in.
    bool isChanging() const;
    void setColor(ui::ColorPair color);
    void setTextOpacity(double opacity);
    void setMinScale(double scale) { minScale_ = scale; }
    void setTabularDigits(bool on) { tabular_ = on; }
    void setAlignment(Qt::Alignment alignment);
    // In the dark appearance the text casts a soft black shadow (opacity 0.35, 10 points soft,
    // 2 down) at this scale; none in the light one. 0 turns it off.
    void setDarkShadow(double scale);
    bool castsShadow() const;
    QFont font() const { return font_; }
    // Where the text shows in this widget: its width (never wider than the box) at its
    // alignment, over the whole line's height.
    QRectF textRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void textChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void drawText(QPainter& painter, const QRectF& box);

    QFont font_;
    ui::ColorPair color_;
    Change change_;
    double opacity_ = 1;
    double minScale_ = 1;
    bool tabular_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    double shadow_ = 0;
    QString text_;
    QString before_;
    ui::NumericRoll* roll_ = nullptr;
    ui::AnimatedValue* fade_ = nullptr;
};

// A column of stage texts, each on a soft patch of the sphere's frosted glass. The liquid can
// stand at any height behind the texts: a line crossed by the wave's edge, or one that sits in
// the liquid, keeps one even light (or dark) ground to be read on.
class FrostedLines : public QWidget {
    Q_OBJECT
  public:
    explicit FrostedLines(QWidget* parent = nullptr);
    // Puts `text`, a line of this widget's layout, on a patch.
    void backLine(StageText* text);
    // The patches, in this widget's points: each line's text with room around it that grows
    // with the line's height.
    std::vector<QRectF> patches() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<StageText*> lines_;
};

// One legend entry as the legend row shows it: a legend item, or that item with a chevron as a
// review button, or with a circling arrow as a retry button. The actions run what `entry`
// gives when pressed, so a newer legend's actions are reached through `current`.
class StageLegendItem : public QWidget {
    Q_OBJECT
  public:
    StageLegendItem(const SmartScanStage::LegendEntry& entry,
                    std::function<const SmartScanStage::LegendEntry*()> current, double scale = 1,
                    QWidget* parent = nullptr);

    // Whether `entry` draws the same item as this one (all but its value and actions).
    bool sameShape(const SmartScanStage::LegendEntry& entry) const;
    void setValue(const QString& value);
    StageRules::LegendAction action() const { return action_; }
    // The button of a review or retry item; none for a plain one.
    ui::PlainButton* button() const { return button_; }
    ui::LegendItem* item() const { return item_; }

  private:
    SmartScanStage::LegendEntry shape_;
    StageRules::LegendAction action_;
    ui::LegendItem* item_ = nullptr;
    ui::PlainButton* button_ = nullptr;
};

// The legend row (spacing 24, centred) or the radar's list: one piece per entry, rebuilt only
// when an entry changes shape; a changed value alone rolls in place.
class StageLegend : public QWidget {
    Q_OBJECT
  public:
    enum class Form { row, radarList };
    StageLegend(Form form, double scale, QWidget* parent = nullptr);

    void setLegend(const std::vector<SmartScanStage::LegendEntry>& legend);
    const std::vector<QWidget*>& pieces() const { return pieces_; }

  private:
    QWidget* build(size_t i);
    bool sameShape(size_t i, const SmartScanStage::LegendEntry& entry) const;

    Form form_;
    double scale_;
    std::vector<SmartScanStage::LegendEntry> legend_;
    std::vector<QWidget*> pieces_;
};

// A row of the radar's list: a glowing dot, the title, the bold value and, for a review or
// retry entry, a chevron or circling-arrow button; a hairline along its bottom edge.
class RadarListRow : public QWidget {
    Q_OBJECT
  public:
    RadarListRow(const SmartScanStage::LegendEntry& entry, std::function<void()> press,
                 double scale, QWidget* parent = nullptr);

    bool sameShape(const SmartScanStage::LegendEntry& entry) const;
    void setValue(const QString& value);
    QString value() const { return value_; }
    StageRules::LegendAction action() const { return action_; }
    ui::PlainButton* button() const { return button_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SmartScanStage::LegendEntry shape_;
    QString value_;
    StageRules::LegendAction action_;
    double scale_;
    ui::PlainButton* button_ = nullptr;
};

// The sphere's part chips on a glass capsule.
class SphereChipStrip : public QWidget {
    Q_OBJECT
  public:
    explicit SphereChipStrip(double scale, QWidget* parent = nullptr);
    void setChips(std::vector<StageRules::SphereChip> chips);
    const std::vector<StageRules::SphereChip>& chips() const { return chips_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The colours of one chip: its dot and its title.
    struct ChipLook {
        ui::ColorPair dot;
        ui::ColorPair title;
        bool bold = false;
        bool filled = false;
        friend bool operator==(const ChipLook&, const ChipLook&) = default;
    };
    static ChipLook look(const StageRules::SphereChip& chip);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double chipWidth(const StageRules::SphereChip& chip) const;
    QFont chipFont(bool active) const;

    double scale_;
    std::vector<StageRules::SphereChip> chips_;
};

}  // namespace tovra::kit

namespace tovra::kit {

// A picture whose shadow or halos reach past its frame: it is drawn `room` larger on each side,
// the picture itself where the frame is, so nothing is cut at the frame's edge.
template <class Art>
class RoomyArt final : public Art {
  public:
    template <class... Args>
    explicit RoomyArt(QMarginsF room, Args&&... args)
        : Art(std::forward<Args>(args)...), room_(room) {}
    QMarginsF room() const { return room_; }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override {
        painter.save();
        painter.translate(room_.left(), room_.top());
        Art::paintArt(painter, inner(size), t, dark);
        painter.restore();
    }
    QRectF contentRect(const QSizeF& size) const override {
        return Art::contentRect(inner(size)).translated(room_.left(), room_.top());
    }

  private:
    QSizeF inner(const QSizeF& size) const {
        return {std::max(0.0, size.width() - room_.left() - room_.right()),
                std::max(0.0, size.height() - room_.top() - room_.bottom())};
    }
    QMarginsF room_;
};

// The place a roomy picture takes in the layout: its frame. The picture (a sibling, under the
// others) follows it with its room around it.
class ArtSlot : public QWidget {
    Q_OBJECT
  public:
    ArtSlot(QWidget* art, QMarginsF room, QSize frame, QWidget* parent = nullptr);
    QWidget* art() const { return art_; }

  protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void follow();
    QWidget* art_;
    QMarginsF room_;
};

}  // namespace tovra::kit
