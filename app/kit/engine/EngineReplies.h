#pragma once

// The app's answers to the engine's questions ("need" events), written as JSON lines on the
// engine's standard input. Answers given before the run has started are queued and sent when
// the run attaches the pipe. Every operation may be called from any thread.

#include <QStringList>
#include <mutex>
#include <string>
#include <vector>

#include "base/Fd.h"

namespace tovra::kit {

class EngineReplies {
  public:
    // Records "<id>=<answer>" and writes {"answer":…,"id":…} plus LF, or queues it.
    void answer(const QString& id, const QString& answer);
    QStringList sent() const;

    // Called by the engine run only. attach takes ownership of `fd` (the write end of the
    // engine's standard input); detach closes it, which gives the engine end of file.
    void attach(int fd);
    void detach();

    // The exact bytes of one answer line.
    static std::string answerLine(const QString& id, const QString& answer);

  private:
    mutable std::mutex mutex_;
    base::UniqueFd fd_;
    std::vector<std::string> queued_;
    QStringList sent_;
};

}  // namespace tovra::kit
