#include "snippets/SnippetExpander.h"

#include "capture/ClipboardMonitor.h"
#include "common/TestEnv.h"
#include "fakes/FakeAppActivation.h"
#include "fakes/FakeKeyMonitor.h"
#include "fakes/FakeKeySender.h"
#include "fakes/FakePasteboard.h"
#include "fakes/FakePrimarySelection.h"
#include "pasting/PasteDelivery.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "snippets/SnippetPlaceholders.h"
#include "snippets/SnippetStore.h"
#include "store/ClipboardStore.h"
#include "support/EventLog.h"

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;
using namespace Qt::StringLiterals;
using Kind = KeyMonitor::Key::Kind;

namespace {

// The expander over fakes: a store with its two starter snippets, a clipboard holding "old", and
// a text editor in front.
class SnippetExpanderTest : public ::testing::Test {
protected:
    SnippetExpanderTest()
        : defaults(home.configHome() + u"/Larkspan/Larkspan.ini"_s), settings(defaults, {}),
          store(home.dataHome() + u"/Larkspan"_s, pasteboard, nullptr, clock, &settings),
          capture(store, pasteboard, settings, clock), snippets(home.dataHome() + u"/Larkspan"_s, nullptr, &log)
    {
        apps.front = RunningApp{77, 770, u"org.gnome.texteditor"_s, u"Text Editor"_s};
        pasteboard.simulateCopyText(u"old"_s);
        store.setLastChangeCount(pasteboard.changeCount());
        monitor.clipboard = pasteboard.items();
        monitor.ahead = &keys;
        expander = std::make_unique<SnippetExpander>(SnippetExpander::Services{
            snippets, store, settings, monitor, keys, apps,
            [this](const QStringList& names, std::function<void(std::optional<SnippetExpander::FieldValues>)> done) {
                asked << names;
                answer = std::move(done);
            },
            clock});
        QObject::connect(expander.get(), &SnippetExpander::expansionFinished, expander.get(),
                         [this](bool inserted) { outcomes << inserted; });
        expander->refresh();
    }

    void add(const QString& keyword, const QString& text)
    {
        snippets.upsert(Snippet{QUuid::createUuid(), keyword, text, std::nullopt});
    }

    QString board() const { return pasteboard.string().value_or(u"<none>"_s); }

    // The expander again, pasting through `delivery` into an XTerm in front.
    void pasteThroughInXterm(PasteDelivery& delivery)
    {
        expander.reset();
        expander = std::make_unique<SnippetExpander>(SnippetExpander::Services{
            snippets, store, settings, monitor, keys, apps, {}, clock, delivery.asFunction()});
        expander->refresh();
        apps.front = RunningApp{5, 50, u"xterm"_s, u"XTerm"_s};
    }

    ScopedHome home;
    EventLog log{std::nullopt};
    ManualClock clock;
    DefaultsStore defaults;
    AppSettings settings;
    FakePasteboard pasteboard;
    ClipboardStore store;
    ClipboardMonitor capture; // not polling: it keeps the change count the expansion's writes leave
    SnippetStore snippets;
    FakeKeyMonitor monitor;
    FakeKeySender keys;
    FakeAppActivation apps;
    QList<QStringList> asked;
    std::function<void(std::optional<SnippetExpander::FieldValues>)> answer;
    QList<bool> outcomes; // of every expansion ended: whether it inserted its text (the last goes with it)
    std::unique_ptr<SnippetExpander> expander;
};

QStringList repeated(const QString& key, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << key;
    return out;
}

} // namespace

