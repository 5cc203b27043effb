#pragma once

// Length limits of text fields (the task form, the feedback form), counted in user-perceived characters (grapheme
// clusters): an emoji with its modifiers or a letter with its combining marks is one character, as the counter
// shows it.
#include <QString>

namespace dorvane {

// The number of grapheme clusters of the text.
int countGraphemes(const QString& text);
// The first `max` grapheme clusters of the text (never part of a cluster).
QString leftGraphemes(const QString& text, int max);
// What a field keeps when its text changes from `before` to `after` under a limit of `max` characters: `after`
// when it fits; `before` when that was already full (the input is refused); otherwise `after` cut to `max`.
QString limitGraphemeInput(const QString& before, const QString& after, int max);

}  // namespace dorvane
