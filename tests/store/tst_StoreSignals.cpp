#include "StoreFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// Writes down the store's row signals as "inserted 0 1", "moved 2 0", …, and checks that every
// announcement comes before its change, with the history still as it was.
class SignalLog {
public:
    explicit SignalLog(ClipboardStore& store) : m_store(store)
    {
        connect(&ClipboardStore::aboutToInsert, &ClipboardStore::inserted, "inserted", [](int, int n) { return n; });
        connect(&ClipboardStore::aboutToRemove, &ClipboardStore::removed, "removed", [](int, int n) { return -n; });
        connect(&ClipboardStore::aboutToMove, &ClipboardStore::moved, "moved", [](int, int) { return 0; });
        QObject::connect(&store, &ClipboardStore::changed, &m_context, [this](int row) {
            EXPECT_TRUE(m_pending.isEmpty());
            EXPECT_LT(row, m_store.count());
            events << QStringLiteral("changed %1").arg(row);
        });
        QObject::connect(&store, &ClipboardStore::aboutToReset, &m_context,
                         [this] { m_pending << QStringLiteral("reset"); });
        QObject::connect(&store, &ClipboardStore::wasReset, &m_context, [this] {
            EXPECT_EQ(m_pending.value(0), QStringLiteral("reset"));
            m_pending.clear();
            events << QStringLiteral("reset");
        });
        QObject::connect(&store, &ClipboardStore::itemsChanged, &m_context,
                         [this] { events << QStringLiteral("itemsChanged"); });
    }

    QStringList events;

private:
    template <typename Before, typename After, typename Delta>
    void connect(Before before, After after, const char* name, Delta delta)
    {
        const QString word = QLatin1String(name);
        QObject::connect(&m_store, before, &m_context, [this, word](int a, int b) {
            EXPECT_TRUE(m_pending.isEmpty());
            m_pending << QStringLiteral("%1 %2 %3").arg(word).arg(a).arg(b);
            m_countBefore = m_store.count();
        });
        QObject::connect(&m_store, after, &m_context, [this, word, delta](int a, int b) {
            const QString event = QStringLiteral("%1 %2 %3").arg(word).arg(a).arg(b);
            EXPECT_EQ(m_pending, QStringList{event}) << "announced before the change";
            m_pending.clear();
            EXPECT_EQ(m_store.count(), m_countBefore + delta(a, b));
            events << event;
        });
    }

    ClipboardStore& m_store;
    QObject m_context;
    QStringList m_pending;
    int m_countBefore = 0;
};

} // namespace

using StoreSignalsTest = StoreTest;

