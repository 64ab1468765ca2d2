#include "connector/LocalAPILog.h"
#include "support/Vault.h"

#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace larkspan;

namespace {

const QDateTime kNow(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

class LocalAPILogTest : public ::testing::Test {
protected:
    test::ScopedHome home;
    QString path = home.path() + "/app/api-log.json";

    QByteArray fileBytes() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& data) const
    {
        QDir().mkpath(home.path() + "/app");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
};

} // namespace

TEST_F(LocalAPILogTest, RecordsNewestFirstAndKeepsTwoHundred)
{
    {
        LocalAPILog log(path, nullptr);
        for (int i = 0; i < 201; ++i)
            log.record(QString("tool %1").arg(i), "recent", "answered", kNow.addSecs(i));
        ASSERT_EQ(log.count(), 200);
        EXPECT_EQ(log.entries().first().tool, "tool 200");
        EXPECT_EQ(log.entries().last().tool, "tool 1");
    }
    const QJsonArray stored = QJsonDocument::fromJson(fileBytes()).array();
    ASSERT_EQ(stored.size(), 200);
    const QJsonObject first = stored.first().toObject();
    EXPECT_EQ(first.keys(), (QStringList{"date", "id", "method", "outcome", "tool"}));
    EXPECT_EQ(first.value("date").toDouble(), 794052000.0 + 200); // seconds since 2001
    EXPECT_EQ(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    LocalAPILog reloaded(path, nullptr);
    EXPECT_EQ(reloaded.count(), 200);
    EXPECT_EQ(reloaded.entries().first().tool, "tool 200");
}

TEST_F(LocalAPILogTest, LongerStoredListLoadsInFullUntilNextRecord)
{
    QJsonArray lines;
    for (int i = 0; i < 250; ++i)
        lines.append(LocalAPILog::Entry{QUuid::createUuid(), kNow, "t", "get", "answered"}.toJson());
    writeFile(QJsonDocument(lines).toJson(QJsonDocument::Compact));
    LocalAPILog log(path, nullptr);
    EXPECT_EQ(log.count(), 250);
    log.record("x", "status", "answered", kNow);
    EXPECT_EQ(log.count(), 200);
}

TEST_F(LocalAPILogTest, DamagedFileIsMovedAsideAndNeverOverwritten)
{
    const QByteArray damaged = R"([{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","date":1,"tool":"t","method":"m"}])";
    writeFile(damaged);
    LocalAPILog log(path, nullptr);
    EXPECT_EQ(log.count(), 0);
    QFile aside(path + ".unreadable");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);
    log.record("fresh", "status", "answered", kNow);
    log.flush();
    EXPECT_EQ(QJsonDocument::fromJson(fileBytes()).array().size(), 1);

    // A second damaged log does not replace the first one set aside.
    writeFile("not json");
    LocalAPILog again(path, nullptr);
    EXPECT_EQ(again.count(), 0);
    QFile first(path + ".unreadable");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), damaged);
    EXPECT_EQ(QDir(home.path() + "/app").entryList({"api-log.json.unreadable*"}, QDir::Files).size(), 2);
}

TEST_F(LocalAPILogTest, SealedWithVaultPlainStillLoadsAndClearLeavesEmptyList)
{
    const Vault vault(QByteArray(32, 'k'));
    {
        LocalAPILog plain(path, nullptr);
        plain.record("t", "recent", "answered", kNow);
    }
    LocalAPILog log(path, &vault);
    EXPECT_EQ(log.count(), 1);
    log.record("u", "get", "answered", kNow);
    log.flush();
    EXPECT_TRUE(Vault::isSealed(fileBytes()));
    log.clear();
    log.flush();
    EXPECT_EQ(vault.open(fileBytes()), QByteArray("[]"));

    // Sealed and no vault: nothing is read and the sealed file is left alone.
    const QByteArray sealed = fileBytes();
    LocalAPILog without(path, nullptr);
    EXPECT_EQ(without.count(), 0);
    without.record("v", "get", "answered", kNow);
    without.flush();
    EXPECT_EQ(without.count(), 1);
    EXPECT_EQ(fileBytes(), sealed);

    // A sealed file the vault cannot open is set aside.
    const Vault other(QByteArray(32, 'o'));
    LocalAPILog wrongKey(path, &other);
    EXPECT_EQ(wrongKey.count(), 0);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(LocalAPILogTest, LongMethodsAreCutAndBurstsAreWrittenTogether)
{
    LocalAPILog log(path, nullptr);
    log.saveDelay = 60; // nothing is written until flushed
    const QString huge(900000, QChar(u'm'));
    for (int i = 0; i < 50; ++i)
        log.record(huge, huge, "not approved", kNow.addSecs(i));
    EXPECT_EQ(log.entries().first().method.size(), LocalAPILog::kMaxMethodCharacters);
    EXPECT_EQ(log.entries().first().tool.size(), LocalAPILog::kMaxToolCharacters);
    EXPECT_FALSE(QFile::exists(path));
    log.flush();
    const QByteArray written = fileBytes();
    EXPECT_EQ(QJsonDocument::fromJson(written).array().size(), 50);
    EXPECT_LT(written.size(), 50 * 400);
    // A log that goes away writes what it still held.
    {
        LocalAPILog closing(path, nullptr);
        closing.saveDelay = 60;
        closing.record("last", "status", "answered", kNow);
    }
    EXPECT_EQ(QJsonDocument::fromJson(fileBytes()).array().size(), 51);
}
