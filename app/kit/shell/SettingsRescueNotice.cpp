#include "app/kit/shell/SettingsRescueNotice.h"

#include <QFileInfo>
#include <QVBoxLayout>

#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/ui/layout/SidebarNotice.h"

namespace tovra::kit {

SettingsRescueNotice::SettingsRescueNotice(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    const QStringList copies = AppPreferences::untoldCorruptCopies();
    if (copies.isEmpty())
        return;
    QStringList names;
    for (const QString& copy : copies)
        names << abbreviateHomePath(copy);
    card_ = new ui::SidebarNotice(L::text(QStringLiteral("settings.rescued.title")),
                                  L::text(QStringLiteral("settings.rescued.message")),
                                  ui::SidebarNotice::Kind::warning,
                                  L::text(QStringLiteral("settings.rescued.ok")), [this] {
                                      AppPreferences::markCorruptCopiesTold();
                                      card_->hide();
                                      card_->deleteLater();
                                      card_ = nullptr;
                                  });
    // Where the copy is, for whoever looks for it (too long a name for the sidebar's width).
    card_->setToolTip(names.join(QLatin1Char('\n')));
    column->addWidget(card_);
}

}  // namespace tovra::kit