TEST_F(SnippetExpanderTest, TypedKeywordIsDeletedPastedAndTheClipboardRestoredAfterTheFetch)
{
    ASSERT_TRUE(monitor.running);
    monitor.type(u"hi ;dat"_s);
    EXPECT_TRUE(keys.events.isEmpty());
    monitor.type(u"e"_s);
    EXPECT_TRUE(expander->isExpanding());
    // The BackSpaces and the paste go out together, with the keyboard held.
    EXPECT_EQ(keys.events, repeated(u"backspace"_s, 5) + QStringList{u"ctrl+v"_s});
    EXPECT_EQ(board(), SnippetClock{}.dateText(clock.now()));
    EXPECT_EQ(store.lastChangeCount(), pasteboard.changeCount()); // not recorded as a copy

    // Keys typed meanwhile are held until the target fetches the text, at most holdAfterPasteMs,
    // and matched only once the expansion has ended.
    monitor.type(u" ab"_s);
    EXPECT_EQ(keys.events.size(), 6);
    EXPECT_EQ(monitor.held.size(), 3);
    clock.advance(std::chrono::milliseconds(SnippetExpander::holdAfterPasteMs - 1));
    EXPECT_TRUE(monitor.holding);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(monitor.holding);
    monitor.typeReleased();
    // Not fetched yet: the expansion stays on the clipboard, however long the target needs (up
    // to the limit).
    clock.advance(std::chrono::milliseconds(1000 - SnippetExpander::holdAfterPasteMs));
    EXPECT_NE(board(), u"old"_s);
    EXPECT_TRUE(expander->matcher().buffer().isEmpty());
    monitor.fetch();
    clock.advance(std::chrono::milliseconds(SnippetExpander::restoreAfterFetchMs));
    EXPECT_EQ(board(), u"old"_s);
    EXPECT_EQ(store.lastChangeCount(), pasteboard.changeCount());
    EXPECT_FALSE(expander->isExpanding());
    EXPECT_TRUE(store.items().isEmpty());
    EXPECT_EQ(expander->matcher().buffer(), u" ab"_s);
}

TEST_F(SnippetExpanderTest, WithoutAFetchTheClipboardComesBackAfterTheLimit)
{
    monitor.type(u";shrug"_s);
    clock.advance(std::chrono::milliseconds(SnippetExpander::restoreLimitMs - 1));
    EXPECT_NE(board(), u"old"_s);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(board(), u"old"_s);
    // An empty clipboard before is an empty clipboard after.
    monitor.clipboard = QList<Pasteboard::Item>{};
    monitor.type(u";shrug"_s);
    clock.advance(std::chrono::milliseconds(SnippetExpander::restoreLimitMs));
    EXPECT_TRUE(pasteboard.isEmpty());
}

TEST_F(SnippetExpanderTest, TerminalsGetCtrlShiftV)
{
    apps.front = RunningApp{5, 50, u"org.gnome.Terminal"_s, u"Terminal"_s};
    monitor.type(u";shrug"_s);
    EXPECT_EQ(keys.events.last(), u"ctrl+shift+v"_s);
}

// XTerm has no key for the clipboard: the expansion is lent PRIMARY and pasted with Shift+Insert;
// PRIMARY and the clipboard come back once the terminal has fetched it.
TEST_F(SnippetExpanderTest, AnXtermIsLentThePrimarySelection)
{
    FakePrimarySelection primary;
    primary.held = PrimarySelection::Held{PrimarySelection::Held::Kind::text, u"selected"_s};
    PasteDelivery delivery(keys, &primary, clock);
    pasteThroughInXterm(delivery);

    monitor.type(u";shrug"_s);
    EXPECT_EQ(keys.events, repeated(u"backspace"_s, 6) << u"shift+insert"_s);
    EXPECT_EQ(primary.text(), board());
    EXPECT_NE(board(), u"old"_s);
    primary.fetch();
    clock.advance(std::chrono::milliseconds(PasteDelivery::afterFetchMs + SnippetExpander::restoreAfterFetchMs));
    EXPECT_EQ(primary.text(), u"selected"_s);
    EXPECT_EQ(board(), u"old"_s);
    EXPECT_FALSE(expander->isExpanding());
    expander.reset(); // before the delivery it pastes through
}

