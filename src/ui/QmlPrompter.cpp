/*
 * Turns each alert into a PromptRequest and shows it through present(), the one path all four ways
 * of asking share. The callback travels inside the request, so closing by code and answering in
 * the dialog both end in PromptRequest::answer(). The closable variants differ only in handing
 * back what present() returns.
 */
#include "ui/QmlPrompter.h"

#include "ui/PromptRequest.h"
#include "ui/WindowManager.h"

#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <QVariant>

#include <memory>

namespace larkspan {

QmlPrompter::QmlPrompter(WindowManager& windows, QObject* parent) : QObject(parent), m_windows(windows) { }

QString QmlPrompter::dialogFile()
{
    return QStringLiteral("AlertDialog.qml");
}

void QmlPrompter::ask(const Alert& alert, Answer answer)
{
    // The two kinds of callback are wrapped into the request's one form; an empty callback is
    // allowed and the answer is then dropped.
    present(new PromptRequest(alert, [answer = std::move(answer)](const Chosen& chosen) {
        if (answer)
            answer(chosen.button);
    }));
}

void QmlPrompter::askWithChoice(const Alert& alert, const Choice& choice, ChoiceAnswer answer)
{
    present(new PromptRequest(alert, choice, [answer = std::move(answer)](const Chosen& chosen) {
        if (answer)
            answer(chosen);
    }));
}

Prompter::Close QmlPrompter::askClosable(const Alert& alert, Answer answer)
{
    return present(new PromptRequest(alert, [answer = std::move(answer)](const Chosen& chosen) {
        if (answer)
            answer(chosen.button);
    }));
}

Prompter::Close QmlPrompter::askWithChoiceClosable(const Alert& alert, const Choice& choice, ChoiceAnswer answer)
{
    return present(new PromptRequest(alert, choice, [answer = std::move(answer)](const Chosen& chosen) {
        if (answer)
            answer(chosen);
    }));
}

Prompter::Close QmlPrompter::present(PromptRequest* request)
{
    // The returned Close may be kept longer than the request lives: the guarded pointer makes a
    // late call do nothing.
    QPointer<PromptRequest> asked(request);
    Close close = [asked] {
        if (asked)
            asked->answer(-1, 0, false);
    };
    QQuickWindow* window =
        m_windows.createWindow(dialogFile(), {{QStringLiteral("request"), QVariant::fromValue(request)}});
    if (!window) {
        // Without a window nobody can answer: the question counts as closed.
        std::unique_ptr<PromptRequest> owned(request);
        // Answered from the event loop, so the caller has its Close before the callback runs. The
        // lambda owns the request until then; if Close is called earlier, that call answers and
        // this one is ignored.
        QTimer::singleShot(
            0, this, [request = std::shared_ptr<PromptRequest>(std::move(owned))] { request->answer(-1, 0, false); });
        return close;
    }
    // From here the window deletes the request, so no other owner may hold it.
    request->setParent(window);
    // The answer arrives through the request; the window goes first, so that a follow-up question
    // asked from the answer finds the screen clear.
    QPointer<QQuickWindow> shown(window);
    connect(request, &PromptRequest::answeredChanged, this, [this, shown] {
        if (shown)
            m_windows.destroyWindow(shown);
    });
    window->show();
    window->raise();
    window->requestActivate();
    return close;
}

} // namespace larkspan
