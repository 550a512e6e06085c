#include "app/kit/features/menubar/MenuScanCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/kit/features/menubar/MenuBarModel.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

QString MenuScanCard::relativeDate(const QDateTime& at, const QDateTime& now) {
    const qint64 seconds = at.secsTo(now);
    // A moment under a minute away, or one ahead of this clock (set back since), is now.
    if (seconds < 60)
        return L::text(QStringLiteral("relative.now"));
    // The largest unit that fits, as the age texts choose it; exactly one of it reads by name.
    const qint64 days = seconds / 86'400;
    const std::pair<qint64, const char*> units[] = {{365, "relative.lastYear"},
                                                    {30, "relative.lastMonth"},
                                                    {7, "relative.lastWeek"},
                                                    {1, "relative.yesterday"}};
    for (const auto& [span, name] : units) {
        if (days >= span)
            return days / span == 1 ? L::text(QString::fromLatin1(name))
                                    : StaleCopy::ago(double(seconds));
    }
    return StaleCopy::ago(double(seconds));
}

MenuScanCard::Texts MenuScanCard::texts(const std::optional<MenuSummary::Entry>& lastScan,
                                        const std::optional<MenuSummary::Entry>& lastClean,
                                        std::optional<int> updatesCount, const QDateTime& now) {
    Texts t;
    if (lastScan) {
        t.headline =
            L::format(QStringLiteral("menu.couldGo"), ui::SizeText::format(lastScan->bytes));
        t.scanAt = L::format(QStringLiteral("menu.lastScanAt"), relativeDate(lastScan->at, now));
    } else {
        t.headline = L::text(QStringLiteral("menu.scanPrompt"));
    }
    if (lastClean)
        t.clean =
            L::format(QStringLiteral("menu.lastClean"), ui::SizeText::format(lastClean->bytes),
                      relativeDate(lastClean->at, now));
    if (updatesCount)
        t.updates = L::format(QStringLiteral("updates.smartCard %lld"), *updatesCount) +
                    QStringLiteral(" \u2192");
    return t;
}

const QUrl& MenuScanCard::smartScanLink() {
    static const QUrl link(QStringLiteral("tovra://scan/smartScan"));
    return link;
}

const QUrl& MenuScanCard::updaterLink() {
    static const QUrl link(QStringLiteral("tovra://screen/updater"));
    return link;
}

MenuScanCard::MenuScanCard(MenuBarModel& model, const Clock& clock,
                           std::function<void(const QUrl&)> openApp, QWidget* parent)
    : QWidget(parent),
      model_(model),
      clock_(clock),
      openApp_(std::move(openApp)),
      column_(new QVBoxLayout),
      scan_(new ui::ConfirmButton(L::text(QStringLiteral("menu.smartScan")), false,
                                  ui::ButtonSize::regular, [this] { openApp_(smartScanLink()); })) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    column_->setSpacing(2);
    column_->setContentsMargins(0, 0, 0, 0);
    // The texts take what the button leaves; each line is cut only when that is not enough.
    row->addLayout(column_, 1);
    row->addWidget(scan_, 0, Qt::AlignVCenter);
    scan_->setAccessibleName(scan_->text());
    connect(&model_, &MenuBarModel::changed, this, &MenuScanCard::rebuild);
    rebuild();
}

void MenuScanCard::rebuild() {
    Texts next = texts(model_.lastScan(), model_.lastClean(), model_.updatesCount(), clock_.now());
    if (next == shown_ && column_->count() > 0)
        return;
    shown_ = std::move(next);
    while (QLayoutItem* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto line = [&](const QString& text, const QFont& font, ui::ColorPair color) {
        auto* label = new ui::AppLabel(text, font, color);
        label->setElide(Qt::ElideRight);
        column_->addWidget(label);
        return label;
    };
    line(shown_.headline, ui::AppFont::system(13, ui::FontWeight::semibold),
         ui::AppPalette::textPrimary);
    if (shown_.scanAt)
        line(*shown_.scanAt, ui::AppFont::caption(), ui::AppPalette::textSecondary);
    if (shown_.clean)
        line(*shown_.clean, ui::AppFont::caption(), ui::AppPalette::textSecondary);
    if (shown_.updates) {
        auto* button = new ui::PlainButton(Qt::Horizontal, [this] { openApp_(updaterLink()); });
        button->addToFace(new ui::AppLabel(*shown_.updates, ui::AppFont::caption(),
                                           ui::AppPalette::textSecondary));
        button->setAccessibleName(*shown_.updates);
        button->setCursor(Qt::PointingHandCursor);
        column_->addWidget(button, 0, Qt::AlignLeft);
        updates_ = button;
    }
}

void MenuScanCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = ui::AppPalette::textPrimary.resolve(this);
    fill.setAlphaF(0.05);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(shape, fill);
}

}  // namespace tovra::kit
