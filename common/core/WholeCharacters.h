#pragma once
// Cutting a text to a length in UTF-16 units without splitting a character:
// a cut inside a surrogate pair leaves half a character, shown as "?".
#include <QString>

// At most `n` units of `text` from its start, one fewer where the n-th is the
// first half of a pair.
inline QString leftWhole(const QString& text, qsizetype n)
{
    if (text.size() <= n)
        return text;
    return text.left(n > 0 && text[n - 1].isHighSurrogate() ? n - 1 : n);
}
