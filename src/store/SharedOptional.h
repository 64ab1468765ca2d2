#pragma once

#include <QSharedData>
#include <QtGlobal>

#include <optional>
#include <type_traits>
#include <utility>

namespace larkspan {

// An optional value kept out of line: one pointer wide, null when unset, so that an entry's many
// rarely set fields cost 8 bytes each instead of the value's size plus a flag. A set value lives in
// a small reference-counted block that copies of the optional share (as Qt's implicitly shared
// types do); changing it through a copy that shares it copies the block first. Equal values read
// from a file may share one block (see HistoryFile), so a name that repeats over thousands of
// entries is held once.
//
// Reads and writes like std::optional<T> (has_value, *, ->, value_or, = value, = std::nullopt,
// comparisons with values, optionals and std::nullopt) and converts to and from it.
template <class T> class SharedOptional {
    struct Box : QSharedData {
        template <class... Args> explicit Box(std::in_place_t, Args&&... args) : value(std::forward<Args>(args)...) { }
        Box(const Box& other) : QSharedData(other), value(other.value) { }
        T value;
    };

    // Whether U, without its reference and cv-qualifiers, is one of Types.
    template <class U, class... Types>
    static constexpr bool isAnyOf = (std::is_same_v<std::remove_cvref_t<U>, Types> || ...);
    // What stands for another optional or for no value, where a T is taken or compared.
    template <class U>
    static constexpr bool isWrapper = isAnyOf<U, SharedOptional, std::optional<T>, std::nullopt_t, std::in_place_t>;
    template <class U> static constexpr bool isValueLike = std::is_constructible_v<T, U> && !isWrapper<U>;
    // What compares with a held value: a T, what makes one, or a literal (u"text").
    template <class U>
    static constexpr bool isComparable = !isWrapper<U> && (std::is_constructible_v<T, const U&> || std::is_array_v<U>);

public:
    using value_type = T;

    SharedOptional() noexcept = default;
    SharedOptional(std::nullopt_t) noexcept { }
    template <class U = T>
        requires(isValueLike<U>)
    explicit(!std::is_convertible_v<U, T>) SharedOptional(U&& value) : d(new Box(std::in_place, std::forward<U>(value)))
    { }
    SharedOptional(const std::optional<T>& other) : d(other ? new Box(std::in_place, *other) : nullptr) { }
    SharedOptional(std::optional<T>&& other) : d(other ? new Box(std::in_place, std::move(*other)) : nullptr) { }
    template <class... Args>
    explicit SharedOptional(std::in_place_t, Args&&... args) : d(new Box(std::in_place, std::forward<Args>(args)...))
    { }

    SharedOptional(const SharedOptional&) noexcept = default;
    SharedOptional(SharedOptional&&) noexcept = default;
    SharedOptional& operator=(const SharedOptional&) noexcept = default;
    SharedOptional& operator=(SharedOptional&&) noexcept = default;
    ~SharedOptional() = default;

    SharedOptional& operator=(std::nullopt_t) noexcept
    {
        d.reset();
        return *this;
    }
    template <class U = T>
        requires(isValueLike<U>)
    SharedOptional& operator=(U&& value)
    {
        if (d && d->ref.loadRelaxed() == 1)
            d->value = std::forward<U>(value);
        else
            d.reset(new Box(std::in_place, std::forward<U>(value)));
        return *this;
    }
    SharedOptional& operator=(const std::optional<T>& other)
    {
        if (other)
            *this = *other;
        else
            d.reset();
        return *this;
    }
    SharedOptional& operator=(std::optional<T>&& other)
    {
        if (other)
            *this = std::move(*other);
        else
            d.reset();
        return *this;
    }

    bool has_value() const noexcept { return bool(d); }
    explicit operator bool() const noexcept { return bool(d); }

    const T& operator*() const noexcept
    {
        Q_ASSERT(d);
        return d->value;
    }
    // Changing access: a block shared with another copy is copied first.
    T& operator*()
    {
        Q_ASSERT(d);
        d.detach();
        return d->value;
    }
    const T* operator->() const noexcept { return &**this; }
    T* operator->() { return &**this; }

    const T& value() const
    {
        if (!d)
            throw std::bad_optional_access();
        return d->value;
    }
    T& value()
    {
        if (!d)
            throw std::bad_optional_access();
        return **this;
    }
    template <class U> T value_or(U&& fallback) const
    {
        return d ? d->value : static_cast<T>(std::forward<U>(fallback));
    }

    template <class... Args> T& emplace(Args&&... args)
    {
        d.reset(new Box(std::in_place, std::forward<Args>(args)...));
        return d->value;
    }
    void reset() noexcept { d.reset(); }
    void swap(SharedOptional& other) noexcept { d.swap(other.d); }

    std::optional<T> toOptional() const { return d ? std::optional<T>(d->value) : std::nullopt; }
    operator std::optional<T>() const { return toOptional(); }

    // Whether both hold the very same block (then they are equal without comparing values).
    bool sharesWith(const SharedOptional& other) const noexcept { return d == other.d; }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b)
    {
        if (a.d == b.d)
            return true;
        return a.d && b.d && a.d->value == b.d->value;
    }
    friend bool operator==(const SharedOptional& a, std::nullopt_t) noexcept { return !a.d; }
    friend bool operator==(const SharedOptional& a, const std::optional<T>& b)
    {
        return a.has_value() == b.has_value() && (!b || a.d->value == *b);
    }
    template <class U>
        requires(isComparable<U>)
    friend bool operator==(const SharedOptional& a, const U& b) { return a.d && a.d->value == b; }

private:
    QExplicitlySharedDataPointer<Box> d;
};

} // namespace larkspan
