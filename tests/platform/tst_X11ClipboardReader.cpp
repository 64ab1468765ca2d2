// Reading another program's clipboard when that program offers without end.
#include "platform/linux/ClipboardPasteboard.h"
#include "platform/linux/X11ClipboardReader.h"
#include "platform/linux/X11ClipboardWatcher.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QElapsedTimer>

#include "common/TestEnv.h"
#include "common/X11SelectionOwner.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <atomic>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <vector>
#include <poll.h>
#include <thread>
#include <memory>
#include <chrono>

using namespace larkspan;

namespace {

std::vector<std::string> offers(int formats)
{
    std::vector<std::string> names;
    for (int i = 0; i < formats; ++i)
        names.push_back("application/x-offer-" + std::to_string(i));
    return names;
}

// A clipboard owner on a connection of its own that lists the targets named (and any raw atoms,
// known to the server or not) and answers each with `size` bytes (or, silent, never), counting the
// formats it was asked for and noting their names.
class HostileOwner {
public:
    // Asked on the owner's thread just before each request is answered (`answered` false) and
    // just after (true), whether the request is for the list of types: a payload given back is a
    // new copy, taken at once and served from then on (as by a program that copies again while
    // another one reads its copy).
    using CopyAgain = std::function<std::optional<QByteArray>(bool types, bool answered)>;

    HostileOwner(int formats, qsizetype size) : HostileOwner(offers(formats), size) { }
    HostileOwner(const std::vector<std::string>& targets, qsizetype size, const std::vector<Atom>& rawAtoms = {})
        : HostileOwner(targets, QByteArray(size, 'x'), rawAtoms)
    { }
    // Every target answered with `payload`.
    HostileOwner(const std::vector<std::string>& targets, const QByteArray& payload,
                 const std::vector<Atom>& rawAtoms = {}, CopyAgain copyAgain = {})
        : m_payload(payload), m_copyAgain(std::move(copyAgain))
    {
        if (!m_owner.open())
            return;
        for (const std::string& name : targets)
            m_atoms.push_back(m_owner.atom(name.c_str()));
        m_atoms.insert(m_atoms.end(), rawAtoms.begin(), rawAtoms.end());
        m_owner.take();
        XSync(m_owner.display(), False);
        m_thread = std::thread([this] { serve(); });
    }
    ~HostileOwner()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool ready() const { return m_owner.open(); }
    int asked() const { return m_asked; }
    // The names of the targets asked for, in order.
    QStringList askedFor() const
    {
        const std::lock_guard lock(m_mutex);
        return m_askedFor;
    }
    // Content is asked for but never answered from now on.
    void silence() { m_silent = true; }
    // From now on every request that names a time is refused, as by an owner that keeps another
    // time for its copy than the one the server announced.
    void refuseNamedTimes() { m_refuseNamedTimes = true; }
    // The copies taken again so far (see CopyAgain).
    int copiedAgain() const { return m_copiedAgain; }

private:
    void copyAgain(bool types, bool answered)
    {
        if (const std::optional<QByteArray> next = m_copyAgain ? m_copyAgain(types, answered) : std::nullopt) {
            m_owner.take();
            m_payload = *next;
            ++m_copiedAgain;
        }
    }

    void serve()
    {
        Display* display = m_owner.display();
        while (!m_stop) {
            if (!XPending(display)) {
                pollfd fd{ConnectionNumber(display), POLLIN, 0};
                ::poll(&fd, 1, 50);
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            if (m_refuseNamedTimes && request.time != CurrentTime) {
                m_owner.answer(request, None, 8, nullptr, 0);
                continue;
            }
            const bool types = request.target == m_owner.targets();
            copyAgain(types, false);
            if (types) {
                m_owner.answerTargets(request, m_atoms);
                copyAgain(types, true);
                continue;
            }
            ++m_asked;
            if (char* name = XGetAtomName(display, request.target)) {
                const std::lock_guard lock(m_mutex);
                m_askedFor << QString::fromLatin1(name);
                XFree(name);
            }
            if (!m_silent)
                m_owner.answer(request, request.target, 8, m_payload.constData(), int(m_payload.size()));
            copyAgain(types, true);
        }
    }

    test::X11SelectionOwner m_owner;
    QByteArray m_payload;
    CopyAgain m_copyAgain;
    std::atomic<int> m_copiedAgain = 0;
    std::vector<Atom> m_atoms;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_silent = false;
    std::atomic<bool> m_refuseNamedTimes = false;
    std::atomic<int> m_asked = 0;
    mutable std::mutex m_mutex;
    QStringList m_askedFor;
    std::thread m_thread;
};

bool haveDisplay()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
           && QGuiApplication::platformName() == QLatin1String("xcb");
}

// One copy of whoever holds the clipboard now, read as the watcher of the clipboard reads it.
X11ClipboardReader::Copy readCopy(const QStringList& wanted,
                                  const X11ClipboardReader::CopyReader::PicturesWanted& pictures = {},
                                  int limitMs = 10'000)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    X11ClipboardReader::Copy copy;
    {
        X11ClipboardReader::CopyReader reader(display, -1, 0);
        copy = reader.read(CurrentTime, wanted, {}, pictures, limitMs, limitMs);
    }
    XCloseDisplay(display);
    return copy;
}

// A pasteboard made now, once it has read what is on the clipboard.
std::unique_ptr<ClipboardPasteboard> settledPasteboard()
{
    auto board = std::make_unique<ClipboardPasteboard>();
    board->settle(std::chrono::seconds(20));
    return board;
}

qsizetype totalBytes(const QList<Pasteboard::Item>& items)
{
    qsizetype total = 0;
    for (const Pasteboard::Item& item : items)
        for (const auto& [type, bytes] : item)
            total += bytes.size();
    return total;
}

} // namespace

