// The Snippets tab and the field prompt drawn by the QML module (offscreen), each saved as a
// picture in the build folder for a look.
#include "ui/SnippetFieldPrompt.h"

#include "common/TestEnv.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "snippets/SnippetEditor.h"
#include "snippets/SnippetStore.h"
#include "snippets/SnippetsTab.h"
#include "store/ClipItem.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <optional>

using namespace larkspan;
using namespace larkspan::test;
using namespace Qt::StringLiterals;

namespace {

// Items are found through the item tree: a Repeater's items are not QObject children of the window.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out)
{
    // The item is listed before its children, so results come in tree order. isVisible() is also
    // false for an item inside a hidden parent, so a hidden page hides all it holds from the
    // tests.
    if (item->objectName() == name && item->isVisible())
        out << item;
    for (QQuickItem* child : item->childItems())
        collect(child, name, out);
}

// The list is a snapshot: items may be replaced or hidden as the tab changes, so tests look them
// up again after each step. It is empty when nothing matches, and value(0) then gives a null
// pointer.
QList<QQuickItem*> visibleItems(QQuickWindow* window, const QString& name)
{
    QList<QQuickItem*> out;
    collect(window->contentItem(), name, out);
    return out;
}

// The window is declared last and so destroyed first, while the tab it shows and the engine it
// runs in still exist. Here the store keeps its starter snippets, and a test that needs exact
// contents removes them itself.
class SnippetsTabViewTest : public ::testing::Test {
protected:
    // The clipboard is answered as having no text, and choosing always returns false, meaning that
    // the core only copied. That is what makes a row show "Copied".
    SnippetsTabViewTest()
        : defaults(home.configHome() + u"/Larkspan/Larkspan.ini"_s), settings(defaults, {}),
          store(home.dataHome() + u"/Larkspan"_s, nullptr),
          tab(
              store, settings, [](auto done) { done(std::nullopt); }, [](const ClipItem&) { return false; })
    { }

    // The tab in a window of its own, as the popover will host it.
    QQuickWindow* show(int width = 460, int height = 420)
    {
        // The host stands where the popover's file will: beside the module's own files.
        QQmlComponent component(&windows.engine());
        // `state` is a required property, so it has to be given when the window is created and
        // cannot be set afterwards. The tab fills the window but for a margin of 12, so a window
        // 356 wide leaves it 332.
        component.setData(R"(
            import QtQuick
            import Larkspan
            Window {
                id: window
                required property SnippetsTabState state
                color: palette.window
                SnippetsTab { anchors.fill: parent; anchors.margins: 12; tab: window.state }
            })",
                          QUrl(u"qrc:/Larkspan/TabHostForTest.qml"_s));
        // A mistake in the QML or in a type it uses ends up here. The error text goes into the
        // failure, and callers stop on the null result.
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        QObject* object = component.createWithInitialProperties({{u"state"_s, QVariant::fromValue(&tab)}});
        // The fixture takes ownership, so the window outlives the component, which is local to
        // this method.
        window.reset(qobject_cast<QQuickWindow*>(object));
        if (!window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        window->resize(width, height);
        window->show();
        // An exposed window is one that can be drawn, which the pictures need. The pause after it
        // lets the layout come to rest before positions and items are read.
        EXPECT_TRUE(waitUntil([&] { return window->isExposed(); }));
        settle();
        return window.get();
    }

    // Waits on a condition that is never true, so the full time passes. This is for changes with
    // no single state to wait for, such as bindings, layout and a page switch; where there is a
    // state, waitUntil() with a real condition is the better choice.
    void settle()
    {
        waitUntil([] { return false; }, 150);
    }

    // The name needs its extension, since that decides the picture format. Pictures are not
    // compared with anything, so a change in looks alone fails no test.
    void save(const char* name) { window->grabWindow().save(QStringLiteral(LARKSPAN_BINARY_DIR "/") + name); }

    ScopedHome home;
    DefaultsStore defaults;
    AppSettings settings;
    SnippetStore store;
    SnippetsTab tab;
    WindowManager windows;
    std::unique_ptr<QQuickWindow> window;
};

} // namespace

