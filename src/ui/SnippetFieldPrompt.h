#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QtQmlIntegration>

#include <functional>
#include <optional>

namespace larkspan {

class WindowManager;

// One "Fill in snippet" question on screen: the field names, and the one answer (the values as
// entered, or none when cancelled) that SnippetFieldPrompt.qml gives back.
class SnippetFieldRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Fields are asked for through the snippet field prompt.")
    Q_PROPERTY(QStringList names READ names CONSTANT)
    Q_PROPERTY(bool answered READ isAnswered NOTIFY answeredChanged)

public:
    using Values = QHash<QString, QString>;
    using Done = std::function<void(std::optional<Values>)>;

    SnippetFieldRequest(const QStringList& names, Done done, QObject* parent = nullptr);

    QStringList names() const { return m_names; }
    bool isAnswered() const { return m_answered; }

    // The entered values, in the order of names(); only the first answer counts.
    Q_INVOKABLE void insert(const QStringList& values);
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void answeredChanged();

private:
    void finish(std::optional<Values> values);

    QStringList m_names;
    Done m_done;
    bool m_answered = false;
};

// Asks for the values of a snippet's fields in a dialog of the one QML module, above other
// windows and with the focus, without a nested event loop. Main thread only.
class SnippetFieldPrompt : public QObject {
    Q_OBJECT

public:
    explicit SnippetFieldPrompt(WindowManager& windows, QObject* parent = nullptr);

    // `done` gets the values (not trimmed), or nullopt when the user cancels or no dialog can be
    // shown.
    void ask(const QStringList& names, SnippetFieldRequest::Done done);

    static QString dialogFile() { return QStringLiteral("SnippetFieldPrompt.qml"); }

private:
    WindowManager& m_windows;
};

} // namespace larkspan
