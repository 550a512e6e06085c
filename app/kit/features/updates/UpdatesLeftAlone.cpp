#include "app/kit/features/updates/UpdatesLeftAlone.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/lists/UpdatePieces.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace {
constexpr int kReasonCap = 300;
}  // namespace

UpdatesLeftAlone::UpdatesLeftAlone(const QString& title, const std::vector<Line>& lines,
                                   QWidget* parent)
    : ui::SurfaceBox(ui::Surface::glassy(20), parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(8);
    QFont bold = ui::AppFont::cardTitle();
    bold.setBold(true);
    auto* heading = new ui::AppLabel(title, bold, ui::AppPalette::textPrimary);
    v->addWidget(heading);
    setAccessibleName(title);
    for (const Line& line : lines) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(new ui::AppIcon(line.icon, 20), 0, Qt::AlignVCenter);
        // Names come from the apps themselves: plain text, cut to fit.
        auto* name = new ui::AppLabel(line.name, ui::AppFont::body(), ui::AppPalette::textPrimary);
        name->setElide(Qt::ElideRight);
        h->addWidget(name, 1);
        auto* reason =
            new ui::AppLabel(line.reason, ui::AppFont::caption(), ui::AppPalette::textSecondary);
        // The reason is the line's point: the name gives way, never the reason. It keeps one
        // line while it fits within a cap; a longer one wraps at the cap.
        const int oneLine = QFontMetrics(ui::AppFont::caption()).horizontalAdvance(line.reason) + 1;
        reason->setMinimumWidth(std::min(oneLine, kReasonCap));
        h->addWidget(reason, 0, Qt::AlignRight | Qt::AlignVCenter);
        row->setAccessibleName(line.name + QStringLiteral(": ") + line.reason);
        v->addWidget(row);
    }
}

}  // namespace tovra::kit