TEST_F(SnippetsTabViewTest, ListWithFoldersRowsAndStatus)
{
    store.upsert(Snippet{QUuid::createUuid(), u";sig"_s, u"Best regards,\nAnn"_s, u"Mail"_s});
    // The text holds markup and is too long for its row, so the picture shows how the row treats
    // both.
    store.upsert(
        Snippet{QUuid::createUuid(), u";addr"_s,
                u"<b>1 Main St</b>, Springfield, a long address that wraps onto a second line and then is cut"_s,
                std::nullopt});
    ASSERT_TRUE(show());
    // The starters have no folder, so they share the first group with ";addr".
    EXPECT_EQ(visibleItems(window.get(), u"folderHeader"_s).size(), 2); // No folder, Mail
    EXPECT_EQ(visibleItems(window.get(), u"snippetRow"_s).size(), 4);   // the starters and the two above
    const QList<QQuickItem*> status = visibleItems(window.get(), u"status"_s);
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0]->property("text").toString(), u"Type a keyword anywhere to expand it"_s);
    save("snippets-tab.png");

    // Chosen with the core only copying: the row shows "Copied".
    tab.choose(1);
    // Row 0 is the "No folder" header, so row 1 is the first snippet. The pause is well inside the
    // 1.2 s for which the label stays.
    settle();
    EXPECT_EQ(visibleItems(window.get(), u"copied"_s).size(), 1);
    save("snippets-tab-copied.png");
}

TEST_F(SnippetsTabViewTest, EmptyStateAndEditor)
{
    for (const Snippet& s : store.items())
        store.remove(s.id);
    ASSERT_TRUE(show());
    EXPECT_EQ(visibleItems(window.get(), u"emptyTitle"_s).size(), 1);
    save("snippets-tab-empty.png");

    tab.newSnippet();
    settle();
    // The editor takes the place of the list: the list page is hidden, not just covered.
    EXPECT_EQ(visibleItems(window.get(), u"listPage"_s).size(), 0);
    const QList<QQuickItem*> problem = visibleItems(window.get(), u"problem"_s);
    ASSERT_EQ(problem.size(), 1);
    // A new snippet starts with ";" alone, one character, so the form opens with a problem shown
    // and Save disabled.
    EXPECT_EQ(problem[0]->property("text").toString(), u"Keyword needs at least 2 characters."_s);
    EXPECT_FALSE(visibleItems(window.get(), u"save"_s).value(0)->isEnabled());
    save("snippets-editor.png");
    tab.editor()->setKeyword(u";hi"_s);
    tab.editor()->setText(u"Hello {cursor}"_s);
    settle();
    EXPECT_TRUE(visibleItems(window.get(), u"save"_s).value(0)->isEnabled());
    // The lookup returns visible items only, so the label has to stay visible with empty text for
    // this to find it.
    EXPECT_EQ(visibleItems(window.get(), u"problem"_s).value(0)->property("text").toString(), QString());
}

// The form takes the keys as it opens, new or opened for editing: typed letters go on after the
// keyword's start without a click or a Tab first.
TEST_F(SnippetsTabViewTest, TheKeywordTakesTheKeysAsTheFormOpens)
{
    // With a single snippet left, the first row found below is sure to be ";addr".
    for (const Snippet& s : store.items())
        store.remove(s.id);
    store.upsert(Snippet{QUuid::createUuid(), u";addr"_s, u"1 Main St"_s, std::nullopt});
    ASSERT_TRUE(show());
    // Keyboard focus belongs to the active window, so without this the focus check and the typed
    // keys would say nothing about the form.
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    // Both ways in use the same window one after the other, so the second pass also shows that the
    // form takes the focus when it opens again.
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "New snippet" : "Edit");
        if (fresh) {
            tab.newSnippet();
        } else {
            QQuickItem* row = visibleItems(window.get(), u"snippetRow"_s).value(0);
            ASSERT_NE(row, nullptr);
            // Opens the editor by the row's accessible action, so no mouse click can have moved
            // the focus.
            QAccessible::queryAccessibleInterface(row)->actionInterface()->doAction(u"Edit"_s);
        }
        settle();
        ASSERT_TRUE(tab.editing());
        QQuickItem* keyword = visibleItems(window.get(), u"keywordField"_s).value(0);
        ASSERT_NE(keyword, nullptr);
        EXPECT_TRUE(keyword->hasActiveFocus());
        const QString before = tab.editor()->keyword();
        QTest::keyClick(window.get(), Qt::Key_Z, Qt::NoModifier);
        QTest::keyClick(window.get(), Qt::Key_Q, Qt::NoModifier);
        // The letters must go after what is there: ";" becomes ";zq" and ";addr" becomes
        // ";addrzq". Had the form selected the keyword on opening, typing would have replaced it.
        EXPECT_EQ(tab.editor()->keyword(), before + u"zq"_s);
        // Leaves the form without saving, so the next pass starts from the list with the store
        // unchanged.
        tab.editor()->cancel();
        settle();
    }
}

