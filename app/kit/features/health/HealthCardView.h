#pragma once

// One metric card of the health overview, kept from reading to reading. A reading that leaves
// the card's parts as they were (the same lines, charts, bars and chip) only sets the figures
// that differ, so a steady screen creates no widget and redraws nothing; a reading that changes
// the parts (a line more, a chip, a battery appearing) builds the card's content anew.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/kit/features/health/HealthCards.h"
#include "app/ui/charts/MetricCard.h"

namespace tovra::ui {
class AppLabel;
class InfoLine;
class MeterBar;
class MetricValue;
class MiniBars;
class Sparkline;
}  // namespace tovra::ui

namespace tovra::kit {

class HealthCardCaption;

class HealthCardView : public ui::MetricCard {
    Q_OBJECT
  public:
    // `onClean` runs from the disk card's Trash chip.
    HealthCardView(const HealthCard& card, std::function<void()> onClean,
                   QWidget* parent = nullptr);

    void apply(const HealthCard& card);
    HealthCard::Kind kind() const { return shape_.kind; }

    // The parts a card is built of; cards of equal shape differ only in what the parts show.
    struct Shape {
        HealthCard::Kind kind = HealthCard::Kind::cpu;
        bool rates = false;
        bool value = false;
        bool valueNote = false;
        bool history = false;
        bool history2 = false;
        std::vector<std::size_t> coreGroups;
        bool coresSplit = false;
        bool meter = false;
        std::size_t lines = 0;
        bool trash = false;
        bool trashChip = false;
        bool headerText = false;
        std::optional<HealthCard::Chip> chip;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    static Shape shapeOf(const HealthCard& card, bool canClean);

  private:
    HealthCardView(const HealthCard& card, std::function<void()> onClean, QWidget* header,
                   QWidget* body, QWidget* parent);
    void build(const HealthCard& card);
    void fill(const HealthCard& card);

    std::function<void()> onClean_;
    Shape shape_;
    QWidget* header_;
    QWidget* body_;
    QPointer<QWidget> headerPart_;
    QPointer<QWidget> bodyPart_;
    HealthCardCaption* headerText_ = nullptr;
    ui::MetricValue* value_ = nullptr;
    ui::AppLabel* valueNote_ = nullptr;
    ui::MetricValue* rates_[2] = {nullptr, nullptr};
    ui::Sparkline* history_ = nullptr;
    ui::Sparkline* history2_ = nullptr;
    QWidget* coresRow_ = nullptr;
    std::vector<ui::MiniBars*> cores_;
    ui::MeterBar* meter_ = nullptr;
    std::vector<ui::InfoLine*> lines_;
    ui::InfoLine* trash_ = nullptr;
};

}  // namespace tovra::kit
