/*
 * Binds one AdminPrompt to one password sheet. Typing, submitting and skipping go from the sheet
 * into the prompt, and the prompt's changed signal brings sync() back to refresh the texts and
 * show or close the sheet.
 */
#include "app/kit/platform/AdminPasswordSheet.h"

#include "app/ui/feedback/PasswordPrompt.h"

namespace tovra::kit {

AdminPasswordSheet::AdminPasswordSheet(AdminPrompt& prompt, QWidget* host)
    : QObject(host), prompt_(&prompt) {
    // The callbacks hold a weak pointer because the sheet can outlive the prompt; typing or
    // pressing a button then does nothing.
    QPointer<AdminPrompt> p(&prompt);
    ui::ValueBinding<QString> password{[p] { return p ? p->password() : QString(); },
                                       [p](const QString& text) {
                                           if (p)
                                               p->setPassword(text);
                                       }};
    sheet_ = new ui::AppPasswordPrompt(
        host, AdminPrompt::content(prompt.current()), std::move(password),
        [p] {
            if (p)
                p->submit();
        },
        [p] {
            if (p)
                p->skip();
        });
    connect(&prompt, &AdminPrompt::changed, this, &AdminPasswordSheet::sync);
    // The first sync shows a request that was already current before the signal was connected.
    sync();
}

AdminPasswordSheet::~AdminPasswordSheet() = default;

bool AdminPasswordSheet::isPresented() const {
    return sheet_ && sheet_->isPresented();
}

void AdminPasswordSheet::sync() {
    if (!prompt_ || !sheet_)
        return;
    const auto& current = prompt_->current();
    if (current)
        sheet_->setContent(AdminPrompt::content(current));
    // Presenting an open sheet again only re-reads the (possibly cleared) password.
    sheet_->setPresented(current.has_value());
}

}  // namespace tovra::kit