TEST(X11ClipboardReaderTest, AnOwnerOfferingWithoutEndIsReadWithinTheBounds)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    struct Case {
        const char* name;
        int formats;
        qsizetype size;
    };
    // Many small formats (the count bounds them), and fewer large ones (the bytes do).
    for (const Case& c : {Case{"many formats", 2000, 16}, Case{"large formats", 40, 3 * 1024 * 1024}}) {
        SCOPED_TRACE(c.name);
        HostileOwner owner(c.formats, c.size);
        ASSERT_TRUE(owner.ready());
        const std::optional<QList<Pasteboard::Item>> items = X11ClipboardReader::read(QByteArray(), 20'000);
        ASSERT_TRUE(items.has_value());
        ASSERT_EQ(items->size(), 1);
        EXPECT_LE(items->first().size(), X11ClipboardReader::kMaxFormats);
        EXPECT_GT(items->first().size(), 0);
        EXPECT_LE(totalBytes(*items), X11ClipboardReader::kMaxBytes);
        EXPECT_LE(owner.asked(), 2 * X11ClipboardReader::kMaxFormats + 1);
    }
}

// The pasteboard's snapshot of another program's clipboard is what was read with its copy: the
// program is asked for nothing more, however many formats it offers.
TEST(X11ClipboardReaderTest, TheSnapshotOfAnotherProgramsClipboardAsksItForNothingMore)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    std::vector<std::string> targets = offers(2000);
    targets.push_back("text/html");
    HostileOwner owner(targets, 16);
    ASSERT_TRUE(owner.ready());
    const std::unique_ptr<ClipboardPasteboard> board = settledPasteboard();
    const int asked = owner.asked();
    const QList<Pasteboard::Item> items = board->items();
    ASSERT_EQ(items.size(), 1);
    ASSERT_EQ(items.first().size(), 1);
    EXPECT_EQ(items.first().first().first, QStringLiteral("text/html"));
    EXPECT_EQ(owner.asked(), asked);
    EXPECT_LE(asked, 2); // the text asked for with the list of types, and the rich text
}

