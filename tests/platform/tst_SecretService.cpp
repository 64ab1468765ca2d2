// The Secret Service key store against a real gnome-keyring. Runs under scripts/env-session, which
// provides a private session bus with an unlocked keyring; tests that lock a keyring or take it
// away start a private bus and keyring of their own.
#include "platform/linux/DesktopPermissions.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "support/Vault.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

#include <signal.h>

using namespace larkspan;
using Status = KeyStore::Status;

namespace {

QString probePath()
{
    return QStringLiteral(LARKSPAN_BINARY_DIR "/tests/platform/keystore_probe");
}

QString runProbe(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(probePath(), args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("probe hung");
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool haveSessionBus()
{
    return qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
}

// A session bus and an unlocked gnome-keyring of the test's own, in a fresh home, with no display
// (so nothing can ever prompt). Both daemons are ended by PID.
class PrivateKeyring {
public:
    enum class Keyring { Unlocked, None };
    explicit PrivateKeyring(Keyring keyring = Keyring::Unlocked)
    {
        const QString root = m_dir.path();
        QDir().mkpath(root + "/home/.local/share");
        QDir().mkpath(root + "/home/.config");
        QDir().mkpath(root + "/run");
        QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env.insert("PATH", qEnvironmentVariable("PATH"));
        m_env.insert("HOME", root + "/home");
        m_env.insert("XDG_RUNTIME_DIR", root + "/run");
        m_env.insert("XDG_DATA_HOME", root + "/home/.local/share");
        m_env.insert("XDG_CONFIG_HOME", root + "/home/.config");

        // A bus without service activation: only the keyring started below can answer.
        QFile config(root + "/bus.conf");
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><keep_umask/><listen>unix:dir="
                     + root.toUtf8()
                     + "/run</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        m_bus.setProcessEnvironment(m_env);
        m_bus.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
        if (!m_bus.waitForStarted(5000))
            return;
        test::waitUntil([&] { return m_bus.canReadLine(); }, 5000);
        const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
        if (address.isEmpty())
            return;
        m_env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        if (keyring == Keyring::None) {
            m_ready = true;
            return;
        }

        m_keyring.setProcessEnvironment(m_env);
        m_keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (!m_keyring.waitForStarted(5000))
            return;
        m_keyring.write("private-test-keyring");
        m_keyring.closeWriteChannel();
        // Ready once the Secret Service answers on the bus.
        m_ready = test::waitUntil(
            [&] {
                return runProbe({"lookup", "readiness"}, m_env).startsWith("not found");
            },
            10000);
    }
    ~PrivateKeyring()
    {
        stop(m_keyring);
        stop(m_bus);
    }
    static void stop(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning || p.processId() <= 0)
            return; // kill(0, ...) would end the whole process group
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }
    void stopAll()
    {
        stop(m_keyring);
        stop(m_bus);
    }

    bool ready() const { return m_ready; }
    const QProcessEnvironment& env() const { return m_env; }
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QProcess m_bus;
    QProcess m_keyring;
    bool m_ready = false;
};

// Owns the Secret Service's name on a bus and takes every call, but never answers: a keyring
// stuck behind a prompt. Its calls are delivered to the main thread, which is blocked while the
// probe runs, so no answer (not even an error) ever leaves.
class SilentSecretService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Service")
public:
    explicit SilentSecretService(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("silent-secrets")))
    {
        m_ok =
            m_bus.isConnected() && m_bus.registerService(QStringLiteral("org.freedesktop.secrets"))
            && m_bus.registerObject(QStringLiteral("/org/freedesktop/secrets"), this, QDBusConnection::ExportAllSlots);
    }
    ~SilentSecretService() override { QDBusConnection::disconnectFromBus(QStringLiteral("silent-secrets")); }
    bool ok() const { return m_ok; }

public Q_SLOTS:
    void OpenSession(const QString&, const QDBusVariant&) { }
    void SearchItems(const QMap<QString, QString>&) { }

private:
    QDBusConnection m_bus;
    bool m_ok = false;
};

QString field(const QString& line, const QString& name)
{
    for (const QString& part : line.split(' '))
        if (part.startsWith(name + "="))
            return part.mid(name.size() + 1);
    return QString();
}

} // namespace

