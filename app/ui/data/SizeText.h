#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

class QLocale;

namespace tovra::ui {

class AppLabel;

// A byte count as a label: the formatted size (with "+" when it is a lower bound), or a caller's
// text when the size is not known. Digits are tabular so a growing size does not jitter.
class SizeText : public QWidget {
    Q_OBJECT
  public:
    enum class Style { large, medium, small };

    SizeText(std::optional<std::int64_t> bytes, bool known, bool partial, Style style,
             const QString& unknownText, QWidget* parent = nullptr);

    void setValue(std::optional<std::int64_t> bytes, bool known, bool partial);
    QString shownText() const;

    // File-style sizes in decimal units: digits for zero, kilobytes below 1,000 bytes,
    // whole KB, one decimal in MB, two from GB, trailing zeros dropped.
    static QString format(std::int64_t bytes);
    // The same in a given locale: a caller formatting many sizes makes the locale once (each
    // QLocale() takes the locale lock).
    static QString format(std::int64_t bytes, const QLocale& locale);
    static QString labelText(std::optional<std::int64_t> bytes, bool known, bool partial,
                             const QString& unknownText);

    QSize sizeHint() const override;

  private:
    void refresh();

    std::optional<std::int64_t> bytes_;
    bool known_;
    bool partial_;
    Style style_;
    QString unknownText_;
    AppLabel* label_;
};

}  // namespace tovra::ui
