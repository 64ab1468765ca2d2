#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace larkspan {

// A function that calls `fn` on its first call only: later calls, of it or of any copy of it, do
// nothing. `fn` (and what it captured) is let go as it is called. An answer that may come from two
// places (the user, a time limit) reaches its asker once this way. One thread at a time.
template <typename... Args> std::function<void(Args...)> once(std::function<void(Args...)> fn)
{
    auto shared = std::make_shared<std::function<void(Args...)>>(std::move(fn));
    return [shared](Args... args) {
        if (!*shared)
            return;
        // Taken out first: the function may call its own wrapper again.
        const std::function<void(Args...)> f = std::exchange(*shared, nullptr);
        f(std::forward<Args>(args)...);
    };
}

// The same for a lambda or any other callable whose arguments std::function can deduce.
template <typename F> auto once(F fn)
{
    return once(std::function(std::move(fn)));
}

} // namespace larkspan