TEST(SecretServiceTest, StoresOnceAndAFreshConnectionAndAnotherProcessFindTheSameKey)
{
    if (!haveSessionBus())
        GTEST_SKIP() << "needs the session bus and keyring of scripts/env-session";
    // An account of this test alone, so runs do not see each other's items.
    const QString account = "test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QByteArray key(32, Qt::Uninitialized);
    for (auto& b : key)
        b = char(QRandomGenerator::global()->bounded(256));

    SecretServiceKeyStore store;
    EXPECT_EQ(store.lookup(Vault::keyService, account).status, Status::NotFound);
    const auto stored = store.store(Vault::keyService, account, "Larkspan test key", key);
    ASSERT_EQ(stored.status, Status::Stored) << stored.message.toStdString();

    const auto found = SecretServiceKeyStore().lookup(Vault::keyService, account);
    ASSERT_EQ(found.status, Status::Found) << found.message.toStdString();
    EXPECT_EQ(found.secret, key); // 32 raw bytes, intact

    // An item is never replaced.
    EXPECT_EQ(store.store(Vault::keyService, account, "other", QByteArray(32, 'x')).status, Status::Failed);
    EXPECT_EQ(store.lookup(Vault::keyService, account).secret, key);

    EXPECT_EQ(runProbe({"lookup", account}), "found " + key.toHex());
}

// A run of the application's look-up (in a process of its own) against a private keyring.
class KeyringRunTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(keyring.ready()) << "private bus and keyring did not start"; }
    QString obtain(const QString& sealedSample = QString())
    {
        QStringList args = {"obtain", keyFolder, marker};
        if (!sealedSample.isEmpty())
            args << sealedSample;
        return runProbe(args, keyring.env());
    }
    PrivateKeyring keyring;
    const QString keyFolder = keyring.path("key-file");
    const QString marker = keyring.path("storage-key.location");
};

TEST_F(KeyringRunTest, KeyIsMadeOnceAndFoundByTheNextRun)
{
    const QString first = obtain();
    ASSERT_TRUE(first.startsWith("vault ")) << first.toStdString();
    EXPECT_EQ(field(first, "created"), "1");
    EXPECT_EQ(first.section(' ', -2), "store=Secret Service");
    const QString sealed = first.section(' ', 1, 1);

    // The next run (another process with its own connection) finds the key and opens the sample.
    const QString second = obtain(sealed);
    ASSERT_TRUE(second.startsWith("vault ")) << second.toStdString();
    EXPECT_EQ(field(second, "created"), "0");
    EXPECT_EQ(field(second, "opened"), "probe");
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(keyFolder + "/storage-key")); // no second key in the key file
}

TEST_F(KeyringRunTest, LockedOrVanishedKeyringMakesNoNewKey)
{
    const QString first = obtain();
    ASSERT_TRUE(first.startsWith("vault ")) << first.toStdString();

    // Locked: a look-up sees the item as locked, never as missing, and nothing is created.
    ASSERT_EQ(runProbe({"lock"}, keyring.env()), "locked");
    EXPECT_EQ(runProbe({"lookup", Vault::keyAccount}, keyring.env()), "locked");
    const QString locked = obtain();
    EXPECT_TRUE(locked.startsWith("novault ")) << locked.toStdString();
    EXPECT_TRUE(locked.contains("locked")) << locked.toStdString();
    EXPECT_FALSE(QFile::exists(keyFolder + "/storage-key"));

    // The keyring gone (no Secret Service on the bus, then no bus at all): the key lives there, so
    // no key is made in the key file either.
    keyring.stopAll();
    const QString gone = obtain();
    EXPECT_TRUE(gone.startsWith("novault ")) << gone.toStdString();
    EXPECT_FALSE(QFile::exists(keyFolder + "/storage-key"));
}

TEST(SecretServiceTest, WithoutAnySecretServiceTheKeyFileServes)
{
    QTemporaryDir dir;
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("HOME", dir.path());
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path() + "/no-bus-here");
    const QString keyFolder = dir.path() + "/key-file";
    const QString marker = dir.path() + "/storage-key.location";

    const QString first = runProbe({"obtain", keyFolder, marker}, env);
    ASSERT_TRUE(first.startsWith("vault ")) << first.toStdString();
    EXPECT_EQ(field(first, "created"), "1");
    EXPECT_EQ(first.section(' ', -2), "store=key file");
    EXPECT_TRUE(QFile::exists(keyFolder + "/storage-key"));
    EXPECT_FALSE(QFile::exists(marker));

    const QString second = runProbe({"obtain", keyFolder, marker, first.section(' ', 1, 1)}, env);
    EXPECT_EQ(field(second, "created"), "0");
    EXPECT_EQ(field(second, "opened"), "probe");
}