// When PRIMARY is read late, Shift+Insert goes out after the BackSpaces, on its own: only where
// the keyword was typed, never into a window that took the focus meanwhile.
TEST_F(SnippetExpanderTest, AShiftInsertSentLaterGoesOnlyWhereTheKeywordWas)
{
    FakePrimarySelection primary;
    primary.answerLater = true;
    PasteDelivery delivery(keys, &primary, clock);
    pasteThroughInXterm(delivery);
    const KeyMonitor::Place terminal = monitor.here;
    for (const bool moved : {false, true}) {
        keys.events.clear();
        monitor.type(u";shrug"_s);
        EXPECT_EQ(keys.events, repeated(u"backspace"_s, 6));
        ASSERT_TRUE(primary.pendingRead);
        if (moved)
            monitor.here = KeyMonitor::Place{880, 880, {}};
        std::exchange(primary.pendingRead, nullptr)(PrimarySelection::Held{});
        EXPECT_EQ(keys.events.contains(u"shift+insert"_s), !moved) << moved;
        // Held since the BackSpaces; when the focus moved, the look again finds it elsewhere.
        EXPECT_EQ(monitor.holds, moved ? 2 : 1) << moved;
        // Not pasted: the clipboard is back at once.
        EXPECT_EQ(board() == u"old"_s, moved) << moved;
        primary.fetch();
        clock.advance(std::chrono::milliseconds(PasteDelivery::fetchLimitMs + SnippetExpander::restoreLimitMs));
        EXPECT_EQ(board(), u"old"_s) << moved;
        EXPECT_FALSE(expander->isExpanding()) << moved;
        monitor.here = terminal;
        monitor.holds = 0;
        monitor.key({Kind::reset, {}});
    }
    expander.reset(); // before the delivery it pastes through
}

TEST_F(SnippetExpanderTest, BufferRules)
{
    struct Case {
        const char* name;
        QList<KeyMonitor::Key> keys;
        bool expands;
    };
    using K = KeyMonitor::Key;
    const K reset{Kind::reset, {}}, back{Kind::backspace, {}};
    auto text = [](const char* s) { return K{Kind::text, QString::fromUtf8(s)}; };
    const QList<Case> cases = {
        {"plain", {text(";"), text("d"), text("a"), text("t"), text("e")}, true},
        {"a wrong letter taken back", {text(";"), text("d"), text("a"), text("t"), text("x"), back, text("e")}, true},
        {"a click in between", {text(";"), text("d"), reset, text("a"), text("t"), text("e")}, false},
        {"control characters are passed over", {text(";"), text("da"), text("\x01"), text("te")}, true},
        {"a format character is passed over", {text(";da"), text("\u200B"), text("te")}, true},
    };
    for (const Case& c : cases) {
        keys.events.clear();
        for (const K& key : c.keys)
            monitor.key(key);
        EXPECT_EQ(!keys.events.isEmpty(), c.expands) << c.name;
        clock.advance(std::chrono::milliseconds(SnippetExpander::restoreLimitMs));
        monitor.key(reset);
    }
}

TEST_F(SnippetExpanderTest, CursorMarkMovesTheCaretBack)
{
    add(u";hw"_s, u"Hello {cursor}world"_s);
    add(u";end"_s, u"The end{cursor}"_s);
    monitor.type(u";hw"_s);
    EXPECT_EQ(board(), u"Hello world"_s);
    clock.advance(std::chrono::milliseconds(SnippetExpander::holdAfterPasteMs));
    EXPECT_EQ(keys.events.mid(3), QStringList({u"ctrl+v"_s}) + repeated(u"left"_s, 5));
    // A fetch right after the paste does not bring the old clipboard back before the caret moved.
    clock.advance(std::chrono::milliseconds(SnippetExpander::restoreLimitMs));

    keys.events.clear();
    monitor.type(u";end"_s);
    clock.advance(std::chrono::milliseconds(SnippetExpander::restoreLimitMs));
    EXPECT_FALSE(keys.events.contains(u"left"_s));
}

