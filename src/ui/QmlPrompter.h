#pragma once

#include "platform/Prompter.h"

#include <QObject>

namespace larkspan {

class PromptRequest;
class WindowManager;

// Alerts as dialogs of our own (AlertDialog.qml): the texts, the buttons in the alert's order with
// the first as the default, and for askWithChoice() the pick list and the check box. Each dialog
// stays above other windows and takes the focus when shown; none waits in a nested event loop.
// Enter gives the focused button (the default one unless the user moved), Escape or closing the
// window gives -1. A question still open when the window manager goes is not answered.
// Main thread only.
class QmlPrompter : public QObject, public Prompter {
    Q_OBJECT

public:
    explicit QmlPrompter(WindowManager& windows, QObject* parent = nullptr);

    void ask(const Alert& alert, Answer answer) override;
    void askWithChoice(const Alert& alert, const Choice& choice, ChoiceAnswer answer) override;
    // Closing answers -1 and takes the dialog off the screen.
    Close askClosable(const Alert& alert, Answer answer) override;
    Close askWithChoiceClosable(const Alert& alert, const Choice& choice, ChoiceAnswer answer) override;

    // The file of the module that draws the dialogs.
    static QString dialogFile();

private:
    // Shows the dialog of `request`, which the dialog's window then owns; the way to close it.
    Close present(PromptRequest* request);

    WindowManager& m_windows;
};

} // namespace larkspan
