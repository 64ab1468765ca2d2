// Capture from the real X11 clipboard: copies made by other processes (xclip and a small Qt
// program) become entries; marked copies never do; the front application is named.
#include "capture/ClipboardMonitor.h"
#include "common/TestEnv.h"
#include "platform/linux/ClipboardPasteboard.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/X11Workspace.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

using namespace larkspan;

namespace {

bool haveDisplay()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
           && QGuiApplication::platformName() == QLatin1String("xcb")
           && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty();
}

// A copy made by another program, which serves it until it is ended (by its PID, with the object).
class OtherProgram {
public:
    explicit OtherProgram(const QStringList& args, const QString& program = QStringLiteral(LARKSPAN_CLIP_OWNER))
    {
        m_process.start(program, args);
        m_process.waitForStarted();
    }
    ~OtherProgram() { end(); }
    bool waitFor(const QByteArray& line, int timeoutMs = 5000)
    {
        return test::waitUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains(line);
            },
            timeoutMs);
    }
    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

// What another program reads from the clipboard now (the event loop runs meanwhile, so this
// process can answer when it holds the clipboard). Absent when the read fails.
std::optional<QByteArray> readClipboard(const QString& type = QStringLiteral("UTF8_STRING"))
{
    QProcess reader;
    reader.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", type});
    if (!test::waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 5000)) {
        reader.kill();
        reader.waitForFinished();
        return std::nullopt;
    }
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return std::nullopt;
    return reader.readAllStandardOutput();
}

// Reads only the program's output (no event of this thread is handled meanwhile) until it says
// "READY".
bool saidReady(QProcess& process)
{
    QByteArray said;
    for (int i = 0; i < 30 && !said.contains("READY"); ++i) {
        process.waitForReadyRead(1000);
        said += process.readAllStandardOutput();
    }
    return said.contains("READY");
}

// The clipboard, with a moment of the test's choosing just before this program's first own write
// of it: another program can copy exactly then.
class BeforeOwnWrite : public Pasteboard {
public:
    BeforeOwnWrite(Pasteboard& real, std::function<void()> moment) : m_real(real), m_moment(std::move(moment)) { }
    qint64 changeCount() const override { return m_real.changeCount(); }
    QStringList types() const override { return m_real.types(); }
    QList<Item> items() const override { return m_real.items(); }
    std::optional<QByteArray> data(const QString& type) const override { return m_real.data(type); }
    void clear() override
    {
        moment();
        m_real.clear();
    }
    void writeItems(const QList<Item>& items) override
    {
        moment();
        m_real.writeItems(items);
    }
    bool writeWhileEmpty(const std::function<void(Pasteboard&)>& write) override
    {
        moment();
        return m_real.writeWhileEmpty(write);
    }
    bool isEmpty() const override { return m_real.isEmpty(); }
    bool ownerLeft() const override { return m_real.ownerLeft(); }
    void setChangeListener(std::function<void()> listener) override { m_real.setChangeListener(std::move(listener)); }
    void setUnreadWhenOffered(const QSet<QString>& types) override { m_real.setUnreadWhenOffered(types); }
    void settle(std::chrono::milliseconds limit) override { m_real.settle(limit); }
    bool handOverNext() override { return m_real.handOverNext(); }
    std::optional<CopySource> copySource() const override { return m_real.copySource(); }

private:
    void moment()
    {
        if (auto moment = std::exchange(m_moment, nullptr))
            moment();
    }
    Pasteboard& m_real;
    std::function<void()> m_moment;
};

