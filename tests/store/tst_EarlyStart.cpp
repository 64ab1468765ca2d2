// The work the program starts before its application object exists (the history read ahead, the
// storage key looked up ahead, each on a thread of its own, and each still running while the
// application object is made) leaves Qt's main thread to the thread that started it: Qt takes the
// first thread that uses it for its main thread, and says "QApplication was not created in the
// main() thread" when the application object is made on another one. Each case runs in a process
// of its own (this program again), whose main() makes no application object before the work starts.
#include "platform/KeyStoreAhead.h"
#include "store/HistoryPreload.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <latch>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace larkspan;

namespace {

constexpr const char* caseVariable = "LARKSPAN_EARLY_START_CASE";

QStringList g_messages;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
}

// Makes the application object while the work started before still runs; what Qt said meanwhile.
QStringList makeApplication()
{
    qInstallMessageHandler(keepMessage);
    {
        int argc = 1;
        char name[] = "tst_early_start";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
    }
    qInstallMessageHandler(nullptr);
    return g_messages;
}

// The history file read ahead: a pipe, so that the test knows when the worker has opened it.
QStringList historyReadAhead(const std::string& folder)
{
    const std::string file = folder + "/history.json";
    if (mkfifo(file.c_str(), 0600) != 0)
        return {QStringLiteral("no pipe")};
    HistoryPreload preload(QString::fromStdString(file));
    // Opened for writing once the worker opened it for reading (with the file object it made).
    const int fd = ::open(file.c_str(), O_WRONLY);
    const char bytes[] = R"({"items": []})";
    if (fd < 0 || ::write(fd, bytes, sizeof bytes - 1) < 0)
        return {QStringLiteral("no writer")};
    ::close(fd);
    // The worker now waits for the key, as it does while the program connects the display.
    QStringList messages = makeApplication();
    preload.keyKnown(nullptr);
    if (!preload.take().existed)
        messages.append(QStringLiteral("the preload did not read the file"));
    ::unlink(file.c_str());
    return messages;
}

// A store whose look-up uses Qt objects on the thread it runs on, as a store over the bus does, and
// answers once the test lets it.
class SlowObjectStore : public KeyStore {
public:
    std::latch objectMade{1};
    std::promise<void> release;
    QString name() const override { return QStringLiteral("objects"); }
    Result lookup(const QString&, const QString&) override
    {
        QObject call;
        call.setObjectName(QStringLiteral("look-up"));
        objectMade.count_down();
        release.get_future().wait();
        return {Status::NotFound, {}, {}};
    }
    Result store(const QString&, const QString&, const QString&, const QByteArray&) override
    {
        return {Status::Stored, {}, {}};
    }
};

QStringList keyLookedUpAhead(const std::string&)
{
    SlowObjectStore store;
    KeyStoreAhead ahead(store, QStringLiteral("Larkspan"), QStringLiteral("storage"));
    store.objectMade.wait();
    QStringList messages = makeApplication();
    store.release.set_value();
    if (ahead.lookup(QStringLiteral("Larkspan"), QStringLiteral("storage")).status != KeyStore::Status::NotFound)
        messages.append(QStringLiteral("the early look-up gave another answer"));
    return messages;
}

const struct {
    const char* name;
    std::function<QStringList(const std::string& folder)> run;
} cases[] = {
    {"history read ahead", historyReadAhead},
    {"storage key looked up ahead", keyLookedUpAhead},
};

// The child's part: one case, before anything else of Qt; what Qt said on standard output.
int runCase(const char* name)
{
    char folder[] = "/tmp/larkspan-early.XXXXXX";
    if (!mkdtemp(folder))
        return 2;
    for (const auto& c : cases) {
        if (std::strcmp(c.name, name) != 0)
            continue;
        const QStringList messages = c.run(folder);
        ::rmdir(folder);
        for (const QString& message : messages)
            std::printf("%s\n", qPrintable(message));
        return 0;
    }
    return 2;
}

} // namespace

TEST(EarlyStart, WorkStartedBeforeTheApplicationLeavesQtsMainThreadToItsStarter)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(caseVariable), QString::fromLatin1(c.name));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("/proc/self/exe"), {}); // this program
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_EQ(child.readAll().trimmed().toStdString(), "") << "what Qt said while the application was made";
    }
}

int main(int argc, char** argv)
{
    if (const char* name = std::getenv(caseVariable))
        return runCase(name);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