// Each case starts from "a", "b", "c" (newest first, copied 10, 20 and 30 s ago).
TEST_F(StoreSignalsTest, RowSignalsNameTheRowsThatChanged)
{
    struct Case {
        const char* name;
        std::function<void()> act;
        QStringList texts;
        QStringList events;
    };
    const auto entryAt = [this](int row) { return store->at(row); };
    const QList<Case> cases{
        {"insert between", [&] { insertText("n", 15); }, {"a", "n", "b", "c"}, {"inserted 1 1", "itemsChanged"}},
        {"insert at the top", [&] { insertText("n"); }, {"n", "a", "b", "c"}, {"inserted 0 1", "itemsChanged"}},
        {"merge with an equal entry",
         [&] { insertText("c"); },
         {"c", "a", "b"},
         {"removed 2 1", "inserted 0 1", "itemsChanged"}},
        {"copy moves to the top",
         [&] { store->copy(entryAt(2)); },
         {"c", "a", "b"},
         {"moved 2 0", "changed 0", "itemsChanged"}},
        {"pin moves to the top",
         [&] { store->togglePin(entryAt(1)); },
         {"b", "a", "c"},
         {"moved 1 0", "changed 0", "itemsChanged"}},
        {"unpin moves back by date",
         [&] {
             store->togglePin(entryAt(2));
             store->togglePin(entryAt(0));
         },
         {"a", "b", "c"},
         {"moved 2 0", "changed 0", "itemsChanged", "moved 0 2", "changed 2", "itemsChanged"}},
        {"note changes in place",
         [&] { store->setNote(entryAt(1), QStringLiteral("n")); },
         {"a", "b", "c"},
         {"changed 1", "itemsChanged"}},
        {"delete", [&] { store->deleteItem(entryAt(1)); }, {"a", "c"}, {"removed 1 1", "itemsChanged"}},
        {"undo puts it back at its row",
         [&] {
             store->deleteItem(entryAt(1));
             store->undo();
         },
         {"a", "b", "c"},
         {"removed 1 1", "itemsChanged", "inserted 1 1", "itemsChanged"}},
        {"expiry",
         [&] {
             store->setDeleteTimer(entryAt(1), 5, clock.now());
             clock.advanceSeconds(6);
             store->purgeExpired();
         },
         {"a", "c"},
         {"changed 1", "itemsChanged", "removed 1 1", "itemsChanged"}},
        {"clear keeps the pinned rows",
         [&] {
             store->togglePin(entryAt(1));
             store->clear();
         },
         {"b"},
         {"moved 1 0", "changed 0", "itemsChanged", "removed 1 2", "itemsChanged"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(historyPath());
        makeStore();
        insertText("c", 30);
        insertText("b", 20);
        insertText("a", 10);
        SignalLog log(*store);
        c.act();
        EXPECT_EQ(texts(), c.texts);
        EXPECT_EQ(log.events, c.events);
        for (int row = 0; row < store->count(); ++row)
            EXPECT_EQ(store->row(store->at(row).id), row);
    }
}

TEST_F(StoreSignalsTest, LookupById)
{
    makeStore();
    insertText("b", 20);
    insertText("a", 10);
    const ClipItem b = store->at(1);
    EXPECT_EQ(store->row(b.id), 1);
    ASSERT_TRUE(store->item(b.id));
    EXPECT_EQ(store->item(b.id)->text, QStringLiteral("b"));
    const QUuid stranger = QUuid::createUuid();
    EXPECT_EQ(store->row(stranger), -1);
    EXPECT_FALSE(store->item(stranger));
    store->deleteItem(b);
    EXPECT_FALSE(store->item(b.id));
}

// The history is a sequence in the file's order: loading does not sort it, and saving writes it
// back in the same order; the first new copy arranges it, announced as a reset.
TEST_F(StoreSignalsTest, UnsortedFileKeepsItsOrderThroughLoadAndSave)
{
    const auto entry = [](const char* id, const char* text, double date, bool pinned) {
        QJsonObject object{{"id", QLatin1String(id)}, {"text", QLatin1String(text)}, {"date", date}};
        if (pinned)
            object.insert(QStringLiteral("pinned"), true);
        return object;
    };
    const QJsonArray file{
        entry("6F0D5D2A-8D55-4C8E-9A55-000000000001", "old", 700000000, false),
        entry("6F0D5D2A-8D55-4C8E-9A55-000000000002", "pinned", 700000500, true),
        entry("6F0D5D2A-8D55-4C8E-9A55-000000000003", "new", 700001000, false),
        entry("6F0D5D2A-8D55-4C8E-9A55-000000000004", "middle", 700000700, false),
    };
    writeFile(historyPath(), QJsonDocument(file).toJson(QJsonDocument::Compact));
    makeStore();
    EXPECT_EQ(texts(), (QStringList{"old", "pinned", "new", "middle"}));

    SignalLog log(*store);
    store->setNote(store->at(3), QStringLiteral("kept in place"));
    EXPECT_EQ(log.events, (QStringList{"changed 3", "itemsChanged"}));
    const QJsonArray saved = QJsonDocument::fromJson(readFile(historyPath())).array();
    ASSERT_EQ(saved.size(), file.size());
    for (qsizetype i = 0; i < file.size(); ++i)
        EXPECT_EQ(saved[i].toObject().value(QStringLiteral("id")), file[i].toObject().value(QStringLiteral("id")));
    EXPECT_EQ(saved[3].toObject().value(QStringLiteral("note")).toString(), QStringLiteral("kept in place"));

    makeStore();
    EXPECT_EQ(texts(), (QStringList{"old", "pinned", "new", "middle"}));
    SignalLog again(*store);
    insertText("newest");
    EXPECT_EQ(texts(), (QStringList{"pinned", "newest", "new", "middle", "old"}));
    EXPECT_EQ(again.events, (QStringList{"inserted 0 1", "reset", "itemsChanged"}));
}
