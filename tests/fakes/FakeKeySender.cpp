/*
 * Writes key presses and typed text as readable strings into one list, in the order they are sent,
 * and then runs the test's hook if one is set.
 */
#include "fakes/FakeKeySender.h"

namespace larkspan::test {

void FakeKeySender::press(Key key, int modifiers)
{
    QString name;
    switch (key) {
    case Key::V: name = QStringLiteral("v"); break;
    case Key::Z: name = QStringLiteral("z"); break;
    case Key::Backspace: name = QStringLiteral("backspace"); break;
    case Key::Return: name = QStringLiteral("return"); break;
    case Key::Tab: name = QStringLiteral("tab"); break;
    case Key::Left: name = QStringLiteral("left"); break;
    case Key::Insert: name = QStringLiteral("insert"); break;
    }
    // Shift goes in front first and Control before it, so both with V give "ctrl+shift+v".
    if (modifiers & Shift)
        name.prepend(QStringLiteral("shift+"));
    if (modifiers & Control)
        name.prepend(QStringLiteral("ctrl+"));
    events.append(name);
    if (afterEvent)
        afterEvent();
}

void FakeKeySender::typeText(const QString& text)
{
    // The event is recorded before the hook runs, so the hook already finds it in the list.
    events.append(QStringLiteral("type:") + text);
    if (afterEvent)
        afterEvent();
}

} // namespace larkspan::test
