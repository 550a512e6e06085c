/*
 * Shows the health score as a ring beside a headline, a line of facts and one row per verdict.
 * model() turns a reading into plain values without touching a widget, and setSnapshot() compares
 * these with what is shown and changes just the parts that differ. Rows, their looks and their
 * actions are kept in parallel lists matched by index. The facts line is a widget of its own that
 * remembers its measurements, as layouts ask for them often.
 */
#include "app/kit/features/health/VerdictPanel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/kit/features/health/HealthFormat.h"
#include "app/kit/features/menubar/MenuVerdict.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/TovraLink.h"
#include "app/ui/charts/SignalRows.h"
#include "app/ui/charts/UsageRing.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/ShapedText.h"

namespace tovra::kit {

namespace VP = ui::AppPalette;

namespace {
// A verdict that is neither critical nor fine counts as high, and so would a new kind added to the
// variant.
ui::MeterLevel verdictLevel(const MenuVerdict& line) {
    if (std::holds_alternative<MenuVerdict::Runaway>(line.value) ||
        std::holds_alternative<MenuVerdict::DiskFull>(line.value))
        return ui::MeterLevel::critical;
    if (std::holds_alternative<MenuVerdict::Fine>(line.value))
        return ui::MeterLevel::fine;
    return ui::MeterLevel::high;
}
}  // namespace

ui::ColorPair VerdictPanel::levelColor(HealthLevel level) {
    switch (level) {
        case HealthLevel::good:
            return VP::accentConfirm;
        case HealthLevel::fair:
            return VP::accentWarning;
        // Leaves the switch for the return below it, which also gives a value outside the three
        // levels a colour.
        case HealthLevel::poor:
            break;
    }
    return VP::accentDanger;
}

QString VerdictPanel::headline(std::size_t count) {
    if (count == 0)
        return L::text("menu.verdict.fine");
    if (count == 1)
        return L::text("health.attention.one");
    return L::format("health.attention.many %lld", static_cast<qint64>(count));
}

// Joins what the reading has, with a middle dot between the two parts. An empty uptime counts as
// missing, and without either part there is no line at all.
std::optional<QString> VerdictPanel::facts(const StatusSnapshot& s) {
    QStringList parts;
    if (s.uptime && !s.uptime->empty())
        parts << L::format("health.upFor", QString::fromStdString(*s.uptime));
    if (s.procs)
        parts << L::format("health.procCount %lld", static_cast<qint64>(*s.procs));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00b7 "));
}

// The score decides the level, and the level the colour and the caption. A reading without a score
// is treated as 0.
VerdictPanel::Model VerdictPanel::model(const StatusSnapshot& s, const Actions& actions) {
    Model m;
    m.score = s.healthScore.value_or(0);
    m.level = healthLevel(m.score);
    m.ringColor = levelColor(m.level);
    m.caption = HealthFormat::levelText(m.level);
    m.ringLabel = L::format("health.scoreA11y %lld", static_cast<qint64>(m.score));
    // The headline counts the same list the rows are made from, so "many 3" stands above three
    // rows.
    const auto lines = MenuVerdict::all(s);
    m.headline = headline(lines.size());
    m.facts = facts(s);
    // With nothing to report a single reassuring row is added, so the list of rows is not left
    // empty.
    if (lines.empty())
        m.rows.push_back({L::text("menu.verdict.fineDetail"),
                          std::nullopt,
                          ui::MeterLevel::fine,
                          std::nullopt,
                          {}});
    for (const auto& line : lines) {
        Row row{line.sentence(), line.detail(), verdictLevel(line), std::nullopt, {}};
        if (const auto fix = line.fix()) {
            // The title is set even when no action follows; setSnapshot() drops it in that case.
            row.actionTitle = fix->title;
            if (!fix->link)
                row.action = actions.openActivityMonitor;
            else if (*fix->link == TovraLink::clean())
                row.action = actions.onClean;  // none: the row shows no button
            else if (actions.openUrl)
                row.action = [open = actions.openUrl, url = *fix->link] { open(url); };
        }
        m.rows.push_back(std::move(row));
    }
    return m;
}

VerdictFactsLine::VerdictFactsLine(QWidget* parent) : QWidget(parent) {
    setFont(ui::AppFont::lead());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth(), without which a wrapped second line would get no room.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Read as the text it shows, like the label it stands in for.
    ui::AppAccessibility::describe(this, QAccessible::StaticText, QString());
}

void VerdictFactsLine::setText(const QString& text) {
    if (text == text_)
        return;
    // Both measures read text_, so they have to be taken before it changes. A new text with the
    // same height and the same widest word is then just repainted, without a new layout pass.
    const int before = heightForWidth(width());
    const int widest = widestWord();
    text_ = text;
    setAccessibleName(text_);
    if (heightForWidth(width()) != before || widestWord() != widest)
        updateGeometry();
    update();
}

// Remembers the answer for the last text, font and width. A new text or font discards the
// measures, with -1 marking those still to be taken; the height of a single line depends on the
// font alone and survives a new text.
int VerdictFactsLine::heightForWidth(int width) const {
    if (measured_.text != text_ || measured_.font != font()) {
        measured_ = {text_, font(), -1, 0, -1, measured_.font == font() ? measured_.oneLine : -1};
    }
    if (measured_.width != width) {
        const QFontMetrics fm(font());
        const auto wrapped = [&](const QString& text) {
            // The rectangle is tall enough not to limit the wrapping, and at least 1 wide even
            // when a layout asks with 0.
            return fm
                .boundingRect(QRect(0, 0, std::max(width, 1), 100000),
                              Qt::AlignLeft | Qt::TextWordWrap, text)
                .height();
        };
        measured_.width = width;
        // The process count moves on a busy machine, and the layout asks at several widths;
        // a line that fits is measured by its kept advance instead of a wrapped layout each.
        if (ui::ShapedText::advance(font(), text_) <= width) {
            // Measured with the same function as wrapped text, so both branches give heights of
            // the same kind. With an advance of 180, a width of 200 takes this branch and a width
            // of 120 the wrapped one.
            if (measured_.oneLine < 0)
                measured_.oneLine = wrapped(QStringLiteral("0"));
            measured_.height = text_.isEmpty() ? wrapped(text_) : measured_.oneLine;
        } else {
            measured_.height = wrapped(text_);
        }
    }
    return measured_.height;
}

// The narrowest width at which word wrap can still place each word whole. It checks for a new text
// or font itself, since it may be asked before heightForWidth() is.
int VerdictFactsLine::widestWord() const {
    if (measured_.text != text_ || measured_.font != font()) {
        measured_ = {text_, font(), -1, 0, -1, measured_.font == font() ? measured_.oneLine : -1};
    }
    if (measured_.widest < 0) {
        // Words repeat from reading to reading (only a count or a time moves).
        qreal widest = 0;
        for (const QString& word : text_.split(u' ', Qt::SkipEmptyParts))
            widest = std::max(widest, ui::ShapedText::advance(font(), word));
        measured_.widest = qRound(widest);
    }
    return measured_.widest;
}

QSize VerdictFactsLine::sizeHint() const {
    return {qRound(ui::ShapedText::advance(font(), text_)), QFontMetrics(font()).height()};
}

// The height is that of one line; what wrapping adds comes from heightForWidth().
QSize VerdictFactsLine::minimumSizeHint() const {
    return {widestWord(), QFontMetrics(font()).height()};
}

void VerdictFactsLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(VP::textSecondary.resolve(this));
    const QRect area = contentsRect();
    // The same test as in heightForWidth(), so a text measured as one line is also drawn as one.
    if (text_.isEmpty() || ui::ShapedText::advance(font(), text_) > area.width()) {
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text_);
        return;
    }
    // One line: the count and the time waver between a few values, so the shaped line is kept.
    const QFontMetricsF fm(font());
    // Centres the line by hand: in an area 30 high a line of 16 starts 7 below the top. The text
    // is placed by its baseline, hence the added ascent.
    const qreal top = area.top() + (area.height() - heightForWidth(area.width())) / 2.0;
    ui::ShapedText::draw(painter, QPointF(area.left(), top + fm.ascent()), text_);
}

