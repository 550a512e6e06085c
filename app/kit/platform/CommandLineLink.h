#pragma once

// The command-line switch of onboarding over the engine's settings commands: installed when
// one of the link folders holds this app's own "tovra" link. The engine runs off the main
// thread; answers come back on it.

#include <QStringList>
#include <memory>

#include "app/kit/engine/SettingsSource.h"
#include "app/kit/platform/CommandLineToggle.h"

namespace tovra::kit::CommandLineLink {

// The folders a link may live in: /usr/local/bin, then ~/.local/bin.
QStringList linkFolders();
// Where a new link goes: the user's own folder, which needs no administrator.
QString installFolder();

// The reached state of a status: some folder holds our link.
bool installed(const CLIStatus& status);

CommandLineToggle toggle(std::shared_ptr<SettingsSource> source);

}  // namespace tovra::kit::CommandLineLink
