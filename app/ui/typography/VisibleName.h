#pragma once

#include <QString>

namespace tovra::ui {

// A file name or path as it is drawn: every character that would change how the rest of it reads
// is shown as an escape instead. Bidirectional controls ("\u202E" would make "evil\u202Egnp.exe"
// read "evilexe.png") become "\u202E"; line breaks and tabs become "\n", "\r", "\t" (a name with
// line breaks would show on one line as if it had spaces, or on several); the other C0 controls,
// DEL, U+0085, U+2028 and U+2029 become "\x01", "\u2028". Every other character, right-to-left
// letters included, stays. For drawing only: the name used on disk, and the one read to a screen
// reader, is the name as it is.
QString visibleName(const QString& name);

// Whether `name` holds a character visibleName() shows as an escape.
bool hasHiddenMarks(const QString& name);

}  // namespace tovra::ui
