/*
 * Drives the history model through changes of the store beneath it and compares what the model
 * shows and announces with what is expected. start() builds store, model, tester and log afresh;
 * the table test calls it for each case, makes the change, then reads the rows and the recorded
 * events. The three pointers of the fixture are null until start() has run, so a test calls it
 * first or, like the reorder test, builds its own objects over the store.
 */
#include "ModelLog.h"
#include "models/HistoryModel.h"
#include "store/StoreFixture.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

using namespace larkspan;
using namespace larkspan::test;

namespace {

class HistoryModelTest : public StoreTest {
protected:
    // The store with "a", "b", "c" (newest first), and the model over it under the tester.
    void start()
    {
        // The log and the tester watch the model, and the model refers to the store, so they go in
        // that order before makeStore() builds the next store.
        log.reset();
        tester.reset();
        model.reset();
        // makeStore() reads this file, so entries saved by an earlier case would otherwise come
        // back.
        QFile::remove(historyPath());
        makeStore();
        // The number is an age: 30 is older than 10. The log is attached after these insertions,
        // so it starts without their events.
        insertText("c", 30);
        insertText("b", 20);
        insertText("a", 10);
        model = std::make_unique<HistoryModel>(*store);
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        log = std::make_unique<ModelLog>(*model);
    }
    QStringList rows() const
    {
        QStringList out;
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row).data(HistoryModel::TextRole).toString();
        return out;
    }

    std::unique_ptr<HistoryModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<ModelLog> log;
};

} // namespace