class X11CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "needs the X11 test display and xclip";
        defaults = std::make_unique<DefaultsStore>(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
        settings = std::make_unique<AppSettings>(*defaults, AppSettings::Services{});
        settings->setKeepFormatting(true);
        // Each copy's source named as the program names it, where the copy is read.
        pasteboard = std::make_unique<ClipboardPasteboard>(nullptr, std::make_unique<X11AppActivation>());
        store = std::make_unique<ClipboardStore>(home.dataHome() + QStringLiteral("/Larkspan"), *pasteboard, nullptr,
                                                 Clock::system(), settings.get());
        monitor = std::make_unique<ClipboardMonitor>(*store, *pasteboard, *settings, Clock::system());
        monitor->setWorkspace(&workspace);
        monitor->start();
    }
    void TearDown() override
    {
        monitor.reset();
        store.reset();
        if (pasteboard)
            pasteboard->clear();
    }

    bool waitForCount(int count, int timeoutMs = 5000)
    {
        return test::waitUntil([&] { return store->count() >= count; }, timeoutMs);
    }
    // Lets every notice and poll of the last half second run.
    static void settle()
    {
        test::waitUntil([] { return false; }, 700);
    }

    // The store and the capture made again over `board` in place of the clipboard itself.
    void captureThrough(Pasteboard& board)
    {
        monitor.reset();
        store.reset();
        store = std::make_unique<ClipboardStore>(home.dataHome() + QStringLiteral("/Larkspan"), board, nullptr,
                                                 Clock::system(), settings.get());
        monitor = std::make_unique<ClipboardMonitor>(*store, board, *settings, Clock::system());
        monitor->setWorkspace(&workspace);
        monitor->start();
    }

    test::ScopedHome home;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ClipboardPasteboard> pasteboard;
    std::unique_ptr<Pasteboard> wrapped; // see captureThrough()
    X11Workspace workspace;
    std::unique_ptr<ClipboardStore> store;
    std::unique_ptr<ClipboardMonitor> monitor;
};

QString writePng(const QString& path, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    image.save(path, "PNG");
    return path;
}

// A picture of noise (it hardly compresses) in `format`, written as PNG at its depth.
QByteArray noisePng(int w, int h, QImage::Format format)
{
    QImage image(w, h, format);
    QRandomGenerator random(64);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y,
                                QColor::fromRgba64(quint16(random.generate()), quint16(random.generate()),
                                                   quint16(random.generate()), 0xffff));
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return png;
}

} // namespace

TEST_F(X11CaptureTest, TextRichTextPicturesAndFilesFromOtherProgramsBecomeEntries)
{
    {
        OtherProgram xclip({"-selection", "clipboard", "-t", "text/plain", "-i"}, QStringLiteral("xclip"));
        xclip.process().write("plain from xclip");
        xclip.process().closeWriteChannel();
        ASSERT_TRUE(waitForCount(1));
        EXPECT_EQ(store->items()[0].text, QStringLiteral("plain from xclip"));
    }
    {
        OtherProgram owner({"set", "text/plain=styled words", "text/html=<b>styled</b> words"});
        ASSERT_TRUE(waitForCount(2));
        const ClipItem item = store->items()[0];
        EXPECT_EQ(item.text, QStringLiteral("styled words"));
        ASSERT_TRUE(item.richFile().has_value());
        EXPECT_TRUE(item.richFile()->endsWith(QLatin1String(".html")));
    }
    {
        const QString png = writePng(home.dataHome() + QStringLiteral("/pic.png"), 40, 20);
        OtherProgram xclip({"-selection", "clipboard", "-t", "image/png", "-i", png}, QStringLiteral("xclip"));
        ASSERT_TRUE(waitForCount(3));
        EXPECT_EQ(store->items()[0].text, QString::fromUtf8("Image 40\u00d720"));
        EXPECT_TRUE(store->thumbnail(store->items()[0]).has_value());
    }
    {
        OtherProgram owner({"set", "text/uri-list=file:///tmp/a.txt\r\nfile:///tmp/b.txt\r\n",
                            "x-special/gnome-copied-files=copy\nfile:///tmp/a.txt\nfile:///tmp/b.txt"});
        ASSERT_TRUE(waitForCount(4));
        EXPECT_EQ(store->items()[0].text, QStringLiteral("a.txt, b.txt"));
        EXPECT_EQ(store->items()[0].fileURLs(), (QStringList{"/tmp/a.txt", "/tmp/b.txt"}));
    }
    EXPECT_EQ(monitor->clipboardAccess(), ClipboardAccess::unrestricted);
    for (const ClipItem& item : store->items())
        EXPECT_FALSE(item.fromOtherDevice);
}

