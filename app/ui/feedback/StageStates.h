#pragma once

#include <QList>
#include <QWidget>
#include <optional>

namespace tovra::ui {

class AppScrollView;

// What a feature shows before its first scan: a large symbol on a round glass plate, a title,
// an optional paragraph and an optional extra row (for example tag chips).
class IntroState : public QWidget {
    Q_OBJECT
  public:
    IntroState(const QString& systemImage, const QString& title,
               const std::optional<QString>& message, QWidget* extra = nullptr,
               QWidget* parent = nullptr);
};

// The scale at which a one-line value of natural width `natural` fits `available`: never
// larger than 1, never below half; past that the line is cut.
qreal valueLineScale(qreal natural, qreal available);

// What a feature shows after a run: a check badge, one big result line (a value with a unit
// word, or a whole sentence), an optional detail and further content in a scrolling area, and
// the action buttons right under it. A summary taller than its pane scrolls, the badge with it.
class DoneSummary : public QWidget {
    Q_OBJECT
  public:
    enum class Form { value, headline };

    // The value form: `value` and an optional unit `word` on one shrinking line.
    static DoneSummary* valueForm(const QString& value, const std::optional<QString>& word,
                                  const std::optional<QString>& detail, QWidget* content,
                                  const QList<QWidget*>& actions, QWidget* parent = nullptr);
    // The headline form: a whole sentence that wraps and never shrinks. Without `checked` there
    // is no check badge: the sentence tells of a run that did nothing.
    static DoneSummary* headlineForm(const QString& headline, const std::optional<QString>& detail,
                                     QWidget* content, const QList<QWidget*>& actions,
                                     QWidget* parent = nullptr, bool checked = true);

    Form form() const { return form_; }
    QWidget* resultLine() const { return resultLine_; }
    AppScrollView* scroller() const { return scroll_; }
    QWidget* badge() const { return badge_; }  // none without a check

  private:
    DoneSummary(Form form, const QString& value, const std::optional<QString>& word,
                const std::optional<QString>& detail, QWidget* content,
                const QList<QWidget*>& actions, QWidget* parent, bool checked = true);

    Form form_;
    QWidget* resultLine_ = nullptr;
    AppScrollView* scroll_ = nullptr;
    QWidget* badge_ = nullptr;
};

}  // namespace tovra::ui
