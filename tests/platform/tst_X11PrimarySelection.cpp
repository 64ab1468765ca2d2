// The PRIMARY selection on the test display: what other programs hold read within its bounds, and
// this program's offers served, watched and given up.
#include "platform/linux/X11PrimarySelection.h"

#include "common/TerminalProgram.h"
#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace larkspan;
using namespace larkspan::test;
using namespace Qt::StringLiterals;
using Held = PrimarySelection::Held;

namespace {

bool haveDisplay()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
           && QGuiApplication::platformName() == QLatin1String("xcb")
           && !QStandardPaths::findExecutable(u"xclip"_s).isEmpty();
}

// Another program holding PRIMARY with `bytes` offered as `type` (xclip offers that one type).
class Holder {
public:
    Holder(const QByteArray& bytes, const QString& type = u"UTF8_STRING"_s)
    {
        m_process.start(u"xclip"_s, {u"-quiet"_s, u"-selection"_s, u"primary"_s, u"-t"_s, type, u"-i"_s});
        m_process.waitForStarted();
        m_process.write(bytes);
        m_process.closeWriteChannel();
    }
    ~Holder()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // It holds PRIMARY (as the server says).
    bool holds() const
    {
        Display* display = XOpenDisplay(nullptr);
        const bool held = display && XGetSelectionOwner(display, XA_PRIMARY) != 0;
        if (display)
            XCloseDisplay(display);
        return held && m_process.state() == QProcess::Running;
    }

private:
    QProcess m_process;
};

// A program that takes PRIMARY and never answers a request for it.
class SilentOwner {
public:
    SilentOwner() : m_display(XOpenDisplay(nullptr))
    {
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, XA_PRIMARY, m_window, CurrentTime);
        XSync(m_display, False);
    }
    ~SilentOwner()
    {
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }

private:
    Display* m_display;
    Window m_window = 0;
};

Held read(const QSet<QString>& keepOut = {}, qsizetype maxBytes = X11PrimarySelection::maxTextBytes)
{
    return X11PrimarySelection::readNow({}, keepOut, 2000, maxBytes);
}

} // namespace

TEST(X11PrimarySelectionTest, AnotherProgramsSelectionIsReadWithinItsBounds)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    {
        // Held, then given up when its program ends: nobody holds it.
        const Holder gone("gone");
        ASSERT_TRUE(waitUntil([&] { return gone.holds(); }));
    }
    ASSERT_TRUE(waitUntil([] { return read() == Held{}; }));

    const QString words = u"Grüße ✓ \"quoted\"\tand more"_s;
    {
        const Holder selection(words.toUtf8());
        ASSERT_TRUE(waitUntil([&] { return selection.holds(); }));
        EXPECT_EQ(read(), (Held{Held::Kind::text, words}));
        // Past the bound on its size: not read, so not put back.
        EXPECT_EQ(read({}, 10), (Held{Held::Kind::other, {}}));
    }
    {
        // Large: handed over in pieces.
        QByteArray large;
        for (int i = 0; large.size() < 3 * 1024 * 1024; ++i)
            large += QByteArray::number(i) + ' ';
        const Holder selection(large);
        ASSERT_TRUE(waitUntil([&] { return selection.holds(); }));
        const Held held = read();
        EXPECT_EQ(held.kind, Held::Kind::text);
        EXPECT_EQ(held.text.toUtf8(), large);
        EXPECT_EQ(read({}, 1024 * 1024).kind, Held::Kind::other);
    }
    {
        // Only Latin-1 offered.
        const Holder selection("caf\xe9", u"STRING"_s);
        ASSERT_TRUE(waitUntil([&] { return selection.holds(); }));
        EXPECT_EQ(read(), (Held{Held::Kind::text, u"café"_s}));
    }
    {
        // A password manager's offer is never read.
        const Holder selection("hunter2", u"x-kde-passwordManagerHint"_s);
        ASSERT_TRUE(waitUntil([&] { return selection.holds(); }));
        EXPECT_EQ(read({u"x-kde-passwordManagerHint"_s}), (Held{Held::Kind::other, {}}));
    }
    {
        // An owner that never answers: given up on at the time limit.
        const SilentOwner silent;
        EXPECT_EQ(X11PrimarySelection::readNow({}, {}, 300), (Held{Held::Kind::other, {}}));
    }
}

TEST(X11PrimarySelectionTest, AnOfferIsServedWatchedAndGivenUp)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    X11PrimarySelection primary({u"x-kde-passwordManagerHint"_s});
    int fetched = 0;

    ASSERT_TRUE(primary.offer({{PasteboardType::plainText, u"lent ✓"_s.toUtf8()}}));
    EXPECT_TRUE(primary.holdsOffer());
    primary.whenFetched([&] { ++fetched; });
    // Asking for the list of types is no fetch; asking for the text is, once.
    QProcess targets;
    targets.start(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"primary"_s, u"-t"_s, u"TARGETS"_s});
    ASSERT_TRUE(waitUntil([&] { return targets.state() == QProcess::NotRunning; }, 10000));
    EXPECT_TRUE(targets.readAllStandardOutput().contains("UTF8_STRING"));
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(fetched, 0);
    EXPECT_EQ(primaryText(), u"lent ✓"_s);
    EXPECT_TRUE(waitUntil([&] { return fetched == 1; }));
    EXPECT_EQ(primaryText(), u"lent ✓"_s);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(fetched, 1);
    // This program's own selection is read without asking the server for its content.
    Held own;
    primary.read([&](Held held) { own = held; });
    EXPECT_EQ(own, (Held{Held::Kind::text, u"lent ✓"_s}));

    // Another program selects something: the offer's hold has ended, and giving up leaves that.
    {
        const Holder other("theirs");
        ASSERT_TRUE(waitUntil([&] { return !primary.holdsOffer(); }));
        primary.withdraw();
        EXPECT_EQ(primaryText(), u"theirs"_s);
    }

    // Large: handed over in pieces; taken again at a server time later than the other program's.
    QString large;
    for (int i = 0; large.size() < 2 * 1024 * 1024; ++i)
        large += QString::number(i) + u" ✓ "_s;
    ASSERT_TRUE(primary.offer({{PasteboardType::plainText, large.toUtf8()}}));
    EXPECT_EQ(primaryText(), large);

    // Given up: nobody holds PRIMARY.
    ASSERT_TRUE(primary.offer({{PasteboardType::plainText, "again"}}));
    EXPECT_EQ(primaryText(), u"again"_s);
    primary.withdraw();
    EXPECT_FALSE(primary.holdsOffer());
    Display* display = XOpenDisplay(nullptr);
    EXPECT_EQ(XGetSelectionOwner(display, XA_PRIMARY), Window(0));
    XCloseDisplay(display);
}
