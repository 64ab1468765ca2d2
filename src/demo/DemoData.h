#pragma once

namespace larkspan {

// The switches of demonstration mode, decided once per process from the environment.
struct DemoData {
    // True exactly when LARKSPAN_DEMO is "1".
    static bool isOn();
    // True when isOn() and LARKSPAN_DEMO_SPOTLIGHT is "1".
    static bool spotlight();
};

} // namespace larkspan
