/*
 * Merges, orders and words the records that parts of a scan produce, and gates its side effects.
 * Skip notes stay sorted and bounded while their count keeps rising. A publication holds its mutex
 * while an action runs, so once a cancel or finish has returned, no action is running and later
 * ones are refused.
 */
#include "engine/analyze/ScanRecords.h"

namespace tovra::analyze {

base::Expected<std::string, Error> scanStateText(std::uint8_t value) {
    switch (value) {
        case 0:
            return std::string("complete");
        case 1:
            return std::string("partial");
        case 2:
            return std::string("unavailable");
        default:
            return base::unexpected(plainError("invalid scan state: " + std::to_string(value)));
    }
}

SkipNote skipNoteOf(const std::string& path, const Error& err) {
    const char* reason = isPermissionFailure(err)            ? "no_permission"
                         : err.kind == Error::Kind::deadline ? "timeout"
                                                             : "failed";
    return SkipNote{path, reason, err.message};
}

void Skips::add(SkipNote note) {
    ++count;
    auto at = std::lower_bound(notes.begin(), notes.end(), note.path,
                               [](const SkipNote& n, const std::string& p) { return n.path < p; });
    if (at != notes.end() && at->path == note.path) {
        --count;  // one place met twice (a folder measured whole and listed)
        return;
    }
    // With 50 notes held, a path sorting after the last is counted but not named; an earlier one
    // goes in and pushes the last note out, which stays counted.
    if (notes.size() >= kNamed && at == notes.end())
        return;
    notes.insert(at, std::move(note));
    if (notes.size() > kNamed)
        notes.pop_back();
}

void Skips::add(const Skips& other) {
    // With 60 counted and 50 named in `other`, the 50 go through `add` one by one so that shared
    // paths are met once, and the remaining 10 are added as a number.
    const std::int64_t unnamed = other.count - static_cast<std::int64_t>(other.notes.size());
    for (const SkipNote& n : other.notes)
        add(n);
    count += unnamed;
}

bool walkOrderBefore(const std::string& a, const std::string& b) {
    // A separator sorts before every byte of a name, so "a/x" precedes "a-b".
    auto key = [](unsigned char c) { return c == '/' ? 0 : int(c) + 1; };
    // At the second character of "a/x" and "a-b" this compares 0 with 46. The casts keep bytes
    // from 0x80 up above ASCII where char is signed.
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
            return key(static_cast<unsigned char>(x)) < key(static_cast<unsigned char>(y));
        });
}

std::string scanStateText(ScanState state) {
    auto text = scanStateText(static_cast<std::uint8_t>(state));
    return text ? *text : "unknown";
}

void ScanFailures::record(const Err& err) {
    if (!err)
        return;
    std::lock_guard lock(mu_);
    if (!first_)
        first_ = err;
    if (!firstTransient_ && !isPermissionFailure(err))
        firstTransient_ = err;
}

Err ScanFailures::err() const {
    std::lock_guard lock(mu_);
    // A failure a retry might avoid wins even when a permission failure came first.
    return firstTransient_ ? firstTransient_ : first_;
}

void ScanProgress::setCurrentPath(std::string path) {
    std::lock_guard lock(mu_);
    current_ = std::move(path);
}

std::string ScanProgress::currentPath() const {
    std::lock_guard lock(mu_);
    return current_;
}

void ScanPublication::cancel() {
    // Set before locking, so a commit that arrives during a running action is refused at once
    // instead of waiting for the mutex.
    canceling_ = true;
    std::lock_guard lock(mu_);
    if (canceled_)
        return;
    canceled_ = true;
    if (owns_)
        ctx_.cancel();
}

Err ScanPublication::commit(const std::function<Err()>& action) {
    if (canceling_)
        return cancelledError();
    std::lock_guard lock(mu_);
    if (canceling_ || canceled_)
        return cancelledError();
    if (ctx_.ended())
        return ctx_.err();
    return action();
}

void ScanPublication::finish(const std::function<void()>& closing) {
    canceling_ = true;
    std::lock_guard lock(mu_);
    canceled_ = true;
    if (owns_)
        ctx_.cancel();
    if (closing)
        closing();
}

}  // namespace tovra::analyze
