/*
 * Runs the desktop search provider on the session bus and queries it from outside with the gdbus
 * tool, as GNOME Shell and KRunner would. The fixture fills a store with one snippet and one
 * pinned clip, then registers a provider that answers from that store. Queries are checked by the
 * text gdbus prints, and activations by the signals the provider emits in this process. A last
 * test checks that a name already in use is refused and that its holder goes on answering.
 */
#include "platform/linux/DesktopSearchProvider.h"
#include "search/SearchableItemStore.h"
#include "search/SpotlightIndex.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>

using namespace larkspan;

namespace {

// The id stays as ClipItem sets it; the tests build the identifier they expect from it.
ClipItem pinned(const QString& text)
{
    ClipItem item;
    item.text = text;
    item.pinned = true;
    return item;
}

class DesktopSearchProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests can rely on a registered
        // provider.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (run under scripts/env-session)";
        invoice = pinned("Invoice address\nAcme Corp, 1 Main Street");
        SpotlightIndex::replace(
            SpotlightIndex::entries({Snippet{QUuid::createUuid(), ";sig", "Best regards", {}}}, {invoice}), store);
        provider = std::make_unique<DesktopSearchProvider>(store, QDBusConnection::sessionBus(), name);
        ASSERT_TRUE(provider->registerOnBus()) << provider->lastError().toStdString();
    }

    // Calls a method with gdbus while this process keeps serving the bus.
    QString call(const char* path, const QString& method, const QStringList& args)
    {
        // The process is started without blocking. A blocking wait would keep this thread from
        // answering the very call gdbus is waiting on.
        QProcess gdbus;
        gdbus.start("gdbus", QStringList{"call", "--session", "--dest", name, "--object-path",
                                         QString::fromLatin1(path), "--method", method}
                                 + args);
        EXPECT_TRUE(test::waitUntil([&] { return gdbus.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(gdbus.exitCode(), 0) << gdbus.readAllStandardError().toStdString();
        // gdbus ends its output with a newline; trimming it lets callers compare the whole reply.
        return QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed();
    }

    const QString name =
        QStringLiteral("com.maplestridedigital.Larkspan.SearchProvider.t%1").arg(QCoreApplication::applicationPid());
    // Members are destroyed in reverse order, so the provider declared below is gone before the
    // store it was given.
    SearchableItemStore store;
    ClipItem invoice;
    std::unique_ptr<DesktopSearchProvider> provider;
};

const char* gnome = DesktopSearchProvider::gnomePath;
const char* krunner = DesktopSearchProvider::krunnerPath;

} // namespace

TEST_F(DesktopSearchProviderTest, GnomeShellFindsDescribesAndOpensResults)
{
    const QString id = SpotlightIndex::identifier(SpotlightIndex::Entry::Kind::pin, invoice.id);
    // The terms are found regardless of case and of their order, and on different lines of the
    // clip: "Invoice" is on the first, "Acme" on the second.
    EXPECT_EQ(call(gnome, "org.gnome.Shell.SearchProvider2.GetInitialResultSet", {"['acme', 'INVOICE']"}),
              "(['" + id + "'],)");
    // An empty array is printed with its type, @as, because it has no elements to show it.
    EXPECT_EQ(call(gnome, "org.gnome.Shell.SearchProvider2.GetInitialResultSet", {"['nothing']"}), "(@as [],)");
    // The earlier results passed in may hold identifiers that mean nothing to the store; pin:junk
    // has to drop out instead of failing the call.
    EXPECT_EQ(call(gnome, "org.gnome.Shell.SearchProvider2.GetSubsearchResultSet",
                   {"['" + id + "', 'pin:junk']", "['main', 'street']"}),
              "(['" + id + "'],)");
    const QString metas = call(gnome, "org.gnome.Shell.SearchProvider2.GetResultMetas", {"['" + id + "', 'pin:junk']"});
    EXPECT_TRUE(metas.contains("'name': <'Invoice address'>")) << metas.toStdString();
    EXPECT_TRUE(metas.contains("'description': <'Invoice address Acme Corp, 1 Main Street'>")) << metas.toStdString();
    // Two identifiers were asked for, but only the known one may be described.
    EXPECT_EQ(metas.count("'id'"), 1);

    QSignalSpy activated(provider.get(), &DesktopSearchProvider::activated);
    QSignalSpy launched(provider.get(), &DesktopSearchProvider::searchRequested);
    // This identifier is well formed but random, so it names no stored item. It goes first, so a
    // wrong activation would be counted ahead of the real one.
    call(gnome, "org.gnome.Shell.SearchProvider2.ActivateResult",
         {"pin:" + QUuid::createUuid().toString(QUuid::WithoutBraces), "[]", "0"});
    call(gnome, "org.gnome.Shell.SearchProvider2.ActivateResult", {id, "['invoice']", "42"});
    ASSERT_EQ(activated.size(), 1) << "an identifier the store does not hold is ignored";
    EXPECT_EQ(activated.first().first().toString(), id);
    // The terms arrive as a list and are handed on as one string joined by spaces.
    call(gnome, "org.gnome.Shell.SearchProvider2.LaunchSearch", {"['acme', 'invoice']", "0"});
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched.first().first().toString(), "acme invoice");
}

