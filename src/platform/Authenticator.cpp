#include "platform/Authenticator.h"

#include <cstring>
#include <utility>

namespace larkspan {

Password::Password(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    m_size = std::size_t(utf8.size());
    m_bytes = std::make_unique<char[]>(m_size + 1);
    std::memcpy(m_bytes.get(), utf8.constData(), m_size);
    m_bytes[m_size] = '\0';
    // The temporary holds the only other copy made here (it is not shared with anyone).
    explicit_bzero(utf8.data(), std::size_t(utf8.size()));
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
        wipe();
        m_bytes = std::move(other.m_bytes);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void Password::wipe()
{
    if (m_bytes)
        explicit_bzero(m_bytes.get(), m_size);
    m_bytes.reset();
    m_size = 0;
}

} // namespace larkspan
