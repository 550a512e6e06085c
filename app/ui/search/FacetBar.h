#pragma once

#include <QVariant>
#include <QWidget>
#include <vector>

#include "app/ui/controls/FilterChips.h"
#include "app/ui/lists/Binding.h"

class QScrollArea;

namespace tovra::ui {

// One line of single-choice facet chips with their counts, scrolling sideways; with
// `hidesEmpty` the facets with a count of 0 are left out, never the selected one. The chips are
// one stop for the keyboard, named as the bar is; Left and Right move the choice between them.
class FacetBar : public QWidget {
    Q_OBJECT
  public:
    using Option = FilterChips::Option;

    FacetBar(std::vector<Option> facets, Binding<QVariant> selection, bool hidesEmpty,
             QWidget* parent = nullptr);

    static std::vector<Option> visible(const std::vector<Option>& facets, const QVariant& selection,
                                       bool hidesEmpty);
    FilterChips* chips() const { return chips_; }
    void refresh();

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::vector<Option> facets_;
    Binding<QVariant> selection_;
    bool hidesEmpty_;
    QScrollArea* scroll_;
    FilterChips* chips_ = nullptr;
};

}  // namespace tovra::ui
