#pragma once

#include "platform/Prompter.h"

namespace larkspan {

// Questions as small desktop dialogs. Each question gets its own window, shown without a nested
// event loop; the answer is delivered when the window closes (a closed window counts as dismissed).
class DialogPrompter : public Prompter {
public:
    void ask(const Question& question, QObject* context, std::function<void(Answer)> done) override;
};

} // namespace larkspan
