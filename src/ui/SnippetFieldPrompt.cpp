/*
 * Asks for a snippet's field values in a window and passes one answer to a callback. ask() ties a
 * request to its window; insert() and cancel() meet in finish(), whose signal then has the window
 * destroyed.
 */
#include "ui/SnippetFieldPrompt.h"

#include "ui/WindowManager.h"

#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

namespace larkspan {

SnippetFieldRequest::SnippetFieldRequest(const QStringList& names, Done done, QObject* parent)
    : QObject(parent), m_names(names), m_done(std::move(done))
{ }

void SnippetFieldRequest::insert(const QStringList& values)
{
    Values map;
    // A missing value becomes an empty string; for a repeated name the last value stays.
    for (qsizetype i = 0; i < m_names.size(); ++i)
        map.insert(m_names[i], values.value(i));
    finish(map);
}

void SnippetFieldRequest::cancel()
{
    finish(std::nullopt);
}

void SnippetFieldRequest::finish(std::optional<Values> values)
{
    if (m_answered)
        return;
    // Set before the callback, so an answer given from inside it is ignored.
    m_answered = true;
    if (m_done)
        m_done(std::move(values));
    Q_EMIT answeredChanged();
}

SnippetFieldPrompt::SnippetFieldPrompt(WindowManager& windows, QObject* parent)
    : QObject(parent), m_windows(windows) { }

void SnippetFieldPrompt::ask(const QStringList& names, SnippetFieldRequest::Done done)
{
    auto* request = new SnippetFieldRequest(names, std::move(done));
    QQuickWindow* window =
        m_windows.createWindow(dialogFile(), {{QStringLiteral("request"), QVariant::fromValue(request)}});
    if (!window) {
        request->setParent(this);
        // Deferred, so the callback does not run before ask() has returned.
        QTimer::singleShot(0, request, [request] {
            request->cancel();
            request->deleteLater();
        });
        return;
    }
    request->setParent(window);
    QPointer<QQuickWindow> shown(window);
    connect(request, &SnippetFieldRequest::answeredChanged, this, [this, shown] {
        if (shown)
            m_windows.destroyWindow(shown);
    });
    window->show();
    window->raise();
    window->requestActivate();
}

} // namespace larkspan
