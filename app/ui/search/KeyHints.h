#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace tovra::ui {

// A key label and what the key does, as a footer shows it.
struct KeyHint {
    QString keys;
    QString title;
    friend bool operator==(const KeyHint&, const KeyHint&) = default;
};

// A removable token of a query; `id` comes back when it is removed.
struct QueryChip {
    QString id;
    QString title;
    friend bool operator==(const QueryChip&, const QueryChip&) = default;
};

// A key label drawn as a small key cap: at least 18 × 16, wider for longer labels.
class KeyCap : public QWidget {
    Q_OBJECT
  public:
    explicit KeyCap(const QString& keys, QWidget* parent = nullptr);
    QString keys() const { return keys_; }
    void setKeys(const QString& keys);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString keys_;
};

// Key hints in one line, each a key cap and its meaning, never squeezed or cut.
class KeyHintBar : public QWidget {
    Q_OBJECT
  public:
    explicit KeyHintBar(const std::vector<KeyHint>& hints, QWidget* parent = nullptr);
    // One widget per hint, read by assistive technologies as its cap and title together.
    const std::vector<QWidget*>& entries() const { return entries_; }

  private:
    std::vector<QWidget*> entries_;
};

// A query chip as the query field draws it: title and a remove button on a capsule.
class QueryChipToken : public QWidget {
    Q_OBJECT
  public:
    QueryChipToken(const QueryChip& chip, const QString& removeLabel,
                   std::function<void()> onRemove, QWidget* parent = nullptr);
    QWidget* removeButton() const { return remove_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* remove_;
};

}  // namespace tovra::ui