TEST_F(X11CaptureTest, MarkedCopiesAreNeverRecorded)
{
    for (const char* marker : {"x-kde-passwordManagerHint=secret", "x-kde-passwordManagerHint=",
                               "application/x-nspasteboard-concealed-type=1", "org.nspasteboard.TransientType="}) {
        SCOPED_TRACE(marker);
        OtherProgram owner({"set", "text/plain=hunter2", QString::fromLatin1(marker)});
        ASSERT_TRUE(owner.waitFor("READY"));
        settle();
        EXPECT_EQ(store->count(), 0);
        // Nor is it offered again when the password manager exits.
        owner.end();
        settle();
        EXPECT_EQ(readClipboard(), std::nullopt);
    }
    OtherProgram owner({"set", "text/plain=after the passwords"});
    ASSERT_TRUE(waitForCount(1));
    EXPECT_EQ(store->items()[0].text, QStringLiteral("after the passwords"));
}

TEST_F(X11CaptureTest, OwnWritesAreNotRecapturedAndOthersCanPasteThem)
{
    store->copyText(QStringLiteral("written by the app"));
    const int count = store->count();
    settle();
    EXPECT_EQ(store->count(), count);
    EXPECT_EQ(readClipboard(), QByteArray("written by the app"));
    settle();
    EXPECT_EQ(store->count(), count);
}

TEST_F(X11CaptureTest, SnapshotAndRestoreRoundTrip)
{
    OtherProgram owner({"set", "text/plain=before the snippet", "text/html=<i>before</i>"});
    ASSERT_TRUE(waitForCount(1));
    const ClipboardMonitor::Snapshot snapshot = monitor->snapshotPasteboard();
    ASSERT_EQ(snapshot.size(), 1);
    store->copyText(QStringLiteral("snippet"));
    EXPECT_EQ(readClipboard(), QByteArray("snippet"));
    monitor->restorePasteboard(snapshot);
    owner.end(); // the restored copy is ours now
    EXPECT_EQ(readClipboard(), QByteArray("before the snippet"));
    EXPECT_EQ(readClipboard(QStringLiteral("text/html")), QByteArray("<i>before</i>"));
    settle();
    EXPECT_EQ(store->count(), 2); // the first copy and the snippet text, nothing restored
}

TEST_F(X11CaptureTest, OwnerExitKeepsTheLastEntryPasteableButNotASecret)
{
    {
        OtherProgram owner({"set", "text/plain=survives its program", "text/html=<b>survives</b>"});
        ASSERT_TRUE(waitForCount(1));
    }
    EXPECT_TRUE(test::waitUntil([] { return readClipboard() == QByteArray("survives its program"); }, 5000));
    EXPECT_EQ(readClipboard(QStringLiteral("text/html")), QByteArray("<b>survives</b>"));
    settle();
    EXPECT_EQ(store->count(), 1);

    settings->setSensitiveMode(SensitiveMode::keep);
    {
        OtherProgram owner({"set", QStringLiteral("text/plain=AKIA") + QStringLiteral("Z7").repeated(8)});
        ASSERT_TRUE(waitForCount(2));
        ASSERT_TRUE(store->items()[0].sensitiveReason().has_value());
    }
    settle();
    EXPECT_EQ(readClipboard(), std::nullopt);
}

TEST_F(X11CaptureTest, FrontApplicationIsNamedByItsDesktopEntry)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("capture-front"));
    window.resize(200, 80);
    window.show();
    window.activateWindow();
    std::optional<RunningApp> front;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            front = workspace.frontmostApplication();
            // The window manager may name the window active a moment before its class reads back
            // (seen once in a full run): wait for both.
            return front && front->pid == QCoreApplication::applicationPid() && front->bundleID.has_value();
        },
        5000));
    // Without a desktop entry: the WM_CLASS class in lower case, named by the class.
    ASSERT_TRUE(front->bundleID.has_value());
    ASSERT_TRUE(front->name.has_value());
    EXPECT_EQ(*front->bundleID, front->name->toLower());

    // A desktop entry whose StartupWMClass names the window's class gives its id and name.
    const QString folder = home.dataHome() + QStringLiteral("/applications");
    QDir().mkpath(folder);
    QFile desktop(folder + QStringLiteral("/org.example.CaptureTest.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.write("[Desktop Entry]\nType=Application\nName=Capture Test\nExec=true\nStartupWMClass="
                  + front->name->toUtf8() + "\n");
    desktop.close();
    DesktopEntries entries({folder});
    const auto entry = entries.find({}, *front->name, {});
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->id, QStringLiteral("org.example.CaptureTest"));
    EXPECT_EQ(entry->name, QStringLiteral("Capture Test"));

    // A copy made by another program while this window is in front carries the program that made
    // it (the clipboard's owner, here a program without a window: named by its file) as its source.
    OtherProgram owner({"set", "text/plain=with a source"});
    ASSERT_TRUE(waitForCount(1));
    const QString ownerName = QFileInfo(QStringLiteral(LARKSPAN_CLIP_OWNER)).fileName();
    EXPECT_EQ(store->items()[0].sourceBundleID(), ownerName.toLower());
    EXPECT_EQ(store->items()[0].sourceApp(), ownerName);
}

