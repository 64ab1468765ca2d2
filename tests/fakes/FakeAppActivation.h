#pragma once

#include "platform/AppActivation.h"

#include <QList>

namespace larkspan::test {

// A desktop whose front application is whatever the test says; activating makes an application
// the front one (unless `activationWorks` is false) and is recorded.
class FakeAppActivation : public AppActivation {
public:
    std::optional<RunningApp> frontmost() const override { return front; }
    void activate(const RunningApp& app) override
    {
        activated.append(app);
        if (activationWorks)
            front = app;
    }

    std::optional<RunningApp> front;
    QList<RunningApp> activated;
    bool activationWorks = true;
};

} // namespace larkspan::test
