/*
 * Holds one question's data and passes its answer on once: answer() drops repeats, marks the
 * question answered, tells listeners, then runs the callback.
 */
#include "ui/PromptRequest.h"

#include <algorithm>
#include <utility>

namespace larkspan {

PromptRequest::PromptRequest(const Prompter::Alert& alert, Done done, QObject* parent)
    : QObject(parent), m_alert(alert), m_done(std::move(done))
{ }

PromptRequest::PromptRequest(const Prompter::Alert& alert, const Prompter::Choice& choice, Done done, QObject* parent)
    : QObject(parent), m_alert(alert), m_choice(choice), m_hasChoice(true), m_done(std::move(done))
{ }

PromptRequest::Style PromptRequest::style() const
{
    return m_alert.style == Prompter::Alert::Style::warning ? Style::Warning : Style::Informational;
}

int PromptRequest::selectedItem() const
{
    if (m_choice.items.isEmpty())
        return -1;
    // With three items, a wish of 7 gives 2 and -1 gives 0. The empty list has to return first,
    // since std::clamp needs a low bound no higher than the high one.
    return std::clamp(m_choice.selected, 0, int(m_choice.items.size()) - 1);
}

void PromptRequest::answer(int button, int item, bool checked)
{
    if (m_answered)
        return;
    // Set before the signal, so that a listener that answers again is turned away.
    m_answered = true;
    Prompter::Chosen chosen;
    chosen.button = button >= 0 && button < m_alert.buttons.size() ? button : -1;
    chosen.item = m_hasChoice ? item : 0;
    chosen.checked = m_hasChoice && !m_choice.checkBox.isEmpty() && checked;
    Q_EMIT answeredChanged();
    if (Done done = std::exchange(m_done, nullptr))
        done(chosen);
}

} // namespace larkspan
