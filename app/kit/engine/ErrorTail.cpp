/*
 * Keeps the end of a byte stream as text: append joins the bytes left over from the previous chunk
 * with the new one, decodes what is complete and trims the result. One mutex guards both the text
 * and the leftover bytes, which lastLine and text do not show until their character is complete.
 */
#include "app/kit/engine/ErrorTail.h"

#include <QTextBoundaryFinder>

#include "base/Utf8.h"

namespace tovra::kit {
namespace {

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

// The last `count` grapheme clusters of `text` (all of it when it has fewer).
QString lastCharacters(const QString& text, int count) {
    if (text.size() <= count)
        return text;  // a cluster is at least one UTF-16 unit
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    int clusters = 0;
    qsizetype position = text.size();
    while (clusters < count) {
        qsizetype previous = finder.toPreviousBoundary();
        // Reaching the start means there are at most `count` clusters, so all is kept. "abc" with
        // count 2 steps from 3 to 2 to 1 and gives "bc".
        if (previous <= 0)
            return text;
        position = previous;
        ++clusters;
    }
    return text.mid(position);
}

}  // namespace

void ErrorTail::append(std::string_view chunk) {
    if (chunk.empty())
        return;
    std::lock_guard lock(mutex_);
    std::string bytes = std::move(pending_);
    pending_.clear();
    bytes.append(chunk);
    std::size_t tail = base::incompleteUtf8Tail(bytes);
    // A chunk ending in C3, the first byte of "é", leaves it here until A9 arrives.
    pending_.assign(bytes, bytes.size() - tail, tail);
    bytes.resize(bytes.size() - tail);
    text_ += QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    text_ = lastCharacters(text_, maxCharacters);
}

QString ErrorTail::lastLine() const {
    std::lock_guard lock(mutex_);
    qsizetype end = text_.size();
    while (end > 0) {
        // For "a\nb\r\n" this moves `end` from 5 to 3, and the line found is "b".
        while (end > 0 && isLineBreak(text_[end - 1]))
            --end;
        if (end == 0)
            break;
        qsizetype start = end;
        while (start > 0 && !isLineBreak(text_[start - 1]))
            --start;
        return text_.mid(start, end - start);
    }
    return {};
}

QString ErrorTail::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

}  // namespace tovra::kit
