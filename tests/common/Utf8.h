#pragma once
// q("..."): a QString from UTF-8 text, for tests spelling their inputs as plain literals.
#include <QString>

inline QString q(const char* text)
{
    return QString::fromUtf8(text);
}
