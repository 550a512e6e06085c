#pragma once

// Asking a running app to quit the way its own Quit does, for the screens whose engine runs wait
// while an app that holds the files is open.

#include <QString>
#include <optional>

namespace tovra::kit {

// Asks a running app, named by its desktop id, to quit the way its own Quit does. Never forces
// it and never signals a process: an app that does not answer stays open and the engine skips it.
class AppQuitting {
  public:
    virtual ~AppQuitting() = default;
    virtual void requestQuit(const QString& desktopId) = 0;
};

// The session bus's application interface: the "quit" action of the app that owns the bus name
// of its desktop id, when it owns one.
class SessionBusAppQuitter final : public AppQuitting {
  public:
    void requestQuit(const QString& desktopId) override;
    static SessionBusAppQuitter& shared();
};

// The desktop id of the app whose desktop entry is at `path` (its file name without
// ".desktop"); none for any other path or an entry that cannot be read.
std::optional<QString> desktopIdOfEntry(const QString& path);

}  // namespace tovra::kit