// Every change of the history reaches the model as the row change it is, never as a reset.
TEST_F(HistoryModelTest, FollowsTheStoreRowByRow)
{
    struct Case {
        const char* name;
        std::function<void()> act;
        QStringList rows;
        QStringList events;
    };
    // Looks the store up when called, since start() replaces it for each case, and returns a copy,
    // so the entry handed on does not refer into the list being rearranged.
    const auto entryAt = [this](int row) { return store->at(row); };
    const QList<Case> cases{
        {"a new copy", [&] { insertText("n"); }, {"n", "a", "b", "c"}, {"inserted 0 0"}},
        {"an older entry", [&] { insertText("n", 25); }, {"a", "b", "n", "c"}, {"inserted 2 2"}},
        {"a merge", [&] { insertText("c"); }, {"c", "a", "b"}, {"removed 2 2", "inserted 0 0"}},
        {"a copy back", [&] { store->copy(entryAt(2)); }, {"c", "a", "b"}, {"moved 2 2 0", "changed 0 0"}},
        {"a pin and an unpin",
         [&] {
             // Pinning "b" gives b, a, c. Unpinning sends it back with "moved 0 0 2": the target
             // is counted before the move, as in beginMoveRows, so "before row 2" ends as row 1,
             // the row then reported changed.
             store->togglePin(entryAt(1));
             store->togglePin(entryAt(0));
         },
         {"a", "b", "c"},
         {"moved 1 1 0", "changed 0 0", "moved 0 0 2", "changed 1 1"}},
        {"a note", [&] { store->setNote(entryAt(2), QStringLiteral("n")); }, {"a", "b", "c"}, {"changed 2 2"}},
        {"a deletion and its undo",
         [&] {
             store->deleteItem(entryAt(0));
             store->undo();
         },
         {"a", "b", "c"},
         {"removed 0 0", "inserted 0 0"}},
        {"an expiry",
         [&] {
             store->setDeleteTimer(entryAt(2), 1, clock.now());
             clock.advanceSeconds(2);
             store->purgeExpired();
         },
         {"a", "b"},
         {"changed 2 2", "removed 2 2"}},
        {"clearing",
         [&] {
             // The pin first gives c, a, b, so clearing takes the two unpinned rows as one range,
             // 1 to 2.
             store->togglePin(entryAt(2));
             store->clear();
         },
         {"c"},
         {"moved 2 2 0", "changed 0 0", "removed 1 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        c.act();
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(log->take(), c.events);
        EXPECT_EQ(model->count(), store->count());
    }
}

TEST_F(HistoryModelTest, AWholesaleReorderIsAReset)
{
    // The older entry stands first in the file. The insertion is announced as a row; putting the
    // other two in date order is then a reset, which leaves newest, new, old.
    const QJsonArray file{
        QJsonObject{{"id", "6F0D5D2A-8D55-4C8E-9A55-000000000001"}, {"text", "old"}, {"date", 700000000}},
        QJsonObject{{"id", "6F0D5D2A-8D55-4C8E-9A55-000000000002"}, {"text", "new"}, {"date", 700001000}},
    };
    writeFile(historyPath(), QJsonDocument(file).toJson());
    makeStore();
    HistoryModel history(*store);
    QAbstractItemModelTester check(&history, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ModelLog events(history);
    insertText("newest");
    EXPECT_EQ(events.take(), (QStringList{"inserted 0 0", "reset"}));
    EXPECT_EQ(history.index(2).data(HistoryModel::TextRole).toString(), QStringLiteral("old"));
}

TEST_F(HistoryModelTest, RolesDescribeTheEntry)
{
    start();
    ClipItem picture = ClipItem::create(QStringLiteral("Image 4\u00d74"), clock.now());
    picture.setImageHash(QStringLiteral("0123456789abcdef0123456789abcdef"));
    store->insert(picture);
    // The title is the first line that is not blank, trimmed: "hunter2", without the lines around
    // it.
    ClipItem secret = ClipItem::create(QStringLiteral("  \n  hunter2 \nmore"), clock.now().addSecs(-1));
    secret.setSensitiveReason(QStringLiteral("Password"));
    secret.setSourceApp(QStringLiteral("Terminal"));
    store->insert(secret);
    // Assigning a collection also pins the entry, which PinnedRole shows below without any
    // togglePin(). Rows can shift with that, so entries are looked up by id each time.
    store->assign(store->at(store->row(secret.id)), QStringLiteral("Work"));
    store->setNote(store->at(store->row(secret.id)), QStringLiteral("remember"));

    const QModelIndex p = model->index(store->row(picture.id));
    EXPECT_EQ(p.data(HistoryModel::IdRole).toUuid(), picture.id);
    EXPECT_EQ(p.data(HistoryModel::KindRole).toString(), QStringLiteral("image"));
    EXPECT_EQ(p.data(HistoryModel::ThumbnailUrlRole).toUrl(),
              QUrl(QStringLiteral("image://thumbnail/") + picture.id.toString(QUuid::WithoutBraces)));
    EXPECT_FALSE(p.data(HistoryModel::IsSecretRole).toBool());
    EXPECT_EQ(p.data(HistoryModel::DateRole).toDateTime(), picture.date);

    const QModelIndex s = model->index(store->row(secret.id));
    EXPECT_EQ(s.data(HistoryModel::TitleRole).toString(), QStringLiteral("hunter2"));
    EXPECT_EQ(s.data(Qt::DisplayRole).toString(), QStringLiteral("hunter2"));
    EXPECT_EQ(s.data(HistoryModel::KindRole).toString(), QStringLiteral("secret"));
    EXPECT_TRUE(s.data(HistoryModel::IsSecretRole).toBool());
    EXPECT_TRUE(s.data(HistoryModel::PinnedRole).toBool());
    EXPECT_EQ(s.data(HistoryModel::CollectionRole).toString(), QStringLiteral("Work"));
    EXPECT_EQ(s.data(HistoryModel::NoteRole).toString(), QStringLiteral("remember"));
    EXPECT_EQ(s.data(HistoryModel::SourceAppRole).toString(), QStringLiteral("Terminal"));
    EXPECT_TRUE(s.data(HistoryModel::ThumbnailUrlRole).toUrl().isEmpty());
    EXPECT_FALSE(s.data(HistoryModel::SourceBundleIdRole).isValid());

    const QHash<int, QByteArray> names = model->roleNames();
    for (const char* name : {"id", "text", "title", "kind", "date", "sourceApp", "pinned", "collection", "note",
                             "isSecret", "thumbnailUrl"})
        EXPECT_TRUE(names.values().contains(QByteArray(name))) << name;
}
