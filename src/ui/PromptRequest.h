#pragma once

#include "platform/Prompter.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQmlIntegration>

#include <functional>

namespace larkspan {

// One question on screen: what AlertDialog.qml shows (texts, buttons, the optional pick list and
// check box) and the one answer it gives back. Made by QmlPrompter; QML only reads it and calls
// answer().
class PromptRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Questions are asked through the prompter.")
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString informativeText READ informativeText CONSTANT)
    Q_PROPERTY(QStringList buttons READ buttons CONSTANT)
    Q_PROPERTY(Style style READ style CONSTANT)
    Q_PROPERTY(bool hasChoice READ hasChoice CONSTANT)
    Q_PROPERTY(QString choiceLabel READ choiceLabel CONSTANT)
    Q_PROPERTY(QStringList choiceItems READ choiceItems CONSTANT)
    Q_PROPERTY(int selectedItem READ selectedItem CONSTANT)
    Q_PROPERTY(QString checkBoxText READ checkBoxText CONSTANT)
    Q_PROPERTY(bool answered READ isAnswered NOTIFY answeredChanged)

public:
    enum class Style { Warning, Informational };
    Q_ENUM(Style)

    using Done = std::function<void(const Prompter::Chosen& chosen)>;

    // A question with buttons only; `done` is called once, with the answer.
    PromptRequest(const Prompter::Alert& alert, Done done, QObject* parent = nullptr);
    // A question with the pick list and the check box under its texts.
    PromptRequest(const Prompter::Alert& alert, const Prompter::Choice& choice, Done done, QObject* parent = nullptr);

    QString message() const { return m_alert.message; }
    // Without the blank lines at its ends, which would only make the window taller.
    QString informativeText() const { return m_alert.informativeText.trimmed(); }
    QStringList buttons() const { return m_alert.buttons; }
    Style style() const;
    bool hasChoice() const { return m_hasChoice; }
    QString choiceLabel() const { return m_choice.label; }
    QStringList choiceItems() const { return m_choice.items; }
    // The item picked at the start, kept within the list.
    int selectedItem() const;
    QString checkBoxText() const { return m_choice.checkBox; }
    bool isAnswered() const { return m_answered; }

    // The user's answer: the button's index (-1: closed otherwise), the picked item and the check
    // box. Only the first call counts; it calls `done`.
    Q_INVOKABLE void answer(int button, int item, bool checked);

Q_SIGNALS:
    void answeredChanged();

private:
    Prompter::Alert m_alert;
    Prompter::Choice m_choice;
    bool m_hasChoice = false;
    bool m_answered = false;
    Done m_done;
};

} // namespace larkspan
