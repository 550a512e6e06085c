#include "app/kit/shell/SkippedCard.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/kit/shared/L.h"
#include "app/ui/data/CountRow.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::kit {

namespace SkippedGroups {

namespace {
// Titles and notes of every group but "not_reached" are "clean.skip.<id>" and its ".note".
const QString& skipKeyPrefix() {
    static const QString prefix = QStringLiteral("clean.skip.");
    return prefix;
}

// The bundle lookup: a key built at run time, whose missing text shows as the key itself.
std::optional<QString> skipTextOrNone(const QString& key) {
    const QString text = L::text(key);
    return text == key ? std::nullopt : std::optional<QString>(text);
}
}  // namespace

const QStringList& order() {
    static const QStringList ids = {
        QStringLiteral("not_reached"),     QStringLiteral("changed"), QStringLiteral("last_copy"),
        QStringLiteral("not_same_volume"), QStringLiteral("in_use"),  QStringLiteral("protected"),
        QStringLiteral("whitelist"),       QStringLiteral("failed"),  QStringLiteral("other")};
    return ids;
}

QString groupFor(const QString& reason) {
    if (reason == QLatin1String("no_permission")) {
        return QStringLiteral("failed");
    }
    if (reason != QLatin1String("other") && order().contains(reason)) {
        return reason;
    }
    return QStringLiteral("other");
}

QList<SkippedGroup> groups(const QList<SkippedEntry>& entries) {
    QList<SkippedGroup> buckets;
    for (const QString& id : order()) {
        buckets.append({id, {}, {}});
    }
    for (const SkippedEntry& entry : entries) {
        SkippedGroup& bucket = buckets[order().indexOf(groupFor(entry.reason))];
        bucket.paths.append(entry.path);
        bucket.details.append(entry.detail);
    }
    buckets.removeIf([](const SkippedGroup& g) { return g.paths.isEmpty(); });
    return buckets;
}

std::optional<QString> why(const std::optional<QString>& detail) {
    if (!detail) {
        return std::nullopt;
    }
    const QString trimmed = detail->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    QString key = trimmed.toLower();
    key.replace(QLatin1Char(' '), QLatin1Char('_'));
    return skipTextOrNone(QStringLiteral("skipDetail.") + key).value_or(trimmed);
}

QString title(const QString& id) {
    if (id == QLatin1String("not_reached")) {
        return L::text(QStringLiteral("skipCard.notReached"));
    }
    return L::text(skipKeyPrefix() + id);
}

QString note(const QString& id, const std::optional<QString>& notePrefix) {
    if (notePrefix) {
        if (auto own = skipTextOrNone(*notePrefix + QLatin1Char('.') + id)) {
            return *own;
        }
    }
    if (id == QLatin1String("not_reached")) {
        return L::text(QStringLiteral("skipCard.notReached.note"));
    }
    return L::text(skipKeyPrefix() + id + QStringLiteral(".note"));
}

}  // namespace SkippedGroups

namespace {
// The warning accent as text: in the light look the accent itself is too pale to read on the
// card, so it is darkened to a legible amber there.
constexpr ui::ColorPair kWhyColor{{0.58, 0.40, 0.0, 1}, ui::AppPalette::accentWarning.dark};
}  // namespace

ui::ColorPair SkippedCard::whyColor() {
    return kWhyColor;
}

SkippedCard::SkippedCard(const QString& title, QList<SkippedEntry> entries,
                         std::function<QString(const QString&)> abbreviate,
                         std::optional<QString> notePrefix, QWidget* parent)
    : QWidget(parent),
      entries_(std::move(entries)),
      groups_(SkippedGroups::groups(entries_)),
      abbreviate_(std::move(abbreviate)),
      notePrefix_(std::move(notePrefix)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(0);
    auto* heading = new ui::AppLabel(title, ui::AppFont::cardTitle(), ui::AppPalette::textPrimary);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setContentsMargins(12, 12, 12, 8);
    outer->addWidget(heading);
    body_ = new QVBoxLayout();
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    outer->addLayout(body_);
    setAccessibleName(title);
    rebuild();
}

void SkippedCard::toggle(const QString& id) {
    open_ = open_ == id ? std::nullopt : std::optional<QString>(id);
    rebuild();
}

void SkippedCard::rebuild() {
    while (QLayoutItem* item = body_->takeAt(0)) {
        if (item->widget() != nullptr) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    rows_.clear();
    list_ = nullptr;
    for (const SkippedGroup& group : groups_) {
        const QString id = group.id;
        auto* row = new ui::CountRow(group.paths.size(), SkippedGroups::title(id),
                                     SkippedGroups::note(id, notePrefix_), open_ == id,
                                     [this, id] { toggle(id); });
        rows_.append(row);
        body_->addWidget(row);
        if (open_ != id) {
            continue;
        }
        list_ = new QWidget();
        auto* paths = new QVBoxLayout(list_);
        paths->setContentsMargins(64, 0, 12, 12);
        paths->setSpacing(4);
        const int listed = std::min<int>(kListedPaths, static_cast<int>(group.paths.size()));
        for (int i = 0; i < listed; ++i) {
            // Paths come from the disk: plain text only, cut in the middle to keep both ends.
            auto* path = new ui::AppLabel(
                ui::visibleName(abbreviate_ ? abbreviate_(group.paths[i]) : group.paths[i]),
                ui::AppFont::path(), ui::AppPalette::textSecondary);
            path->setElide(Qt::ElideMiddle);
            path->setTextInteractionFlags(Qt::TextSelectableByMouse);
            paths->addWidget(path);
            if (auto why = SkippedGroups::why(group.details[i])) {
                auto* line = new ui::AppLabel(*why, ui::AppFont::caption(), kWhyColor);
                line->setMaxLines(2);
                line->setTextInteractionFlags(Qt::TextSelectableByMouse);
                paths->addWidget(line);
            }
        }
        if (group.paths.size() > kListedPaths) {
            paths->addWidget(new ui::AppLabel(
                L::format(QStringLiteral("clean.morePaths"), group.paths.size() - kListedPaths),
                ui::AppFont::caption(), ui::AppPalette::textSecondary));
        }
        body_->addWidget(list_);
    }
}

void SkippedCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::AppGlass::paint(
        painter, ui::AppShape::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16), {},
        this);
}

}  // namespace tovra::kit