// Every outcome of a look-up (in a process of its own) against a bus and keyring of the case's own:
// the secret read back exactly whatever its size, a locked item or a locked keyring without one
// read as locked (never as missing, never unlocked), no Secret Service or no bus at all as
// unavailable, a service that never answers as timed out, an oversized secret refused.
TEST(SecretServiceTest, LookUpOutcomes)
{
    enum class Setup { Keyring, NoService, NoBus, NoBusConfigured, Silent };
    struct Case {
        const char* name;
        Setup setup;
        QByteArray stored; // stored under the account first, when not empty
        bool lockAfter;    // the default keyring locked before the look-up
        QString expected;  // the probe's line
    };
    const QByteArray small(1, '\x7f');
    const QByteArray block(16, '\x10'); // a whole block of padding follows it
    QByteArray largest(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < largest.size(); ++i)
        largest[i] = char(i * 7 + 3);
    const QByteArray tooLarge = largest + "x";
    const Case cases[] = {
        {"one byte", Setup::Keyring, small, false, "found " + QString::fromLatin1(small.toHex())},
        {"one block", Setup::Keyring, block, false, "found " + QString::fromLatin1(block.toHex())},
        {"64 KiB", Setup::Keyring, largest, false, "found " + QString::fromLatin1(largest.toHex())},
        {"over 64 KiB", Setup::Keyring, tooLarge, false, "failed"},
        {"no item", Setup::Keyring, {}, false, "not found"},
        {"locked item", Setup::Keyring, small, true, "locked"},
        {"locked keyring, no item", Setup::Keyring, {}, true, "locked"},
        {"no Secret Service on the bus", Setup::NoService, {}, false, "unavailable"},
        {"no bus", Setup::NoBus, {}, false, "unavailable"},
        {"no bus configured, none to autolaunch", Setup::NoBusConfigured, {}, false, "unavailable"},
        {"a service that never answers", Setup::Silent, {}, false, "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateKeyring keyring(c.setup == Setup::Keyring ? PrivateKeyring::Keyring::Unlocked
                                                         : PrivateKeyring::Keyring::None);
        ASSERT_TRUE(keyring.ready()) << "private bus and keyring did not start";
        QProcessEnvironment env = keyring.env();
        if (c.setup == Setup::NoBus)
            env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + keyring.path("no-bus-here"));
        if (c.setup == Setup::NoBusConfigured) {
            env.remove("DBUS_SESSION_BUS_ADDRESS");
            env.remove("DISPLAY");
            ASSERT_TRUE(QDir().mkpath(keyring.path("empty-run")));
            env.insert("XDG_RUNTIME_DIR", keyring.path("empty-run"));
        }
        std::unique_ptr<SilentSecretService> silent;
        if (c.setup == Setup::Silent) {
            silent = std::make_unique<SilentSecretService>(env.value("DBUS_SESSION_BUS_ADDRESS"));
            ASSERT_TRUE(silent->ok());
            env.insert("KEYSTORE_PROBE_LIMIT_MS", "1000");
        }
        const QString account = QStringLiteral("outcome");
        if (!c.stored.isEmpty()) {
            QFile secret(keyring.path("secret"));
            ASSERT_TRUE(secret.open(QIODevice::WriteOnly) && secret.write(c.stored) == c.stored.size());
            secret.close();
            ASSERT_EQ(runProbe({"store", account, secret.fileName()}, env), "stored");
        }
        if (c.lockAfter) {
            ASSERT_EQ(runProbe({"lock"}, env), "locked");
        }
        EXPECT_EQ(runProbe({"lookup", account}, env), c.expected);
    }
}

TEST(DesktopPermissionsTest, AnswersOnTheTestDisplay)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X server of scripts/env-session";
    EXPECT_TRUE(DesktopPermissions::canSendKeys());
    EXPECT_TRUE(DesktopPermissions::canCaptureScreen());
}

TEST(SecretServiceTest, KeyringThatNeverAnswersTimesOutAndMakesNoKey)
{
    PrivateKeyring bus(PrivateKeyring::Keyring::None);
    ASSERT_TRUE(bus.ready()) << "private bus did not start";
    SilentSecretService silent(bus.env().value("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(silent.ok());
    const QString keyFolder = bus.path("key-file");

    QElapsedTimer timer;
    timer.start();
    const QString outcome = runProbe({"obtain", keyFolder, bus.path("storage-key.location")}, bus.env());
    EXPECT_LT(timer.elapsed(), 20000); // the probe's limit is 5 s; it never waits for ever
    EXPECT_TRUE(outcome.startsWith("novault ")) << outcome.toStdString();
    EXPECT_TRUE(outcome.contains("did not answer in time")) << outcome.toStdString();
    EXPECT_FALSE(QFile::exists(keyFolder + "/storage-key"));
}

#include "tst_SecretService.moc"
