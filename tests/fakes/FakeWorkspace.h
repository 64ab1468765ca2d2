#pragma once

#include "platform/Workspace.h"

namespace larkspan::test {

// The application in front is whatever the test sets.
class FakeWorkspace : public Workspace {
public:
    std::optional<RunningApp> frontmostApplication() const override { return front; }

    void setFront(const QString& bundleID, const QString& name)
    {
        RunningApp app;
        app.pid = 4242;
        app.bundleID = bundleID;
        app.name = name;
        front = app;
    }

    std::optional<RunningApp> front;
};

} // namespace larkspan::test
