#include "app/kit/engine/EngineReplies.h"

#include <unistd.h>

#include "app/kit/engine/PipeWrite.h"
#include "base/JsonText.h"

namespace tovra::kit {

std::string EngineReplies::answerLine(const QString& id, const QString& answer) {
    // Sorted keys, no spaces, "/" escaped: the form the engine has always been sent.
    std::string line = "{\"answer\":";
    base::appendJsonString(line, answer.toStdString(), base::JsonEscaping::slashEscaped);
    line += ",\"id\":";
    base::appendJsonString(line, id.toStdString(), base::JsonEscaping::slashEscaped);
    line += "}\n";
    return line;
}

void EngineReplies::answer(const QString& id, const QString& answer) {
    std::string line = answerLine(id, answer);
    std::lock_guard lock(mutex_);
    sent_.append(id + "=" + answer);
    if (fd_ >= 0) {
        // An engine that has already gone cannot take the answer; it stays recorded in sent.
        writeAllNoSigpipe(fd_, line);
    } else {
        queued_.push_back(std::move(line));
    }
}

QStringList EngineReplies::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

void EngineReplies::attach(int fd) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    for (const auto& line : queued_)
        writeAllNoSigpipe(fd_, line);
    queued_.clear();
}

void EngineReplies::detach() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

}  // namespace tovra::kit
