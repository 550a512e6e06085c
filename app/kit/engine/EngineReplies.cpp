#include "app/kit/engine/EngineReplies.h"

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
    if (fd_.valid()) {
        // An engine that has already gone cannot take the answer; it stays recorded in sent.
        (void)base::writeAllNoSigpipe(fd_.get(), line);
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
    fd_.reset(fd);
    for (const auto& line : queued_)
        (void)base::writeAllNoSigpipe(fd_.get(), line);
    queued_.clear();
}

void EngineReplies::detach() {
    std::lock_guard lock(mutex_);
    fd_.reset();
}

}  // namespace tovra::kit
