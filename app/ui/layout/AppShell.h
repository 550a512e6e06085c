#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/data/ValueBinding.h"

class QScrollArea;

namespace tovra::ui {

class AnimatedValue;
class AppPhaseSwitch;
class SurfaceBox;

// One navigation entry; `id` is what the selection holds while the entry is selected.
struct SidebarEntry {
    QVariant id;
    QString title;
    QString systemImage;  // a theme symbol or one of the app's own glyphs
    std::optional<QString> badge;
    friend bool operator==(const SidebarEntry&, const SidebarEntry&) = default;
};

struct SidebarSection {
    QString id;
    std::optional<QString> title;
    bool divider = false;  // a hairline above the entries, only without a title
    QList<SidebarEntry> items;
    friend bool operator==(const SidebarSection&, const SidebarSection&) = default;
};

// The sidebar as one flat list: per section at most one heading, divider or gap, then its rows.
struct SidebarLine {
    enum class Kind { heading, divider, gap, row };
    Kind kind = Kind::row;
    QString heading;
    SidebarEntry entry;
    bool selected = false;
    friend bool operator==(const SidebarLine&, const SidebarLine&) = default;
};
std::vector<SidebarLine> sidebarLines(const QList<SidebarSection>& sections,
                                      const QVariant& selection);

// A row's label: the icon box (the app's own glyph, else the theme symbol), the title and an
// optional badge at the trailing end.
namespace SidebarItem {
inline constexpr qreal iconWidth = 20;
inline constexpr qreal glyphSide = 17;
}  // namespace SidebarItem

// One sidebar row: selected rows are filled and carry a top highlight; others fill on hover.
class SidebarButton : public QAbstractButton {
    Q_OBJECT
  public:
    SidebarButton(const SidebarEntry& entry, bool selected, std::function<void()> action,
                  QWidget* parent = nullptr);

    const SidebarEntry& entry() const { return entry_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHovering() const { return hovering_; }
    // The fill shown now: 0 none … 1 full hover; the selected fill ignores it.
    qreal hoverAmount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    SidebarEntry entry_;
    bool selected_;
    bool hovering_ = false;
    AnimatedValue* hover_;
    AnimatedValue* select_;  // the selected look, eased when the selection moves
};

// The window frame: a floating glass sidebar of sections beside the detail of the selection.
// The selection belongs to the caller; a click writes the row's id into it (also when that row
// is already selected). After the caller changed the selection itself it calls refresh().
class AppShell : public QWidget {
    Q_OBJECT
  public:
    using DetailBuilder = std::function<QWidget*(const QVariant& selection)>;

    AppShell(QList<SidebarSection> sections, ValueBinding<QVariant> selection, QWidget* header,
             QWidget* footer, DetailBuilder detail, QWidget* parent = nullptr);
    ~AppShell() override;

    // Re-reads the selection: moves the highlight and rebuilds the detail when it changed.
    void refresh();

    const QList<SidebarButton*>& rows() const { return rows_; }
    QWidget* sidebar() const;
    QScrollArea* entryArea() const { return entryArea_; }
    // The footer, below the entries in the same scrolling area.
    QWidget* footer() const { return footer_; }
    QWidget* detail() const;

    // Where the keyboard goes in `screen` when its focused control went away: the visible
    // control of the same accessible name (and kind, when given), else the first one in Tab
    // order.
    static QWidget* focusReplacement(QWidget* screen, const QString& name,
                                     const QByteArray& type = {});

    // The smallest window the app accepts, menu bar included. The shell holds the width; the
    // height is the window's, which gives the shell what the menu bar leaves (a shell taller
    // than that would be laid out past the window's edge and cut there).
    static constexpr int kMinimumWidth = 900;
    static constexpr int kMinimumHeight = 600;
    static constexpr qreal kSidebarWidth = 200;
    static constexpr qreal kSidebarMargin = 10;

    // The one row of the list that Tab stops at.
    SidebarButton* tabStop() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setTabStop(SidebarButton* row);  // none: the selected row, else the first
    SidebarButton* rowFrom(SidebarButton* from, int key) const;
    void select(const QVariant& id);
    void showDetail(const QVariant& key);
    void watchFocus(QWidget* old, QWidget* now);

    QList<SidebarSection> sections_;
    ValueBinding<QVariant> selection_;
    DetailBuilder detail_;
    QList<SidebarButton*> rows_;
    SurfaceBox* sidebar_;
    QScrollArea* entryArea_;
    QWidget* footer_ = nullptr;
    AppPhaseSwitch* detailHost_;
    QVariant shownKey_;
    bool focusEntered_ = false;
    // The screen's control the keyboard was last on, and its name once it is gone.
    QPointer<QWidget> keyboardIn_;
    QString keyboardName_;
    QByteArray keyboardType_;
    bool keyboardOnScreen_ = false;  // on the screen itself, no control of it
};

}  // namespace tovra::ui
