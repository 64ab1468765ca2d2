#pragma once

#include "platform/KeyboardLayouts.h"

#include <atomic>

namespace larkspan {

// Enabled layouts chosen by the test; counts how often it was asked.
class FakeKeyboardLayouts final : public KeyboardLayouts {
public:
    explicit FakeKeyboardLayouts(QSet<QString> languages = {}) : languages(std::move(languages)) { }
    QSet<QString> enabledLanguages() override;

    QSet<QString> languages;
    std::atomic<int> queries{0};
};

} // namespace larkspan
