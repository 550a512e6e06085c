#pragma once

#include <QList>
#include <QWidget>
#include <optional>

#include "app/ui/data/ValueBinding.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

class AppScrollView;
class AppSwitch;

// One row of a settings card: a round symbol (or a custom 30-point leading view), a title, an
// optional subtitle, a trailing accessory and a hairline along the bottom, starting under the
// text. At least 50 high; grows when the subtitle wraps.
class SettingsRow : public QWidget {
    Q_OBJECT
  public:
    // The separator's leading inset: under the text column when there is a leading element.
    static qreal separatorInset(bool hasLeading) { return hasLeading ? 54 : 12; }

    SettingsRow(const QString& title, const std::optional<QString>& subtitle,
                const std::optional<QString>& systemImage, ColorPair tint,
                QWidget* accessory = nullptr, QWidget* parent = nullptr);
    // A custom view in the icon's place, framed to 30 × 30.
    SettingsRow(const QString& title, const std::optional<QString>& subtitle, QWidget* leading,
                QWidget* accessory, QWidget* parent = nullptr);

    bool hasLeading() const { return hasLeading_; }
    void setSeparatorVisible(bool visible);
    bool isSeparatorVisible() const { return separator_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void build(const QString& title, const std::optional<QString>& subtitle, QWidget* leading,
               QWidget* accessory);

    bool hasLeading_ = false;
    bool separator_ = true;
};

// A settings row whose accessory is the kit switch, bound to the caller's setting.
class SettingsToggleRow : public SettingsRow {
    Q_OBJECT
  public:
    SettingsToggleRow(const QString& title, const std::optional<QString>& subtitle,
                      const std::optional<QString>& systemImage, ColorPair tint,
                      ValueBinding<bool> isOn, QWidget* parent = nullptr);
    // Re-reads the binding after the caller changed the setting.
    void refresh();
    AppSwitch* switchControl() const { return switch_; }

  private:
    ValueBinding<bool> isOn_;
    AppSwitch* switch_;
};

// A settings row whose accessory is a read-only value the user can select and copy.
class SettingsValueRow : public SettingsRow {
    Q_OBJECT
  public:
    SettingsValueRow(const QString& title, const QString& value,
                     const std::optional<QString>& subtitle,
                     const std::optional<QString>& systemImage, ColorPair tint,
                     QWidget* parent = nullptr);
};

// A titled group of rows on one glass card, with an optional footnote. Rows lie edge to edge;
// the last row's separator is not shown.
class SettingsSection : public QWidget {
    Q_OBJECT
  public:
    // Whether the row at `index` of `count` shows its separator.
    static bool separatorVisible(int index, int count) { return index < count - 1; }

    SettingsSection(const std::optional<QString>& title, const std::optional<QString>& footer,
                    const QList<QWidget*>& rows, QWidget* parent = nullptr);
    QWidget* card() const { return card_; }

  private:
    QWidget* card_;
};

// One scrolling settings page: a large title, an optional subtitle and a centred column of at
// most 640 points holding the sections, 24 apart.
class SettingsPane : public QWidget {
    Q_OBJECT
  public:
    SettingsPane(const QString& title, const std::optional<QString>& subtitle,
                 const QList<QWidget*>& content, QWidget* parent = nullptr);
    QWidget* column() const { return column_; }
    AppScrollView* scroller() const { return scroll_; }

  private:
    QWidget* column_;
    AppScrollView* scroll_;
};

}  // namespace tovra::ui
