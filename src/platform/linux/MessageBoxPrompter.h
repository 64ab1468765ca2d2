#pragma once

#include "platform/Prompter.h"

namespace larkspan {

// Alerts as message boxes that stay above other windows and take the focus when shown. They are
// not run in a nested event loop: the answer arrives through the callback.
class MessageBoxPrompter : public Prompter {
public:
    void ask(const Alert& alert, Answer answer) override;
    void askWithChoice(const Alert& alert, const Choice& choice, ChoiceAnswer answer) override;
};

} // namespace larkspan