// As the user types, the problem under the form comes and goes and changes; the buttons stay
// where they are (the pointer may be on its way to Save), at the popover's width.
TEST_F(SnippetsTabViewTest, EditorButtonsStayInPlaceWhateverTheProblemSays)
{
    store.upsert(Snippet{QUuid::createUuid(), u";taken"_s, u"x"_s, std::nullopt});
    ASSERT_TRUE(show(356, 520));
    tab.newSnippet();
    settle();
    struct Step {
        const char16_t* keyword;
        const char16_t* text;
        const char16_t* problem;
    };
    // Neighbouring steps differ in their problem, so each one makes the label change, appear or
    // go. ";s" has its two characters, which moves the complaint on to the missing text; ";taken"
    // clashes with the snippet stored above, and ";sig" is free again.
    const Step steps[] = {
        {u";", u"", u"Keyword needs at least 2 characters."},
        {u";s", u"", u"Add the text to insert."},
        {u";s", u"Best wishes", u""},
        {u";s s", u"Best wishes", u"Keyword can't contain spaces."},
        {u";taken", u"Best wishes", u"Another snippet already uses that keyword."},
        {u";sig", u"Best wishes", u""},
    };
    // Unset until the first step has measured the buttons. Every step, the first included, is then
    // compared with those places.
    std::optional<QPointF> saveAt;
    std::optional<QPointF> cancelAt;
    for (const Step& step : steps) {
        SCOPED_TRACE(QString::fromUtf16(step.keyword).toStdString());
        tab.editor()->setKeyword(QString::fromUtf16(step.keyword));
        tab.editor()->setText(QString::fromUtf16(step.text));
        settle();
        // The problem's label, shown or not.
        auto* problem = window->findChild<QQuickItem*>(u"problem"_s);
        QQuickItem* saveButton = visibleItems(window.get(), u"save"_s).value(0);
        QQuickItem* cancel = visibleItems(window.get(), u"cancel"_s).value(0);
        ASSERT_TRUE(problem && saveButton && cancel);
        EXPECT_EQ(problem->property("text").toString(), QString::fromUtf16(step.problem));
        EXPECT_EQ(saveButton->isEnabled(), QString::fromUtf16(step.problem).isEmpty());
        // Mapped to the scene and not read as x and y, because a shift of any parent would leave
        // the button's own position within that parent the same.
        const QPointF savePlace = saveButton->mapToScene(QPointF(0, 0));
        const QPointF cancelPlace = cancel->mapToScene(QPointF(0, 0));
        if (!saveAt) {
            saveAt = savePlace;
            cancelAt = cancelPlace;
            save("snippets-editor-problem.png");
        }
        EXPECT_EQ(savePlace, *saveAt);
        EXPECT_EQ(cancelPlace, *cancelAt);
        // The whole problem shows inside the room kept for it.
        EXPECT_FALSE(problem->property("truncated").toBool());
    }
}

TEST_F(SnippetsTabViewTest, FieldPromptAnswersOnce)
{
    // The prompt opens its dialog through the fixture's window manager, which is how the test gets
    // hold of it.
    SnippetFieldPrompt prompt(windows);
    std::optional<SnippetFieldRequest::Values> answer;
    int answers = 0;
    prompt.ask({u"Name"_s, u"City"_s}, [&](std::optional<SnippetFieldRequest::Values> values) {
        answer = std::move(values);
        ++answers;
    });
    // The dialog is listed as soon as ask() returns, though it still has to be exposed before it
    // can be drawn or hold the focus.
    ASSERT_EQ(windows.windows().size(), 1);
    QQuickWindow* dialog = windows.windows().first();
    ASSERT_TRUE(waitUntil([&] { return dialog->isExposed(); }));
    settle();
    // Fields are named by their place in the list given to ask(): field0 is "Name", field1 is
    // "City".
    QQuickItem* first = visibleItems(dialog, u"field0"_s).value(0);
    QQuickItem* second = visibleItems(dialog, u"field1"_s).value(0);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->hasActiveFocus());
    first->setProperty("text", u"Ann"_s);
    settle();
    dialog->grabWindow().save(QStringLiteral(LARKSPAN_BINARY_DIR "/snippet-field-prompt.png"));
    auto* request = dialog->findChild<SnippetFieldRequest*>();
    ASSERT_NE(request, nullptr);
    // Calls the dialog's `insert` function by name. The call runs at once on this thread, so the
    // answer is in before the next line.
    QMetaObject::invokeMethod(dialog, "insert");
    EXPECT_EQ(answers, 1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value(u"Name"_s), u"Ann"_s);
    // This field was never filled in, and it reads as an empty string without holding up the
    // insert.
    EXPECT_EQ(answer->value(u"City"_s), QString());
    // Closing takes place after the answer, so this has to wait.
    EXPECT_TRUE(waitUntil([&] { return windows.windows().isEmpty(); }));
}