// Builds the empty frame once and lets setSnapshot() fill it, which is why that call comes last:
// it writes to the ring, the labels and the row layout made here, and it reads actions_.
VerdictPanel::VerdictPanel(const StatusSnapshot& snapshot, std::function<void()> onClean,
                           QWidget* parent)
    : QWidget(parent),
      actions_{std::move(onClean), &MenuVerdict::openActivityMonitor,
               [](const QUrl& url) { QDesktopServices::openUrl(url); }} {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* glass = new ui::SurfaceBox(ui::Surface::glassy(24));
    glass->setKeptAsPicture(true);
    outer->addWidget(glass);
    auto* h = new QHBoxLayout(glass);
    h->setContentsMargins(24, 24, 24, 24);
    h->setSpacing(24);
    ring_ = new ui::UsageRing({}, 100, QString(), std::nullopt, 12, std::nullopt);
    ring_->setFixedSize(132, 132);
    h->addWidget(ring_, 0, Qt::AlignVCenter);
    auto* text = new QWidget;
    auto* column = new QVBoxLayout(text);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    headline_ = new ui::AppLabel(QString(), ui::AppFont::heroTitle(), VP::textPrimary);
    headline_->setWordWrap(true);
    heading->addWidget(headline_);
    facts_ = new VerdictFactsLine;
    heading->addWidget(facts_);
    column->addLayout(heading);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(2);
    column->addLayout(rows_);
    h->addWidget(text, 1);
    setSnapshot(snapshot);
}

