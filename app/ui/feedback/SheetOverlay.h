#pragma once

#include <QPointer>
#include <QWidget>

namespace tovra::ui {

// An in-window modal sheet: a dimmed layer over the whole window with one card centred on it.
// While it is up, the rest of the window gets no clicks, keys, shortcuts or focus; clicks on
// the dimmed layer do nothing, so only the card's own actions (and whoever owns the overlay)
// can end it.
class SheetOverlay : public QWidget {
    Q_OBJECT
  public:
    SheetOverlay(QWidget* host, QWidget* card);
    ~SheetOverlay() override;

    QWidget* card() const { return card_; }
    // Whether input addressed to `object` is held back while this overlay is up.
    bool blocks(QObject* object) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void fitWindow();

    QPointer<QWidget> window_;
    QWidget* card_;
};

}  // namespace tovra::ui