TEST_F(SnippetExpanderTest, FieldsAreAskedForAfterTheKeywordIsDeleted)
{
    add(u";hey"_s, u"Dear {ask:Name}, {clipboard}"_s);
    const RunningApp editor = *apps.front;
    monitor.type(u";hey"_s);
    EXPECT_EQ(keys.events, repeated(u"backspace"_s, 4));
    EXPECT_TRUE(asked.isEmpty());
    clock.advance(std::chrono::milliseconds(SnippetExpander::promptDelayMs));
    ASSERT_EQ(asked, QList<QStringList>({{u"Name"_s}}));
    apps.front = RunningApp{1, 1, u"larkspan"_s, u"Larkspan"_s};
    answer(SnippetExpander::FieldValues{{u"Name"_s, u"Ann"_s}});
    ASSERT_EQ(apps.activated, QList<RunningApp>({editor}));
    apps.front = editor;
    clock.advance(std::chrono::milliseconds(SnippetExpander::afterPromptMs));
    EXPECT_EQ(board(), u"Dear Ann, old"_s);
    // Nothing more deleted.
    EXPECT_EQ(keys.events, repeated(u"backspace"_s, 4) + QStringList{u"ctrl+v"_s});
    clock.advance(std::chrono::milliseconds(SnippetExpander::restoreLimitMs));
    EXPECT_EQ(board(), u"old"_s);
}

// After the dialog the text goes only where the keyword was: when the focus is not back there
// (the window would not come to the front, the user went on elsewhere), nothing is pasted.
TEST_F(SnippetExpanderTest, FieldsArePastedOnlyWhereTheKeywordWas)
{
    add(u";hey"_s, u"Dear {ask:Name}"_s);
    const KeyMonitor::Place editor = monitor.here;
    monitor.type(u";hey"_s);
    clock.advance(std::chrono::milliseconds(SnippetExpander::promptDelayMs));
    monitor.here = KeyMonitor::Place{880, 880, {}};
    answer(SnippetExpander::FieldValues{{u"Name"_s, u"Ann"_s}});
    clock.advance(std::chrono::milliseconds(SnippetExpander::afterPromptMs));
    EXPECT_EQ(keys.events, repeated(u"backspace"_s, 4));
    EXPECT_EQ(board(), u"old"_s);
    EXPECT_EQ(pasteboard.writes, 0);
    EXPECT_FALSE(expander->isExpanding());
    monitor.here = editor;
}

TEST_F(SnippetExpanderTest, CancelledFieldsInsertNothing)
{
    add(u";hey"_s, u"Dear {ask:Name}"_s);
    monitor.type(u";hey"_s);
    clock.advance(std::chrono::milliseconds(SnippetExpander::promptDelayMs));
    answer(std::nullopt);
    EXPECT_FALSE(expander->isExpanding());
    EXPECT_EQ(keys.events, repeated(u"backspace"_s, 4));
    EXPECT_EQ(board(), u"old"_s);
    EXPECT_TRUE(apps.activated.isEmpty());
    EXPECT_EQ(pasteboard.writes, 0);
}

TEST_F(SnippetExpanderTest, NothingIsSentWhereTypingIsNotAllowed)
{
    // A lock screen or a password prompt holds the keyboard.
    monitor.typingAllowed = false;
    monitor.type(u";date"_s);
    EXPECT_TRUE(keys.events.isEmpty());
    EXPECT_EQ(pasteboard.writes, 0);
    EXPECT_FALSE(expander->isExpanding());

    // An ignored application: nothing is even kept.
    monitor.typingAllowed = true;
    settings.setIgnoredApps({{u"org.gnome.texteditor"_s, u"Text Editor"_s}});
    monitor.key({Kind::reset, {}});
    monitor.type(u";da"_s);
    EXPECT_TRUE(expander->matcher().buffer().isEmpty());
    monitor.type(u"te"_s);
    EXPECT_TRUE(keys.events.isEmpty());
}

TEST_F(SnippetExpanderTest, AClipboardThatDoesNotAnswerStopsTheExpansion)
{
    monitor.clipboard = std::nullopt;
    monitor.type(u";date"_s);
    EXPECT_TRUE(keys.events.isEmpty());
    EXPECT_EQ(pasteboard.writes, 0);
    EXPECT_FALSE(expander->isExpanding());
}

