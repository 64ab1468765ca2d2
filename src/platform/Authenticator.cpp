/*
 * Encodes UTF-16 text as UTF-8 in one buffer owned by the Password, and overwrites the encoded
 * bytes before the buffer is freed. The buffer is sized for the worst case up front, so it never
 * grows and leaves no old block behind unwiped. Moves hand over the pointer and leave the source
 * empty.
 */
#include "platform/Authenticator.h"

#include <cstring>
#include <utility>

namespace larkspan {

Password::Password(const QString& text) : Password(QStringView(text)) { }

Password::Password(QStringView text)
{
    // UTF-8 takes at most three bytes for each UTF-16 code unit (four for a pair of two).
    m_bytes = std::make_unique<char[]>(std::size_t(text.size()) * 3 + 1);
    std::size_t at = 0;
    auto put = [&](unsigned value) { m_bytes[at++] = char(value); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // U+1F600 arrives as D83D DE00, is joined here and leaves as F0 9F 98 80; the inner ++i
        // skips the low half.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        else if (QChar::isSurrogate(c))
            c = 0xFFFD; // an unpaired half, as Qt's own conversion writes it
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    m_bytes[at] = '\0';
    m_size = at;
}

Password::~Password()
{
    wipe();
}

Password::Password(Password&& other) noexcept
    : m_bytes(std::move(other.m_bytes)), m_size(std::exchange(other.m_size, 0))
{ }

Password& Password::operator=(Password&& other) noexcept
{
    if (this != &other) {
        // The old bytes go first, since assigning the pointer would free them without overwriting.
        wipe();
        m_bytes = std::move(other.m_bytes);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void Password::wipe()
{
    // Unlike a plain memset before a free, explicit_bzero is not optimised away.
    if (m_bytes)
        explicit_bzero(m_bytes.get(), m_size);
    m_bytes.reset();
    m_size = 0;
}

} // namespace larkspan