// The sizes a picture of the screen could have: each window shown, with and without its frame,
// asked on a connection of its own from another thread; and the screen's.
TEST_F(X11CaptureTest, TheSizesOfTheWindowsShownAndOfTheScreenAreTold)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("capture-sizes"));
    window.setFixedSize(321, 123);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.frameGeometry().size() != window.size(); }, 5000))
        << "the window manager framed no window";
    const Workspace::WindowSizes sizes = workspace.shownWindowSizes();
    ASSERT_TRUE(sizes);
    QList<QSize> shown;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            shown = QtConcurrent::run(sizes).result();
            return shown.contains(QSize(321, 123)) && shown.contains(window.frameGeometry().size());
        },
        5000));
    window.hide();
    EXPECT_TRUE(test::waitUntil([&] { return !QtConcurrent::run(sizes).result().contains(QSize(321, 123)); }, 5000))
        << "a hidden window still counts";
    const QList<QSize> screens = workspace.screenSizes();
    ASSERT_FALSE(screens.isEmpty());
    EXPECT_EQ(screens.first(), QGuiApplication::primaryScreen()->size());
    // Without a display server: nothing, and no end of the program.
    EXPECT_TRUE(X11Workspace::windowSizesOn(":4095").isEmpty());
}

// Each copy is named by the program that made it, also when another program copied before this
// thread came to it: the first program's copy is read (and named) as it is made, then the second
// program copies, and only then does this thread handle either.
TEST_F(X11CaptureTest, EachCopyIsNamedByItsOwnProgramAlsoWhenAnotherCopiedBeforeItWasTaken)
{
    OtherProgram first({"hold", "made by the first"}, QStringLiteral(LARKSPAN_HOSTILE_OWNER));
    ASSERT_TRUE(saidReady(first.process()));
    pasteboard->settle(std::chrono::seconds(20));
    OtherProgram second({"set", "text/plain=made by the second"});
    ASSERT_TRUE(saidReady(second.process()));
    ASSERT_TRUE(waitForCount(2));
    for (const auto& [text, program] : {std::pair{"made by the first", LARKSPAN_HOSTILE_OWNER},
                                        std::pair{"made by the second", LARKSPAN_CLIP_OWNER}}) {
        SCOPED_TRACE(text);
        std::optional<ClipItem> entry;
        for (const ClipItem& item : store->items())
            if (item.text.toString() == QLatin1String(text))
                entry = item;
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->sourceApp().value_or(QString()).toStdString(),
                  QFileInfo(QString::fromLatin1(program)).fileName().toStdString());
    }
}

