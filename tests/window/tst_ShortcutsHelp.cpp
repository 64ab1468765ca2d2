/*
 * Checks the help rows and search hints twice: first as plain functions of an input struct, then
 * through the model that fills that struct from live objects. The first three tests start from one
 * baseline set of inputs, change a few fields and compare the resulting texts and controls, so
 * they need no settings or window. The last test wires real settings and a real paste stack to a
 * fake host and runs as one sequence, where later expectations depend on the state left by earlier
 * steps.
 */
#include "common/SettingsFixture.h"
#include "pasting/PasteStack.h"
#include "window/ShortcutsHelp.h"
#include "fakes/FakeWindowHost.h"
#include "window/ShortcutsHelpModel.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

// Sets only the key texts. The tests also rely on the fields left at their defaults: quick paste
// off, stack stopped, no screen capture and keys can be sent, which together give the six-row
// list.
ShortcutsHelp::Inputs inputs()
{
    ShortcutsHelp::Inputs in;
    in.openKeys = u"Ctrl+Alt+V"_s;
    in.screenshotKeys = u"Ctrl+Alt+Shift+T"_s;
    in.stackKeys = u"Ctrl+Alt+B"_s;
    in.quickPasteModifier = u"Ctrl+Alt"_s;
    return in;
}

// Reduces rows to their kinds, so that one comparison covers both the number of rows and their
// order.
QList<HelpRow::Kind> kinds(const QList<HelpRow>& rows)
{
    QList<HelpRow::Kind> out;
    for (const HelpRow& r : rows)
        out << r.kind;
    return out;
}

TEST(ShortcutsHelp, RowsAndTheKeysRow)
{
    using K = HelpRow::Kind;
    ShortcutsHelp::Inputs in = inputs();
    QList<HelpRow> rows = ShortcutsHelp::rows(in);
    // The order matters beyond this check: the tests below pick rows by index, such as 2 for the
    // paste stack.
    EXPECT_EQ(kinds(rows),
              (QList<K>{K::windowNumbers, K::quickPaste, K::pasteStack, K::screenshot, K::open, K::typeTab}));
    EXPECT_EQ(rows[0].keys, u"Ctrl+1–9"_s);
    EXPECT_EQ(rows[0].control, HelpRow::Control::none());
    EXPECT_EQ(rows[1].keys, u"Ctrl+Alt+1–9"_s);
    EXPECT_EQ(rows[1].detail, u"Off. Turn it on to paste item 3 from any app with Ctrl+Alt+3."_s);
    EXPECT_EQ(rows[1].control, HelpRow::Control::toggle(false));
    EXPECT_EQ(rows[3].control, HelpRow::Control::none()); // no capture in this build: no button
    EXPECT_EQ(rows[4].title, u"Open Larkspan"_s);
    EXPECT_EQ(rows[4].keys, u"Ctrl+Alt+V"_s);
    EXPECT_EQ(rows[4].detail, u"From any app. Type to search and press Return to paste."_s);
    // How to type a tab where Tab moves on.
    EXPECT_EQ(rows[5].title, u"Type a tab"_s);
    EXPECT_EQ(rows[5].keys, u"Ctrl+Tab"_s);
    EXPECT_EQ(
        rows[5].detail,
        u"In a snippet's text or an entry you edit, Tab moves on to the next control and Ctrl+Tab types a tab."_s);
    EXPECT_EQ(rows[5].control, HelpRow::Control::none());

    in.quickPasteOn = true;
    // A modifier other than the baseline's shows that keys and sentence are both built from the
    // input: "Ctrl+Shift" gives "Ctrl+Shift+1–9" and "Ctrl+Shift+3".
    in.quickPasteModifier = u"Ctrl+Shift"_s;
    in.canCaptureScreen = true;
    in.canSendKeys = false;
    rows = ShortcutsHelp::rows(in);
    // The six rows from before plus the accessibility row, which appears at the end when keys
    // can't be sent.
    EXPECT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[1].keys, u"Ctrl+Shift+1–9"_s);
    EXPECT_EQ(rows[1].detail, u"On. Press Ctrl+Shift+3 in any app to paste item 3 without opening the window."_s);
    EXPECT_EQ(rows[3].control, HelpRow::Control::button(u"Capture"_s));
    EXPECT_EQ(rows.last().kind, K::accessibility);
    EXPECT_EQ(rows.last().control, HelpRow::Control::none()); // nothing to allow on this desktop
    EXPECT_TRUE(rows.last().keys.isEmpty());
}

TEST(ShortcutsHelp, PasteStackSentences)
{
    ShortcutsHelp::Inputs in = inputs();
    struct Case {
        bool active;
        int queued;
        QString button;
        QString detail;
    };
    // The button depends only on whether the stack is active, while the sentence also tells an
    // empty queue from a waiting one.
    const QList<Case> cases = {
        {false, 0, u"Start"_s,
         u"Paste several things in order. Start it, copy what you need (or click entries in this window), then press "
         "Ctrl+Alt+B for each paste. To paste them all at once instead, tick several entries and use Combine, or drag "
         "them out together."_s},
        {true, 0, u"Stop"_s,
         u"On. Copy things in the order you want them, then press Ctrl+Alt+B to paste them one at a time."_s},
        {true, 3, u"Stop"_s, u"On, 3 waiting. Press Ctrl+Alt+B to paste the next one, oldest first."_s},
    };
    for (const Case& c : cases) {
        // Both stack fields are set on each round because the inputs are shared between cases.
        in.stackActive = c.active;
        in.stackQueued = c.queued;
        const HelpRow row = ShortcutsHelp::rows(in)[2];
        EXPECT_EQ(row.control, HelpRow::Control::button(c.button));
        EXPECT_EQ(row.detail, c.detail);
    }
}