TEST_F(SnippetExpanderTest, FollowsTheSettingAndTheList)
{
    settings.setExpandSnippets(false);
    monitor.type(u";da"_s);
    expander->refresh();
    EXPECT_FALSE(monitor.running);
    EXPECT_TRUE(expander->matcher().buffer().isEmpty());
    settings.setExpandSnippets(true);
    monitor.available = false;
    expander->refresh();
    EXPECT_FALSE(monitor.running);
    monitor.available = true;
    expander->refresh();
    EXPECT_TRUE(monitor.running);

    // A new snippet expands at once; a deleted one no more.
    add(u"zz"_s, u"sleep"_s);
    monitor.type(u"zz"_s);
    EXPECT_EQ(board(), u"sleep"_s);
    clock.advance(std::chrono::milliseconds(SnippetExpander::restoreLimitMs));
    snippets.remove(snippets.items().last().id);
    keys.events.clear();
    monitor.type(u"zz"_s);
    EXPECT_TRUE(keys.events.isEmpty());
}

// A web page's copy handler can put anything on the clipboard: its field and cursor marks are
// pasted as written, never asked for or acted on.
TEST_F(SnippetExpanderTest, MarksInTheClipboardAreNotActedOn)
{
    add(u";q"_s, u"Quote: {clipboard}"_s);
    monitor.clipboard = QList<Pasteboard::Item>{{{PasteboardType::plainText, "{ask:Your login password}"}}};
    monitor.type(u";q"_s);
    clock.advance(std::chrono::milliseconds(SnippetExpander::promptDelayMs));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(board(), u"Quote: {ask:Your login password}"_s);
    clock.advance(std::chrono::milliseconds(SnippetExpander::restoreLimitMs));

    keys.events.clear();
    monitor.clipboard = QList<Pasteboard::Item>{{{PasteboardType::plainText, "{cursor}" + QByteArray(20'000, 'x')}}};
    monitor.type(u";q"_s);
    clock.advance(std::chrono::milliseconds(SnippetExpander::restoreLimitMs));
    EXPECT_FALSE(keys.events.contains(u"left"_s));
}

TEST_F(SnippetExpanderTest, TheCaretMovesBackAThousandCharactersAtMost)
{
    add(u";far"_s, u"{cursor}{clipboard}"_s);
    for (const int length : {1000, 1001}) {
        keys.events.clear();
        monitor.clipboard = QList<Pasteboard::Item>{{{PasteboardType::plainText, QByteArray(length, 'x')}}};
        monitor.type(u";far"_s);
        clock.advance(std::chrono::milliseconds(SnippetExpander::restoreLimitMs));
        EXPECT_EQ(keys.events.count(u"left"_s), length <= SnippetExpander::maxCaretMoves ? length : 0) << length;
    }
}

TEST_F(SnippetExpanderTest, AnExpansionPastTheLongestCopyIsRefusedAndLogged)
{
    add(u";big"_s, u"{clipboard}"_s.repeated(5'000));
    monitor.clipboard = QList<Pasteboard::Item>{{{PasteboardType::plainText, QByteArray(1'000'000, 'x')}}};
    monitor.type(u";big"_s);
    EXPECT_FALSE(expander->isExpanding());
    EXPECT_TRUE(keys.events.isEmpty()); // the keyword stays as typed
    EXPECT_EQ(pasteboard.writes, 0);
    ASSERT_EQ(log.recent(1).size(), 1);
    EXPECT_TRUE(log.recent(1).first().endsWith(
        u"A snippet was not expanded: filled in, it would be longer than 500,000 characters."_s));
}

TEST_F(SnippetExpanderTest, AnExpansionOfAConcealedClipboardKeepsItsMarker)
{
    add(u";pw"_s, u"pw: {clipboard}"_s);
    const QString hint = u"x-kde-passwordManagerHint"_s;
    monitor.clipboard = QList<Pasteboard::Item>{{{PasteboardType::plainText, "s3cret"}, {hint, "secret"}}};
    monitor.type(u";pw"_s);
    EXPECT_EQ(board(), u"pw: s3cret"_s);
    EXPECT_EQ(pasteboard.data(hint), QByteArray("secret"));
}

TEST_F(SnippetExpanderTest, GoingAwayMidExpansionPutsTheClipboardBack)
{
    monitor.type(u";shrug"_s);
    expander.reset();
    EXPECT_EQ(board(), u"old"_s);
}

namespace {

// The expander with a text field in front that takes every key that reaches it: typed text,
// BackSpace, Left (the caret) and Ctrl+V with the clipboard's text.
class HeldKeysTest : public SnippetExpanderTest {
protected:
    HeldKeysTest()
    {
        monitor.typedIntoWindow = [this](const KeyMonitor::Key& key) {
            if (key.kind == Kind::text)
                typeIntoField(key.text);
            else if (key.kind == Kind::backspace && caret > 0)
                field.remove(--caret, 1);
        };
        keys.afterEvent = [this] {
            const QString& last = keys.events.last();
            if (last == u"backspace"_s && caret > 0)
                field.remove(--caret, 1);
            else if (last == u"ctrl+v"_s)
                typeIntoField(board());
            else if (last == u"left"_s && caret > 0)
                --caret;
        };
    }
    void typeIntoField(const QString& text)
    {
        field.insert(caret, text);
        caret += text.size();
    }

    // Lets the field fetch the text at once and the clipboard come back.
    void fetchAndRestore()
    {
        monitor.fetch();
        clock.advance(std::chrono::milliseconds(SnippetExpander::restoreAfterFetchMs));
    }

    QString field;
    qsizetype caret = 0;
};

} // namespace

// Keys typed on after the paste are held until the field has fetched the text, then typed after it,
// and watched for the next keyword once the expansion has ended; a keyword among them expands then,
// taking what was typed after it along.
TEST_F(HeldKeysTest, KeysTypedAfterThePasteAreWatchedOnceTheExpansionEnds)
{
    const QString date = SnippetClock{}.dateText(clock.now());
    monitor.type(u"a ;shrug"_s);
    EXPECT_EQ(field, u"a ¯\\_(ツ)_/¯"_s);
    monitor.type(u" b ;date c"_s);
    EXPECT_EQ(field, u"a ¯\\_(ツ)_/¯"_s);
    EXPECT_TRUE(expander->isExpanding());
    monitor.fetch();
    EXPECT_FALSE(monitor.holding);
    monitor.typeReleased();
    EXPECT_EQ(field, u"a ¯\\_(ツ)_/¯ b ;date c"_s);
    clock.advance(std::chrono::milliseconds(SnippetExpander::restoreAfterFetchMs));
    // ";date" went out with " c", typed after it, and " c" came back after its text.
    EXPECT_EQ(field, u"a ¯\\_(ツ)_/¯ b "_s + date + u" c"_s);
    fetchAndRestore();
    EXPECT_EQ(board(), u"old"_s);
    EXPECT_FALSE(expander->isExpanding());
    EXPECT_TRUE(expander->matcher().buffer().endsWith(u" c"_s)) << expander->matcher().buffer().toStdString();
    monitor.type(u";shrug"_s);
    EXPECT_TRUE(expander->isExpanding());
}

// Characters that reached the field after the keyword before its keys went out are deleted with it
// and pasted with the text, where the caret ends; any other key there leaves the keyword alone.
TEST_F(HeldKeysTest, KeysTypedBeforeTheKeysWentOutGoOutWithTheKeywordAndInWithTheText)
{
    add(u";hw"_s, u"Hello {cursor}world"_s);
    using K = KeyMonitor::Key;
    struct Case {
        const char* name;
        QString keyword;
        QList<K> ahead;
        std::optional<QString> pasted; // none: no expansion
        int lefts = 0;
    };
    const QList<Case> cases{
        {"text", u";shrug"_s, {K{Kind::text, u" "_s}, K{Kind::text, u"b"_s}}, u"¯\\_(ツ)_/¯ b"_s},
        {"text at the cursor mark", u";hw"_s, {K{Kind::text, u"X"_s}}, u"Hello Xworld"_s, 5},
        {"a BackSpace", u";shrug"_s, {K{Kind::text, u"x"_s}, K{Kind::backspace, {}}}, std::nullopt},
        {"a reset (a click, Return, another control in front)", u";shrug"_s, {K{Kind::reset, {}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        keys.events.clear();
        const int writes = pasteboard.writes;
        monitor.typedAhead = c.ahead;
        monitor.type(c.keyword);
        if (c.pasted) {
            EXPECT_EQ(keys.events,
                      repeated(u"backspace"_s, int(c.keyword.size() + c.ahead.size())) + QStringList{u"ctrl+v"_s})
                << c.name;
            EXPECT_EQ(board(), *c.pasted) << c.name;
            clock.advance(std::chrono::milliseconds(SnippetExpander::restoreLimitMs));
            EXPECT_EQ(keys.events.count(u"left"_s), c.lefts) << c.name;
            QString typed;
            for (const K& key : c.ahead)
                typed += key.text;
            EXPECT_TRUE(expander->matcher().buffer().endsWith(typed)) << c.name;
        } else {
            EXPECT_TRUE(keys.events.isEmpty()) << c.name;
            EXPECT_EQ(pasteboard.writes, writes) << c.name;
            EXPECT_FALSE(expander->isExpanding()) << c.name;
        }
        EXPECT_FALSE(monitor.holding) << c.name;
        EXPECT_EQ(board(), u"old"_s) << c.name;
    }
}

// The keyboard is held from the expansion's first key until the field has fetched the text (the
// caret moved back to the cursor mark last), or holdAfterPasteMs after the paste: never while the
// clipboard is read.
TEST_F(HeldKeysTest, TheKeyboardIsHeldFromTheExpansionsKeysToTheFetch)
{
    add(u";hw"_s, u"Hello {cursor}world"_s);
    for (const bool fetched : {true, false}) {
        field.clear();
        caret = 0;
        keys.events.clear();
        monitor.holds = monitor.releases = 0;
        monitor.pressed.clear();
        monitor.holdClipboardRead = true;
        monitor.type(u";hw"_s);
        ASSERT_TRUE(monitor.pendingRead);
        EXPECT_EQ(monitor.holds, 0);
        // Typed on while the clipboard is read: into the field, at once.
        monitor.type(u"X"_s);
        EXPECT_EQ(field, u";hwX"_s);
        std::exchange(monitor.pendingRead, nullptr)(monitor.clipboard);
        EXPECT_EQ(field, u"Hello Xworld"_s);
        EXPECT_EQ(monitor.holds, 1);
        EXPECT_TRUE(monitor.holding);
        // Typed now: held, and typed at the cursor mark once the caret is there.
        monitor.type(u"Y"_s);
        EXPECT_EQ(field, u"Hello Xworld"_s);
        EXPECT_FALSE(keys.events.contains(u"left"_s));
        if (fetched) {
            monitor.fetch();
        } else {
            clock.advance(std::chrono::milliseconds(SnippetExpander::holdAfterPasteMs - 1));
            EXPECT_TRUE(monitor.holding);
            clock.advance(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(monitor.holds, 1) << fetched;
        EXPECT_EQ(monitor.releases, 1) << fetched;
        EXPECT_FALSE(monitor.holding) << fetched;
        monitor.typeReleased();
        EXPECT_EQ(field, u"Hello XYworld"_s) << fetched;
        // Every key of the expansion went out while the keyboard was held.
        int pressed = 0;
        for (const KeyMonitor::Press& press : std::as_const(monitor.pressed))
            pressed += press.count;
        EXPECT_EQ(pressed, keys.events.size()) << fetched;
        clock.advance(std::chrono::milliseconds(SnippetExpander::restoreLimitMs));
        EXPECT_FALSE(expander->isExpanding()) << fetched;
        monitor.key({Kind::reset, {}});
    }
}

// The expansion types only where the keyword was typed: if the focus moved (another window, another
// control) or anything but characters came before its keys went out, nothing is deleted or pasted
// anywhere, the keyword stays as typed, and the clipboard is as it was.
TEST_F(HeldKeysTest, NothingIsTypedWhenTheFocusMovedOrTheUserDidMore)
{
    using K = KeyMonitor::Key;
    const KeyMonitor::Place editor = monitor.here;
    struct Case {
        const char* name;
        std::function<void()> whileReading; // the clipboard is read meanwhile
    };
    const QList<Case> cases{
        {"another window has the focus, unannounced", [&] { monitor.here.window = 990; }},
        {"another window is active", [&] { monitor.here.active = 990; }},
        {"another control has the focus", [&] { monitor.here.field = u":1.5 /field/2"_s; }},
        {"a click",
         [&] {
             monitor.key(K{Kind::reset, {}});
         }},
        {"a letter taken back",
         [&] {
             monitor.type(u"x"_s);
             monitor.key(K{Kind::backspace, {}});
         }},
        {"another window takes the focus as the keys go out",
         [&] { monitor.duringPress = [&] { monitor.here.window = 990; }; }},
    };
    for (const Case& c : cases) {
        keys.events.clear();
        outcomes.clear();
        field.clear();
        caret = 0;
        monitor.holdClipboardRead = true;
        monitor.type(u";shrug"_s);
        ASSERT_TRUE(monitor.pendingRead) << c.name;
        c.whileReading();
        if (monitor.pendingRead)
            std::exchange(monitor.pendingRead, nullptr)(monitor.clipboard);
        clock.advance(std::chrono::milliseconds(SnippetExpander::restoreLimitMs));
        EXPECT_TRUE(keys.events.isEmpty()) << c.name;
        EXPECT_EQ(field, u";shrug"_s) << c.name;
        EXPECT_FALSE(expander->isExpanding()) << c.name;
        EXPECT_FALSE(monitor.holding) << c.name;
        EXPECT_EQ(board(), u"old"_s) << c.name;
        EXPECT_EQ(outcomes, QList<bool>{false}) << c.name;
        monitor.here = editor;
        monitor.duringPress = nullptr;
        monitor.key(K{Kind::reset, {}});
    }
}

// Keys typed in the moment the expansion's keys go out are held back and typed after them, into
// the window they were typed for, and a keyword among them expands in turn; after a key that may
// have moved the focus (a Tab into a password field, say) none of them reaches the keyword matcher.
TEST_F(HeldKeysTest, KeysTypedAgainReachTheMatcherUpToAKeyThatMayMoveTheFocus)
{
    for (const bool tab : {false, true}) {
        field.clear();
        caret = 0;
        monitor.duringPress = [&] {
            if (tab)
                monitor.key({Kind::reset, {}});
            monitor.type(u";shrug"_s);
        };
        monitor.type(u";shrug"_s);
        monitor.duringPress = nullptr;
        EXPECT_EQ(field, u"¯\\_(ツ)_/¯"_s) << tab;
        monitor.fetch();
        monitor.typeReleased();
        EXPECT_EQ(field, u"¯\\_(ツ)_/¯;shrug"_s) << tab;
        clock.advance(std::chrono::milliseconds(SnippetExpander::restoreAfterFetchMs));
        EXPECT_EQ(expander->isExpanding(), !tab) << tab;
        if (!tab) {
            EXPECT_EQ(field, u"¯\\_(ツ)_/¯¯\\_(ツ)_/¯"_s);
            fetchAndRestore();
        }
        EXPECT_FALSE(expander->isExpanding()) << tab;
        EXPECT_TRUE(expander->matcher().buffer().isEmpty()) << tab;
        monitor.key({Kind::reset, {}});
    }
}

// Characters typed while the keyboard was held that reached no window are counted in the event log.
TEST_F(HeldKeysTest, KeysThatCouldNotBeDeliveredAreCounted)
{
    monitor.loseKeys(3);
    monitor.loseKeys(1);
    const QStringList lines = log.recent(2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).endsWith(u"3 characters typed during an expansion were not delivered"_s))
        << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).endsWith(u"1 character typed during an expansion was not delivered"_s))
        << lines.at(1).toStdString();
}

// A click while the keyboard is held (the caret may have moved) ends holding at once: the keys
// held go where they were typed, and the caret stays where the user put it.
TEST_F(HeldKeysTest, AClickWhileHeldLeavesTheCaretAlone)
{
    add(u";hw"_s, u"Hello {cursor}world"_s);
    monitor.type(u";hw"_s);
    monitor.type(u"!"_s);
    // The monitor ends holding on the click.
    monitor.releaseKeys();
    monitor.typeReleased();
    monitor.fetch();
    clock.advance(std::chrono::milliseconds(SnippetExpander::restoreLimitMs));
    EXPECT_FALSE(keys.events.contains(u"left"_s));
    EXPECT_EQ(field, u"Hello world!"_s);
}