TEST(X11ClipboardReaderTest, TypesAreListedAsQtListsThemWithoutAskingForContent)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    struct Case {
        const char* name;
        std::vector<std::string> targets;
        QStringList types;
    };
    const Case cases[] = {
        {"text in the old names and MIME",
         {"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8", "text/html"},
         {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/html")}},
        {"a password manager's marker and a picture",
         {"MULTIPLE", "SAVE_TARGETS", "x-kde-passwordManagerHint", "image/png", "PIXMAP"},
         {QStringLiteral("x-kde-passwordManagerHint"), QStringLiteral("image/png"), QStringLiteral("image/ppm")}},
        {"a browser's link",
         {"text/x-moz-url", "text/uri-list", "COMPOUND_TEXT"},
         {QStringLiteral("text/uri-list"), QStringLiteral("COMPOUND_TEXT")}},
        {"nothing but the protocol's own targets", {"TARGETS", "TIMESTAMP"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileOwner owner(c.targets, 16);
        ASSERT_TRUE(owner.ready());
        const X11ClipboardReader::Copy copy = readCopy({});
        ASSERT_TRUE(copy.answered);
        EXPECT_EQ(copy.types, c.types);
        EXPECT_EQ(owner.asked(), 0) << "content was asked for";
        // The pasteboard adds its own name for plain text beside "text/plain".
        QStringList expected = c.types;
        if (expected.contains(QStringLiteral("text/plain")) && !expected.contains(PasteboardType::plainText))
            expected.insert(expected.indexOf(QStringLiteral("text/plain")) + 1, PasteboardType::plainText);
        EXPECT_EQ(settledPasteboard()->types(), expected);
    }
}

TEST(X11ClipboardReaderTest, TypesOfAnOwnerOfferingWithoutEndOrNamingNoAtomAreBounded)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    {
        SCOPED_TRACE("many formats");
        HostileOwner owner(3 * X11ClipboardReader::kMaxTargets, 16);
        ASSERT_TRUE(owner.ready());
        const X11ClipboardReader::Copy copy = readCopy({}, {}, 20'000);
        // A list longer than the bound is refused as a whole, as for the content.
        ASSERT_TRUE(copy.answered);
        EXPECT_TRUE(copy.types.isEmpty()) << copy.types.size();
        EXPECT_EQ(owner.asked(), 0);
    }
    {
        SCOPED_TRACE("an atom the server does not know among known ones");
        HostileOwner owner({"text/html", "UTF8_STRING"}, 16, {Atom(0x1fffffff)});
        ASSERT_TRUE(owner.ready());
        const X11ClipboardReader::Copy copy = readCopy({});
        ASSERT_TRUE(copy.answered);
        EXPECT_EQ(copy.types, (QStringList{QStringLiteral("text/html"), QStringLiteral("text/plain")}));
        const std::optional<QList<Pasteboard::Item>> items = X11ClipboardReader::read(QByteArray(), 10'000);
        ASSERT_TRUE(items.has_value());
        ASSERT_EQ(items->size(), 1);
        EXPECT_EQ(items->first().size(), 2); // text/html and the UTF8_STRING text
    }
}

TEST(X11ClipboardReaderTest, NobodyHoldingTheClipboardHasNoTypes)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), None, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_TRUE(readCopy({PasteboardType::plainText}).types.isEmpty());
    EXPECT_EQ(X11ClipboardReader::read(QByteArray(), 1000), QList<Pasteboard::Item>());
    EXPECT_EQ(X11ClipboardReader::read(QByteArray("not-a-display:99"), 1000), std::nullopt);
}

TEST(X11ClipboardReaderTest, TargetNamesAsTypes)
{
    // clang-format off
    const std::pair<const char*, const char*> cases[] = {
        {"UTF8_STRING", "text/plain"}, {"STRING", "text/plain"},         {"TEXT", "text/plain"},
        {"PIXMAP", "image/ppm"},       {"text/x-moz-url", "text/uri-list"}, {"TARGETS", ""},
        {"MULTIPLE", ""},              {"TIMESTAMP", ""},                 {"SAVE_TARGETS", ""},
        {"text/html", "text/html"},    {"COMPOUND_TEXT", "COMPOUND_TEXT"}, {"utf8_string", "utf8_string"},
    };
    // clang-format on
    for (const auto& [name, type] : cases)
        EXPECT_EQ(X11ClipboardReader::typeOf(QString::fromLatin1(name)), QString::fromLatin1(type)) << name;
}

TEST(X11ClipboardReaderTest, ACopysContentComesAsQtHandsItOverAndEachTargetIsAskedForOnce)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    const QByteArray title = QByteArray::fromRawData(reinterpret_cast<const char*>(u"https://a.example/\nA page"),
                                                     qsizetype(sizeof(u"https://a.example/\nA page") - 2));
    struct Case {
        const char* name;
        std::vector<std::string> targets;
        QByteArray payload;
        QString type;
        std::optional<QByteArray> content;
    };
    // clang-format off
    const Case cases[] = {
        {"Latin-1 text as UTF-8", {"STRING"}, QByteArray("caf\xe9"), PasteboardType::plainText,
         QByteArray("caf\xc3\xa9")},
        {"the old text name before MIME text", {"text/plain", "TEXT"}, QByteArray("caf\xe9"),
         QStringLiteral("text/plain"), QByteArray("caf\xc3\xa9")},
        {"UTF-8 text", {"UTF8_STRING", "text/html"}, QByteArray("caf\xc3\xa9"), PasteboardType::plainText,
         QByteArray("caf\xc3\xa9")},
        {"MIME text with its charset", {"text/plain;charset=utf-8"}, QByteArray("caf\xc3\xa9"),
         PasteboardType::plainText, QByteArray("caf\xc3\xa9")},
        {"a type offered as it is", {"UTF8_STRING", "text/html"}, QByteArray("<b>x</b>"), QStringLiteral("text/html"),
         QByteArray("<b>x</b>")},
        {"a browser's link as a URI list", {"text/x-moz-url"}, title, QStringLiteral("text/uri-list"),
         QByteArray("https://a.example/")},
        {"a type not offered", {"UTF8_STRING"}, QByteArray("text"), QStringLiteral("image/png"), std::nullopt},
        {"a refused type", {"image/png"}, QByteArray(), QStringLiteral("image/png"), std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileOwner owner(c.targets, c.payload);
        ASSERT_TRUE(owner.ready());
        const X11ClipboardReader::Copy copy =
            readCopy({c.type, PasteboardType::plainText, QStringLiteral("text/plain")});
        EXPECT_EQ(copy.contents.value(c.type), c.content);
        const QStringList asked = owner.askedFor();
        EXPECT_EQ(QSet<QString>(asked.cbegin(), asked.cend()).size(), asked.size())
            << "asked twice: " << asked.join(u' ').toStdString();
        EXPECT_EQ(settledPasteboard()->data(c.type), c.content);
    }
    {
        SCOPED_TRACE("more than the bound");
        HostileOwner owner({"image/png"}, X11ClipboardReader::kMaxBytes + 1);
        ASSERT_TRUE(owner.ready());
        const X11ClipboardReader::Copy copy = readCopy({QStringLiteral("image/png")}, {}, 20'000);
        EXPECT_EQ(copy.contents.value(QStringLiteral("image/png")), std::nullopt);
    }
}

// The text answered with the list of types is the copy's text: a program that copies again right
// after answering is not asked a second time for what it already gave.
TEST(X11ClipboardReaderTest, TheUtf8TextAnsweredWithTheTypesIsNotAskedForAgain)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    HostileOwner owner({"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"}, QByteArray("one"));
    ASSERT_TRUE(owner.ready());
    const X11ClipboardReader::Copy copy =
        readCopy({PasteboardType::plainText, QStringLiteral("text/plain"), PasteboardType::html});
    EXPECT_EQ(copy.contents.value(PasteboardType::plainText), QByteArray("one"));
    EXPECT_EQ(copy.contents.value(QStringLiteral("text/plain")), QByteArray("one"));
    EXPECT_EQ(owner.askedFor(), QStringList{QStringLiteral("UTF8_STRING")});
}

// A copy's picture: the first of those wanted that its owner gives; an owner that never answers
// costs the one time limit of the copy, not one for each of its picture types.
TEST(X11ClipboardReaderTest, APictureIsReadWithItsCopyWithinOneTimeLimit)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    const auto allPictures = [](const X11ClipboardReader::Copy& copy) {
        QStringList out;
        for (const QString& type : copy.types)
            if (type.startsWith(QLatin1String("image/")))
                out << type;
        return out;
    };
    std::vector<std::string> pictures{"image/png", "image/tiff", "image/jpeg", "image/bmp", "image/gif"};
    {
        SCOPED_TRACE("given");
        HostileOwner owner(pictures, QByteArray("\x89PNG picture"));
        ASSERT_TRUE(owner.ready());
        const X11ClipboardReader::Copy copy = readCopy({PasteboardType::plainText}, allPictures);
        EXPECT_EQ(copy.contents.value(QStringLiteral("image/png")), QByteArray("\x89PNG picture"));
        EXPECT_FALSE(copy.contents.contains(QStringLiteral("image/tiff")));
    }
    {
        SCOPED_TRACE("never given");
        HostileOwner owner(pictures, QByteArray("never sent"));
        ASSERT_TRUE(owner.ready());
        owner.silence();
        constexpr int limitMs = 500;
        const X11ClipboardReader::Copy copy = readCopy({}, allPictures, limitMs);
        EXPECT_TRUE(copy.answered);
        EXPECT_EQ(copy.contents.value(QStringLiteral("image/png")), std::nullopt);
        // Given up at the first request that found no answer.
        EXPECT_EQ(owner.askedFor(), QStringList{QStringLiteral("image/png")});
    }
}

// A copy whose owner keeps it waiting is given up at once when a newer copy is made, and an
// answer that comes after that is not kept for it.
TEST(X11ClipboardReaderTest, ANewerCopyEndsTheReadOfTheOneBefore)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    auto slow = std::make_unique<HostileOwner>(std::vector<std::string>{"UTF8_STRING", "image/png"}, QByteArray("x"));
    ASSERT_TRUE(slow->ready());
    slow->silence();
    X11ClipboardNotices notices{QByteArray()};
    ASSERT_TRUE(notices.isOpen());
    X11ClipboardReader::CopyReader reader(notices.display(), -1, notices.noticeEvent());
    // Another program copies once the silent owner has been asked for the text.
    std::unique_ptr<HostileOwner> newer;
    std::thread copier([&] {
        while (slow->askedFor().isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        newer = std::make_unique<HostileOwner>(std::vector<std::string>{"UTF8_STRING"}, QByteArray("newer"));
    });
    QElapsedTimer timer;
    timer.start();
    const X11ClipboardReader::Copy copy = reader.read(CurrentTime, {PasteboardType::plainText}, {}, {}, 600'000, 100);
    const qint64 took = timer.elapsed();
    copier.join();
    EXPECT_TRUE(reader.newerSeen());
    EXPECT_EQ(copy.contents.value(PasteboardType::plainText), std::nullopt);
    EXPECT_LT(took, 300'000) << "the read waited for its whole limit";
}

// The server queues its events in the order it makes them: an answer that comes after the notice
// of a newer copy was sent once that copy had been made, and is never taken for the copy before
// it. The owner here answers the request after it copied again, with the newer text.
TEST(X11ClipboardReaderTest, AnAnswerThatComesAfterANewerCopysNoticeIsNotTakenForTheCopyBefore)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    enum class Again { beforeTypes, beforeText, afterText };
    struct Case {
        const char* name;
        Again again;
        bool replaced;
        std::optional<QByteArray> text;
    };
    const Case cases[] = {
        {"the text answered after the next copy", Again::beforeText, true, std::nullopt},
        {"the types answered after the next copy", Again::beforeTypes, true, std::nullopt},
        {"both answered before the next copy", Again::afterText, false, QByteArray("first")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first time it is asked for that, the owner copies again: the second text, from then on.
        const auto copyAgain = [&c, done = false](bool types, bool answered) mutable -> std::optional<QByteArray> {
            const Again at = types ? Again::beforeTypes : answered ? Again::afterText : Again::beforeText;
            if (done || at != c.again || (types && answered))
                return std::nullopt;
            done = true;
            return QByteArray("second");
        };
        HostileOwner owner({"UTF8_STRING"}, QByteArray("first"), {}, copyAgain);
        ASSERT_TRUE(owner.ready());
        X11ClipboardNotices notices{QByteArray()};
        ASSERT_TRUE(notices.isOpen());
        X11ClipboardReader::CopyReader reader(notices.display(), -1, notices.noticeEvent());
        const X11ClipboardReader::Copy copy =
            reader.read(CurrentTime, {PasteboardType::plainText}, {}, {}, 600'000, 100);
        // (The owner's thread counts it right after the server took its new copy.)
        EXPECT_TRUE(test::waitUntil([&] { return owner.copiedAgain() == 1; }, 60'000));
        EXPECT_EQ(copy.replaced, c.replaced);
        EXPECT_EQ(copy.answered, !c.replaced);
        EXPECT_EQ(copy.contents.value(PasteboardType::plainText), c.text);
    }
}

// An owner that refuses every request naming the time the server announced its copy with (it
// keeps another one for it) is asked again for what it holds: its last copy is not lost.
TEST(X11ClipboardReaderTest, AnOwnerThatRefusesTheAnnouncedTimeOfItsLastCopyIsAskedAgain)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    X11ClipboardNotices notices{QByteArray()};
    ASSERT_TRUE(notices.isOpen());
    HostileOwner owner({"UTF8_STRING"}, QByteArray("held"));
    ASSERT_TRUE(owner.ready());
    owner.refuseNamedTimes();
    // The time the server announced the copy with.
    int noticeType = notices.noticeEvent();
    XEvent event;
    XIfEvent(
        notices.display(), &event,
        [](Display*, XEvent* e, XPointer type) { return e->type == *reinterpret_cast<int*>(type) ? True : False; },
        reinterpret_cast<XPointer>(&noticeType));
    const unsigned long announced = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection_timestamp;
    ASSERT_NE(announced, CurrentTime);
    X11ClipboardReader::CopyReader reader(notices.display(), -1, notices.noticeEvent());
    const X11ClipboardReader::Copy copy = reader.read(announced, {PasteboardType::plainText}, {}, {}, 600'000, 100);
    EXPECT_TRUE(copy.answered);
    EXPECT_FALSE(copy.replaced);
    EXPECT_EQ(copy.types, QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(copy.contents.value(PasteboardType::plainText), QByteArray("held"));
}