TEST(ShortcutsHelp, HintMatching)
{
    using H = ShortcutsHelp::Hint;
    // Three letters are too few ("sta"), and a fourth can be enough ("stac"). "paste" fits two
    // topics, so it gives nothing until the next word begins: "paste s" or "paste n". Case and
    // outer spaces don't count, but extra letters do: "helpme" is no match. The three emoji take
    // six UTF-16 units and still match nothing.
    const QList<std::pair<QString, std::optional<H>>> cases = {
        {u"sta"_s, std::nullopt},
        {u"stac"_s, H::pasteStack},
        {u"paste"_s, std::nullopt},
        {u"paste "_s, std::nullopt},
        {u"paste s"_s, H::pasteStack},
        {u"paste n"_s, H::quickPaste},
        {u"quic"_s, std::nullopt},
        {u"quick p"_s, H::quickPaste},
        {u"scre"_s, H::screenshot},
        {u"screenshot"_s, H::screenshot},
        {u"screen t"_s, H::screenshot},
        {u"  HELP  "_s, H::overview},
        {u"helpme"_s, std::nullopt},
        {u"comb"_s, H::pasteStack},
        {u"hotk"_s, H::overview},
        {u"tips"_s, H::overview},
        {u"\U0001F600\U0001F600\U0001F600"_s, std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ShortcutsHelp::hint(text), expected) << text.toStdString();

    ShortcutsHelp::Inputs in = inputs();
    EXPECT_EQ(ShortcutsHelp::row(H::pasteStack, in)->kind, HelpRow::Kind::pasteStack);
    EXPECT_EQ(ShortcutsHelp::row(H::quickPaste, in)->kind, HelpRow::Kind::quickPaste);
    EXPECT_EQ(ShortcutsHelp::row(H::screenshot, in)->kind, HelpRow::Kind::screenshot);
    // The overview hint stands for the help as a whole, so no single row belongs to it.
    EXPECT_EQ(ShortcutsHelp::row(H::overview, in), std::nullopt);
}

TEST(ShortcutsHelpModel, FollowsSettingsAndStack)
{
    SettingsFixture fixture;
    AppSettings& settings = fixture.open();
    PasteStack stack;
    FakeWindowHost host;
    // Keeps the accessibility row out, which the count of six below depends on.
    host.sendsKeys = true;
    // Declared after the settings, stack and host it is given, so it is destroyed before them.
    ShortcutsHelpModel model(settings, stack, host);
    int stackToggles = 0;
    QObject::connect(&stack, &PasteStack::isActiveChanged, &model, [&] { ++stackToggles; });
    int changes = 0;
    QObject::connect(&model, &ShortcutsHelpModel::rowsChanged, &model, [&] { ++changes; });

    ShortcutsHelp::Inputs in = model.inputs();
    EXPECT_EQ(in.openKeys, u"Ctrl+Alt+V"_s);
    EXPECT_EQ(in.stackKeys, u"Ctrl+Alt+B"_s);
    EXPECT_EQ(in.quickPasteModifier, u"Ctrl+Alt"_s);
    EXPECT_EQ(model.rows().size(), 6);

    model.setQuickPaste(true);
    EXPECT_TRUE(settings.quickPasteKeys());
    EXPECT_TRUE(model.rows()[1].toMap().value(u"detail"_s).toString().startsWith(u"On."_s));

    stack.enqueue(u"left over"_s);
    model.toggleStack(); // start: the queue is emptied first
    EXPECT_TRUE(stack.isActive());
    EXPECT_EQ(stack.count(), 0);
    stack.enqueue(u"one"_s);
    model.toggleStack(); // stop: the waiting texts go
    EXPECT_FALSE(stack.isActive());
    EXPECT_EQ(stack.count(), 0);
    // One change for the start and one for the stop; queuing a text doesn't switch the stack.
    EXPECT_EQ(stackToggles, 2);
    // Only a lower bound, so the model may signal more than once for a single change.
    EXPECT_GT(changes, 3);

    EXPECT_EQ(model.hintFor(u"stack"_s), u"pasteStack"_s);
    EXPECT_EQ(model.hintFor(u"xyzzy"_s), QString());
    // "Start" because the stack was stopped above.
    EXPECT_EQ(model.hintRow(u"pasteStack"_s).value(u"buttonTitle"_s).toString(), u"Start"_s);
    EXPECT_TRUE(model.hintRow(u"overview"_s).isEmpty());

    model.capture(); // no screen-text capture here: nothing
    EXPECT_EQ(host.captures, 0);
    // Set after the model was built, so the model has to ask the host at each capture instead of
    // remembering an earlier answer.
    host.capturesScreen = true;
    model.capture();
    EXPECT_EQ(host.captures, 1);
}

} // namespace
} // namespace larkspan::test
