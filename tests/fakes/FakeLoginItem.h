#pragma once

#include "platform/LoginItem.h"

#include <QList>

namespace larkspan::test {

// A login item in memory: records every change asked of it and can be made to fail.
class FakeLoginItem : public LoginItem {
public:
    bool enabled = false;
    std::optional<QString> failWith; // the next changes fail with this sentence while set
    QList<bool> requests;            // every setEnabled() call, in order

    bool isEnabled() const override { return enabled; }
    std::optional<QString> setEnabled(bool on) override
    {
        requests << on;
        if (failWith)
            return failWith;
        enabled = on;
        return std::nullopt;
    }
};

} // namespace larkspan::test
