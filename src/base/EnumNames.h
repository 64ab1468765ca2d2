#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace larkspan {

// The stored names of an enum's values, written out once as a table in the order of every list of
// those values. The names are a file and settings format, so they are spelled out here rather than
// derived from the enumerators: renaming an enumerator must never change what is on disk.
//
//     constexpr auto kSpeedNames = enumNames<Speed>({{Speed::normal, u"Normal"}, {Speed::slow, u"Slow"}});
//     static_assert(kSpeedNames.isOneToOne());
template <typename E> struct EnumName {
    E value;
    std::u16string_view name;
};

template <typename E, std::size_t N> class EnumNames {
public:
    constexpr explicit EnumNames(const std::array<EnumName<E>, N>& entries) : m_entries(entries) { }

    // The stored name of `value`; empty for a value outside the table.
    QString name(E value) const
    {
        for (const EnumName<E>& entry : m_entries)
            if (entry.value == value)
                return QString::fromUtf16(entry.name.data(), qsizetype(entry.name.size()));
        return {};
    }

    // The value stored as exactly `name` (case-sensitive); nothing for any other string.
    std::optional<E> value(QStringView name) const
    {
        for (const EnumName<E>& entry : m_entries)
            if (QStringView(entry.name.data(), qsizetype(entry.name.size())) == name)
                return entry.value;
        return std::nullopt;
    }

    // Every value, in table order.
    QList<E> values() const
    {
        QList<E> out;
        out.reserve(qsizetype(N));
        for (const EnumName<E>& entry : m_entries)
            out.append(entry.value);
        return out;
    }

    // No value and no name appears twice, and no name is empty.
    constexpr bool isOneToOne() const
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (m_entries[i].name.empty())
                return false;
            for (std::size_t j = i + 1; j < N; ++j)
                if (m_entries[i].value == m_entries[j].value || m_entries[i].name == m_entries[j].name)
                    return false;
        }
        return true;
    }

    static constexpr std::size_t size() { return N; }

private:
    std::array<EnumName<E>, N> m_entries;
};

// Builds a table from a braced list, counting the entries: enumNames<Speed>({{…}, {…}}).
template <typename E, std::size_t N> constexpr EnumNames<E, N> enumNames(const EnumName<E> (&entries)[N])
{
    std::array<EnumName<E>, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = entries[i];
    return EnumNames<E, N>(out);
}

} // namespace larkspan