// Writes to a widget only where its value differs, so a reading that repeats the last one causes
// hardly any layout or painting.
void VerdictPanel::setSnapshot(const StatusSnapshot& snapshot) {
    Model m = model(snapshot, actions_);
    if (accessibleName() != m.headline)
        setAccessibleName(m.headline);
    // Colour, caption and spoken label all follow from the score, so comparing the score is
    // enough.
    if (m.score != shownScore_) {
        // The ring keeps its identity across readings and takes the new score in one frame: a
        // score that wavers by a point every few seconds would keep rolling digits (and the
        // glass under them) redrawing most of the time the screen is open.
        ring_->setSegments({{"score", double(m.score), L::text("health.score"), m.ringColor}}, 100,
                           QString::number(m.score), m.caption);
        ring_->setAccessibleName(m.ringLabel);
        shownScore_ = m.score;
    }
    if (headline_->text() != m.headline)
        headline_->setText(m.headline);
    if (facts_->text() != m.facts.value_or(QString()))
        facts_->setText(m.facts.value_or(QString()));
    // Equal means wrong here: hidden with facts to show, or not hidden without any. isHidden() is
    // used because isVisible() is also false while a parent is not shown yet.
    if (facts_->isHidden() == m.facts.has_value())
        facts_->setVisible(m.facts.has_value());

    rowActions_.resize(m.rows.size());
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        Row& r = m.rows[i];
        // Replaced on each reading, even for a row that stays, because the button looks its action
        // up here when pressed.
        rowActions_[i] = std::move(r.action);
        // Holds what can be compared, which a std::function cannot. Without an action the title is
        // left out, and the row gets no button.
        const RowLook look{r.title, r.detail, r.level,
                           rowActions_[i] ? r.actionTitle : std::nullopt};
        if (i < rowLooks_.size() && rowLooks_[i] == look)
            continue;
        // Only its wording moved (a figure in the sentence): the row keeps its widgets.
        if (i < rowLooks_.size() && rowLooks_[i].level == look.level &&
            rowLooks_[i].actionTitle == look.actionTitle &&
            static_cast<ui::AlertRow*>(rowViews_[i])->setTexts(look.title, look.detail)) {
            rowLooks_[i] = look;
            continue;
        }
        // A verdict that came, went or changed: its row alone is made anew.
        std::function<void()> press;
        if (look.actionTitle)
            press = [this, i] {
                if (i < rowActions_.size() && rowActions_[i])
                    rowActions_[i]();
            };
        auto* view = new ui::AlertRow(look.title, look.detail, look.level, look.actionTitle,
                                      std::move(press));
        if (i < rowViews_.size()) {
            // replaceWidget() hands back the old layout item, which the caller has to delete; the
            // old widget itself is untouched by that.
            delete rows_->replaceWidget(rowViews_[i], view);  // the old row's layout item
            // Out of the tree at once (a press may still be running inside it), gone later.
            rowViews_[i]->hide();
            rowViews_[i]->setParent(nullptr);
            rowViews_[i]->deleteLater();
            rowViews_[i] = view;
            rowLooks_[i] = look;
        } else {
            rows_->addWidget(view);
            rowViews_.push_back(view);
            rowLooks_.push_back(look);
        }
    }
    // Drops surplus rows from the end, so the indexes of the others hold. Going from three
    // verdicts to one removes two, and views, looks and actions are then equally long again.
    while (rowViews_.size() > m.rows.size()) {
        QWidget* gone = rowViews_.back();
        rows_->removeWidget(gone);
        gone->hide();
        gone->setParent(nullptr);
        gone->deleteLater();
        rowViews_.pop_back();
        rowLooks_.pop_back();
    }
}

}  // namespace tovra::kit