namespace larkspan::test {
namespace {
// Whether `target` is reachable from `from` by going down the accessible tree.
bool reaches(QAccessibleInterface* from, QAccessibleInterface* target, int depth = 0)
{
    // A child may be missing, which counts as not found. The depth limit ends the walk even if the
    // tree should lead back into itself.
    if (!from || depth > 40)
        return false;
    // Compares the objects behind the interfaces and not the interface pointers, since the object
    // is what identifies an item.
    if (from->object() == target->object())
        return true;
    for (int i = 0; i < from->childCount(); ++i)
        if (reaches(from->child(i), target, depth + 1))
            return true;
    return false;
}
} // namespace
} // namespace larkspan::test

// A snippet row offers "Edit" and "Delete" beside pressing it, and its buttons under it; performing
// the actions opens the editor and deletes the snippet, as the row's buttons do.
TEST_F(SnippetsTabViewTest, SnippetRowsOfferEditAndDeleteToAssistiveTechnologies)
{
    for (const Snippet& s : store.items())
        store.remove(s.id);
    const Snippet sig{QUuid::createUuid(), u";sig"_s, u"Best regards,\nAnn"_s, std::nullopt};
    store.upsert(sig);
    store.upsert(Snippet{QUuid::createUuid(), u";addr"_s, u"1 Main St"_s, std::nullopt});
    ASSERT_TRUE(show());
    const QList<QQuickItem*> rows = visibleItems(window.get(), u"snippetRow"_s);
    ASSERT_EQ(rows.size(), 2);
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(rows[0]);
    ASSERT_NE(row, nullptr);
    // The line break in the text is read as a space: "Best regards,\nAnn" becomes "Best regards,
    // Ann".
    EXPECT_EQ(row->text(QAccessible::Name), u"Snippet ;sig, Best regards, Ann"_s);
    EXPECT_EQ(row->text(QAccessible::Description), u"Press to paste"_s);
    EXPECT_EQ(row->role(), QAccessible::Button);
    // The row's buttons are reached by Tab, so a screen reader finds them under the row.
    QStringList parts;
    for (int i = 0; i < row->childCount(); ++i)
        parts << row->child(i)->text(QAccessible::Name);
    EXPECT_EQ(parts, (QStringList{u"Edit snippet ;sig"_s, u"Delete snippet ;sig"_s}));
    ASSERT_NE(row->actionInterface(), nullptr);
    // The order counts as well: pressing comes first, as the main action, and the two extra ones
    // follow it.
    EXPECT_EQ(row->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), u"Edit"_s, u"Delete"_s}));
    // Asking for a row's interface directly works even if nothing leads to it. A screen reader
    // starts from the window, so the row has to be found from there too.
    EXPECT_TRUE(reaches(QAccessible::queryAccessibleInterface(window.get()), row)) << "in the window's tree";

    row->actionInterface()->doAction(u"Edit"_s);
    settle();
    ASSERT_TRUE(tab.editing());
    EXPECT_EQ(tab.editor()->keyword(), u";sig"_s);
    tab.editor()->cancel();
    settle();

    // Looked up afresh, because the list was hidden while the editor was open and the rows found
    // earlier may not be the ones on show. Index 1 is ";addr", stored second.
    QAccessibleInterface* second =
        QAccessible::queryAccessibleInterface(visibleItems(window.get(), u"snippetRow"_s)[1]);
    ASSERT_NE(second, nullptr);
    second->actionInterface()->doAction(u"Delete"_s);
    settle();
    // The snippet is gone after the pause with no question asked in between, and the one that was
    // opened and cancelled before is still there.
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.items().first().keyword, u";sig"_s);
}