TEST_F(DesktopSearchProviderTest, KRunnerMatchesAndRuns)
{
    const QString id = SpotlightIndex::identifier(SpotlightIndex::Entry::Kind::pin, invoice.id);
    // KRunner sends one string, not a list of terms, so the provider has to split it; the order
    // again differs from the clip's text.
    const QString matches = call(krunner, "org.kde.krunner1.Match", {"invoice acme"});
    EXPECT_TRUE(matches.startsWith("([('" + id + "', 'Invoice address', 'edit-paste', 20, 0.75, {'subtext': <"))
        << matches.toStdString();
    // Typing a snippet's whole trigger gives the higher rating, 100 and 1.0, against 20 and 0.75
    // for the clip found by words above.
    EXPECT_TRUE(call(krunner, "org.kde.krunner1.Match", {";sig"}).contains(", 100, 1.0,"));
    EXPECT_EQ(call(krunner, "org.kde.krunner1.Actions", {}), "(@a(sss) [],)");
    QSignalSpy activated(provider.get(), &DesktopSearchProvider::activated);
    call(krunner, "org.kde.krunner1.Run", {id, ""});
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.first().first().toString(), id);

    // The items follow the index: an empty list removes them.
    SpotlightIndex::replace({}, store);
    // Nothing told the provider about the change, so it must look into the store at each query
    // instead of keeping results.
    EXPECT_EQ(call(krunner, "org.kde.krunner1.Match", {"invoice"}), "(@a(sssida{sv}) [],)");
}

TEST_F(DesktopSearchProviderTest, SecondProviderCannotTakeTheName)
{
    // A connection of its own stands for a second running copy of the application.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second-copy");
    {
        DesktopSearchProvider second(store, other, name);
        EXPECT_FALSE(second.registerOnBus());
        EXPECT_TRUE(second.lastError().contains("owns " + name)) << second.lastError().toStdString();
        // The bus does not refuse a connection a name it already owns, so this case is not covered
        // by the one above and the provider itself has to report failure.
        DesktopSearchProvider sameConnection(store, QDBusConnection::sessionBus(), name);
        EXPECT_FALSE(sameConnection.registerOnBus());
    }
    // Both providers went out of scope before their connection closes, and their end must not take
    // the name or the objects away from the first one.
    QDBusConnection::disconnectFromBus("second-copy");
    // The first provider still answers.
    EXPECT_TRUE(call(krunner, "org.kde.krunner1.Match", {"invoice"}).contains("Invoice address"));
}
