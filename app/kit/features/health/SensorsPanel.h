#pragma once

// The sensors tab: a loader until the first reading, an unavailable card with a retry when the
// watch failed, and otherwise the summary temperatures and the fans with sparklines, the power
// readings, and every temperature by group behind a show-all header. It only displays. It also
// turns the sensors tool's English names into the app's texts.

#include <QString>
#include <QWidget>

#include "app/kit/features/health/SensorsStore.h"

class QVBoxLayout;

namespace tovra::ui {
class AppScrollView;
}

namespace tovra::kit {

class SensorsPanel : public QWidget {
    Q_OBJECT
  public:
    explicit SensorsPanel(SensorsStore& store, QWidget* parent = nullptr);

    // The text for an engine label ("CPU performance core 3"); unknown labels stay as they are.
    static QString label(const QString& raw);
    // "sensors.group.<word>", or the word itself when no table has that key.
    static QString groupName(const QString& group);
    static QString celsius(double value);
    static QString fanSpeed(double rpm);
    static QString watts(double value);
    // 0 loader, 1 unavailable card, 2 sections.
    static int phaseKey(const SensorsStore& store);

    bool showsAll() const { return showAll_; }

  private:
    void refresh();
    QWidget* sections();

    SensorsStore& store_;
    bool showAll_ = false;
    int shownKey_ = -1;
    QVBoxLayout* layout_ = nullptr;
    ui::AppScrollView* scroll_ = nullptr;
    QWidget* column_ = nullptr;
};

}  // namespace tovra::kit
