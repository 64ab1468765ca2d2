#pragma once

#include <QString>
#include <QStringView>

namespace larkspan {

// Unicode scalars that cannot be seen: soft hyphen, Mongolian vowel separator, zero-width space, the
// bidirectional embedding, override and isolate controls, word joiner, byte-order mark and the tag
// characters. Joiners and the left-to-right and right-to-left marks are not among them.
namespace InvisibleText {

struct Stripped {
    QString text;
    int removed = 0;
    bool operator==(const Stripped&) const = default;
};

bool isInvisible(char32_t scalar);
// The text without its invisible scalars, and how many were removed.
Stripped strip(QStringView text);
// The number of invisible scalars in the text.
int count(QStringView text);

} // namespace InvisibleText

} // namespace larkspan