TEST(DesktopEntriesTest, MatchingOrder)
{
    test::ScopedHome home;
    const QString a = home.dataHome() + QStringLiteral("/apps-a"), b = home.dataHome() + QStringLiteral("/apps-b");
    QDir().mkpath(a + QStringLiteral("/kde"));
    QDir().mkpath(b);
    auto write = [](const QString& path, const QByteArray& body) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    };
    write(a + "/org.keepassxc.KeePassXC.desktop", "[Desktop Entry]\nType=Application\nName=KeePassXC\n");
    write(a + "/kde/org.kde.kate.desktop", "[Desktop Entry]\nType=Application\nName=Kate\nStartupWMClass=kate\n");
    write(a + "/hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\n");
    write(b + "/hidden.desktop", "[Desktop Entry]\nType=Application\nName=Shown\n");
    write(b + "/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
    write(b + "/editor.desktop", "[Desktop Entry]\nType=Application\nName=Text\\sEditor\nStartupWMClass=Gedit\n");
    write(b + "/broken.desktop", "\x00\x01 not a desktop file");
    DesktopEntries entries({a, b});

    EXPECT_EQ(entries.find("org.keepassxc.KeePassXC.desktop", "KeePassXC", "keepassxc")->name,
              QStringLiteral("KeePassXC"));
    EXPECT_EQ(entries.find({}, "KeePassXC", "keepassxc")->id, QStringLiteral("org.keepassxc.KeePassXC"));
    EXPECT_EQ(entries.find({}, "Kate", "kate")->id, QStringLiteral("kde-org.kde.kate")); // by the instance
    EXPECT_EQ(entries.find({}, "Gedit", "gedit")->name, QStringLiteral("Text Editor"));
    EXPECT_EQ(entries.find({}, "Hidden", "hidden"), std::nullopt); // the earlier folder hides it
    EXPECT_EQ(entries.find({}, "Link", "link"), std::nullopt);
    EXPECT_EQ(entries.find("org.unknown.App", "Unknown", "unknown"), std::nullopt);
    EXPECT_EQ(entries.find({}, {}, {}), std::nullopt);
}

// A program copies and ends, and another copies right after, while this thread handles nothing:
// when the first program's leaving comes to be handled, the clipboard is no longer empty, so the
// entry is not offered again over the second copy, which is recorded and stays on the clipboard.
TEST_F(X11CaptureTest, AnOwnerThatLeftIsNotOfferedAgainOverACopyMadeSince)
{
    auto first = std::make_unique<OtherProgram>(QStringList{"set", "text/plain=the first copy"});
    ASSERT_TRUE(waitForCount(1));
    first.reset();
    OtherProgram second({"set", "text/plain=the second copy"});
    ASSERT_TRUE(saidReady(second.process()));

    ASSERT_TRUE(waitForCount(2));
    settle();
    ASSERT_EQ(store->count(), 2);
    EXPECT_EQ(store->items()[0].text.toString(), QStringLiteral("the second copy"));
    EXPECT_EQ(readClipboard(), QByteArray("the second copy"));
}

