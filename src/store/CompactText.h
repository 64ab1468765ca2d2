#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <utility>

namespace larkspan {

// An immutable text held in as little memory as it allows: a text whose every UTF-16 code unit is
// below 256 (Latin-1: most texts people copy) keeps one byte per character, any other text its
// UTF-16 code units. The form follows from the content alone, so two equal texts always have the
// same form and equal bytes. One pointer wide, null for the empty text; copies share one
// reference-counted block, as Qt's implicitly shared types do.
//
// Converts to and from QString (implicitly, as a QString member it replaced did), compares and
// hashes without converting. Where a loop reads many texts, read them through view(), visit() or
// utf16(scratch) rather than converting each one.
class CompactText {
public:
    CompactText() noexcept = default;
    CompactText(const QString& text) : CompactText(QStringView(text)) { }
    explicit CompactText(QStringView text);
    explicit CompactText(QLatin1StringView text);
    // Well-formed or not: malformed sequences become U+FFFD, as QString::fromUtf8 makes them.
    static CompactText fromUtf8(QByteArrayView utf8);

    CompactText(const CompactText& other) noexcept : d(other.d)
    {
        if (d)
            d->ref.ref();
    }
    CompactText(CompactText&& other) noexcept : d(std::exchange(other.d, nullptr)) { }
    CompactText& operator=(const CompactText& other) noexcept
    {
        CompactText(other).swap(*this);
        return *this;
    }
    CompactText& operator=(CompactText&& other) noexcept
    {
        CompactText(std::move(other)).swap(*this);
        return *this;
    }
    ~CompactText()
    {
        if (d && !d->ref.deref())
            release(d);
    }
    void swap(CompactText& other) noexcept { std::swap(d, other.d); }

    bool isEmpty() const noexcept { return !d; }
    // In UTF-16 code units, as QString::size() counts.
    qsizetype size() const noexcept { return d ? d->size : 0; }
    // Whether it holds one byte per character (then latin1() reads it, else utf16()).
    bool isLatin1() const noexcept { return !d || d->latin1; }
    QLatin1StringView latin1() const noexcept
    {
        Q_ASSERT(isLatin1());
        return d ? QLatin1StringView(d->bytes(), d->size) : QLatin1StringView("", qsizetype(0)); // empty, not null
    }
    QStringView utf16() const noexcept
    {
        Q_ASSERT(!isLatin1());
        return QStringView(d->units(), d->size);
    }
    // Either form, for Qt's functions that take any string.
    QAnyStringView view() const noexcept
    {
        if (isLatin1())
            return latin1();
        return utf16();
    }
    // Calls f with latin1() or utf16(), whichever the text holds. The empty text is an empty, not a
    // null, Latin-1 view: it starts with and contains the empty text, as QStringLiteral("") does.
    template <class F> decltype(auto) visit(F&& f) const
    {
        if (isLatin1())
            return std::forward<F>(f)(latin1());
        return std::forward<F>(f)(utf16());
    }
    // The text as UTF-16 code units: its own, or, for a Latin-1 text, `scratch` filled with them
    // (scratch keeps its capacity from call to call: a loop over many texts allocates rarely). The
    // view is valid while this text and `scratch` are unchanged.
    QStringView utf16(QString& scratch) const;

    bool contains(QStringView part, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return visit([&](auto text) { return text.contains(part, cs); });
    }
    bool contains(QLatin1StringView part, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return visit([&](auto text) { return text.contains(part, cs); });
    }
    bool startsWith(QStringView part, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return visit([&](auto text) { return text.startsWith(part, cs); });
    }
    bool startsWith(QLatin1StringView part, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return visit([&](auto text) { return text.startsWith(part, cs); });
    }

    // The first n UTF-16 code units (all of them when n is negative or beyond the end), as QString::left.
    QString left(qsizetype n) const;
    QString toString() const;
    operator QString() const { return toString(); }
    QByteArray toUtf8() const;
    // The size of toUtf8(), without making it (as TextUnits::utf8Size counts).
    qsizetype utf8Size() const noexcept;

    // What identifies the block: equal for copies of one text (then equal without comparing).
    const void* identity() const noexcept { return d; }
    bool sharesWith(const CompactText& other) const noexcept { return d == other.d; }

    friend bool operator==(const CompactText& a, const CompactText& b) noexcept;
    friend bool operator==(const CompactText& a, QStringView b) noexcept;
    friend bool operator==(const CompactText& a, const QString& b) noexcept { return a == QStringView(b); }
    friend bool operator==(const CompactText& a, QLatin1StringView b) noexcept;
    friend bool operator==(const CompactText& a, const char16_t* b) noexcept { return a == QStringView(b); }

    // Equal texts have equal hashes, whichever type holds them: qHash(CompactText(s), seed) ==
    // CompactText::hash(s, seed) for every QStringView s.
    static size_t hash(QStringView text, size_t seed = 0);
    friend size_t qHash(const CompactText& text, size_t seed) noexcept;

#ifndef QT_NO_CAST_FROM_ASCII
    // From and compared with UTF-8 text, as QString where the build allows it. Kept last: clang-format
    // unfolds the short functions that follow a conditional block in a class.
    CompactText(const char* utf8) : CompactText(QString::fromUtf8(utf8)) { }
    friend bool operator==(const CompactText& a, const char* utf8)
    {
        return a == QString::fromUtf8(utf8);
    }
#endif

private:
    struct Block {
        QBasicAtomicInt ref;
        bool latin1;
        qsizetype size; // characters: bytes when latin1, else UTF-16 code units
        char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
        char16_t* units() noexcept { return reinterpret_cast<char16_t*>(this + 1); }
    };
    static Block* allocate(qsizetype size, bool latin1);
    static void release(Block* block) noexcept;

    Block* d = nullptr;
};

size_t qHash(const CompactText& text, size_t seed = 0) noexcept;

} // namespace larkspan

Q_DECLARE_TYPEINFO(larkspan::CompactText, Q_RELOCATABLE_TYPE);
