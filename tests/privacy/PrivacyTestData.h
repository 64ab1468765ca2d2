#pragma once

#include <QString>

#include <ostream>

#include "common/PrintString.h"

namespace larkspan::test {

// Appends the Luhn check digit to a string of digits (separators are allowed and skipped).
inline QString withLuhnDigit(const QString& digits)
{
    int sum = 0;
    int position = 1; // the check digit will take position 0
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (!digits[i].isDigit())
            continue;
        int digit = digits[i].digitValue();
        if (position % 2 == 1)
            digit = digit > 4 ? digit * 2 - 9 : digit * 2;
        sum += digit;
        ++position;
    }
    return digits + QString::number((10 - sum % 10) % 10);
}

// The same digits with the last one changed by one, which breaks the Luhn check.
inline QString withWrongLastDigit(const QString& number)
{
    QString wrong = number;
    const int last = wrong.back().digitValue();
    wrong.back() = QChar(u'0' + (last + 1) % 10);
    return wrong;
}

// Vendor-shaped test tokens, put together here so that no source line holds a whole token.
inline QString repeated(const char* unit, int times)
{
    return QString::fromLatin1(unit).repeated(times);
}

} // namespace larkspan::test