// Another program that copies while the last entry is being made ready to be offered again (its
// owner went away) keeps the clipboard: the entry is offered only while nobody holds it, looked at
// and written at one moment.
TEST_F(X11CaptureTest, AnOwnerThatLeftIsNotOfferedAgainOverACopyMadeWhileTheOfferIsPrepared)
{
    std::unique_ptr<OtherProgram> second;
    wrapped = std::make_unique<BeforeOwnWrite>(*pasteboard, [&] {
        second = std::make_unique<OtherProgram>(QStringList{"set", "text/plain=the copy made meanwhile"});
        ASSERT_TRUE(saidReady(second->process()));
        // This program hears of that copy, and records it, before its own write goes on.
        ASSERT_TRUE(waitForCount(2));
    });
    captureThrough(*wrapped);
    auto first = std::make_unique<OtherProgram>(QStringList{"set", "text/plain=the first copy"});
    ASSERT_TRUE(waitForCount(1));
    first.reset();
    ASSERT_TRUE(test::waitUntil([&] { return second != nullptr; }, 10'000)) << "the first copy was not offered again";
    ASSERT_TRUE(waitForCount(2));
    settle();
    ASSERT_EQ(store->count(), 2);
    EXPECT_EQ(store->items()[0].text.toString(), QStringLiteral("the copy made meanwhile"));
    EXPECT_EQ(readClipboard(), QByteArray("the copy made meanwhile"));
}

// The end of the program: copies another program made just before, still being read or waiting for
// a pass of the event loop that will not come, are each recorded, in order.
TEST_F(X11CaptureTest, CopiesMadeJustBeforeTheEndAreEachRecordedWithoutTheEventLoop)
{
    OtherProgram copier({"spaced", "3", "30", "at-the-end"});
    // The program's output alone is read: no event of this thread is handled meanwhile.
    QByteArray said;
    for (int i = 0; i < 60 && !said.contains("DONE"); ++i) {
        copier.process().waitForReadyRead(1000);
        said += copier.process().readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("DONE")) << said.toStdString();
    ASSERT_EQ(store->count(), 0);

    monitor->pollToEnd(std::chrono::seconds(10));
    QStringList texts;
    for (const ClipItem& item : store->items())
        texts << item.text.toString();
    EXPECT_EQ(texts.join(u'|'), QStringLiteral("at-the-end-3|at-the-end-2|at-the-end-1"));
}

// Pictures of every depth Qt reads are recorded as the bytes copied, also those large enough that
// the copying program hands them over in parts.
TEST_F(X11CaptureTest, PicturesOfAnyDepthAndSizeAreRecordedAsCopied)
{
    struct Case {
        const char* name;
        QSize size;
        QImage::Format format;
        bool inParts; // xclip hands over more than a megabyte in parts
    };
    const Case cases[] = {
        {"8 bits a channel, in one part", {300, 200}, QImage::Format_RGB32, false},
        {"16 bits a channel, in one part", {200, 150}, QImage::Format_RGBA64, false},
        {"8 bits a channel, in parts", {720, 540}, QImage::Format_RGB32, true},
        {"16 bits a channel, in parts", {420, 360}, QImage::Format_RGBA64, true},
        {"16 bits of grey, in parts", {800, 700}, QImage::Format_Grayscale16, true},
    };
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray png = noisePng(c.size.width(), c.size.height(), c.format);
        ASSERT_EQ(png.size() > 1024 * 1024, c.inParts) << png.size();
        const QString path = home.dataHome() + QStringLiteral("/picture-%1.png").arg(count);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
        file.close();
        OtherProgram xclip({"-selection", "clipboard", "-t", "image/png", "-i", path}, QStringLiteral("xclip"));
        ASSERT_TRUE(waitForCount(++count, 20'000));
        const ClipItem item = store->items()[0];
        EXPECT_EQ(item.text, QStringLiteral("Image %1\u00d7%2").arg(c.size.width()).arg(c.size.height()));
        EXPECT_EQ(store->imageData(item), png);
        EXPECT_TRUE(store->thumbnail(item).has_value());
    }
}

// An owner that answers the text asked for beside the list of types with its picture, in parts,
// and goes on with a transfer at the deletion of any property of the window it goes to (as xclip
// does): the picture is recorded, and read whole.
TEST_F(X11CaptureTest, APictureFromAnOwnerThatTakesAnyDeletionForTheNextPartIsRecordedWhole)
{
    const QByteArray png = noisePng(300, 200, QImage::Format_RGB32);
    ASSERT_GT(png.size(), 2 * 64 * 1024); // three parts or more
    const QString path = home.dataHome() + QStringLiteral("/parts.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    OtherProgram owner({"parts", path, "image/png"}, QStringLiteral(LARKSPAN_HOSTILE_OWNER));
    ASSERT_TRUE(owner.waitFor("READY"));
    ASSERT_TRUE(waitForCount(1, 10'000));
    const ClipItem item = store->items()[0];
    EXPECT_EQ(item.text, QStringLiteral("Image 300\u00d7200"));
    EXPECT_EQ(store->imageData(item), png);
}

// A program that gives the clipboard up (and may take it again at once) has not gone away: what it
// had copied is not offered again, as it is once a program goes away.
TEST_F(X11CaptureTest, AnOwnerThatGivesTheClipboardUpIsNotTakenForGone)
{
    OtherProgram owner({"hold", "given up"}, QStringLiteral(LARKSPAN_HOSTILE_OWNER));
    ASSERT_TRUE(waitForCount(1));
    const qint64 handed = pasteboard->changeCount();
    owner.process().write("give up\n");
    ASSERT_TRUE(owner.waitFor("GIVEN UP"));
    ASSERT_TRUE(test::waitUntil([&] { return pasteboard->changeCount() > handed; }, 5000));
    settle();
    EXPECT_EQ(readClipboard(), std::nullopt);
    EXPECT_EQ(store->count(), 1);
}
