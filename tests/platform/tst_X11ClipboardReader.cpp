// Reading another program's clipboard when that program offers without end.
#include "platform/linux/ClipboardPasteboard.h"
#include "platform/linux/X11ClipboardReader.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include "common/X11ClientThread.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <string>
#include <vector>
#include <poll.h>
#include <thread>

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
// known to the server or not) and answers each with `size` bytes, counting the formats it was
// asked for.
class HostileOwner {
public:
    HostileOwner(int formats, qsizetype size) : HostileOwner(offers(formats), size) { }
    HostileOwner(const std::vector<std::string>& targets, qsizetype size, const std::vector<Atom>& rawAtoms = {})
        : HostileOwner(targets, QByteArray(size, 'x'), rawAtoms)
    { }
    // Every target answered with `payload`.
    HostileOwner(const std::vector<std::string>& targets, const QByteArray& payload,
                 const std::vector<Atom>& rawAtoms = {})
        : m_display(XOpenDisplay(nullptr)), m_payload(payload)
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_targets = XInternAtom(m_display, "TARGETS", False);
        for (const std::string& name : targets)
            m_atoms.push_back(XInternAtom(m_display, name.c_str(), False));
        m_atoms.insert(m_atoms.end(), rawAtoms.begin(), rawAtoms.end());
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
        m_thread = std::thread([this] { serve(); });
    }
    ~HostileOwner()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display) {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }
    bool ready() const { return m_display != nullptr; }
    int asked() const { return m_asked; }

private:
    void serve()
    {
        const QByteArray& payload = m_payload;
        while (!m_stop) {
            if (!XPending(m_display)) {
                pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
                ::poll(&fd, 1, 50);
                continue;
            }
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent reply = test::selectionNotifyFor(request);
            if (request.target == m_targets) {
                XChangeProperty(m_display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(m_atoms.data()), int(m_atoms.size()));
            } else {
                ++m_asked;
                XChangeProperty(m_display, request.requestor, request.property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(payload.constData()), int(payload.size()));
            }
            XSendEvent(m_display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            XFlush(m_display);
        }
    }

    Display* m_display;
    QByteArray m_payload;
    Window m_window = 0;
    Atom m_clipboard = 0, m_targets = 0;
    std::vector<Atom> m_atoms;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_asked = 0;
    std::thread m_thread;
};

bool haveDisplay()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
           && QGuiApplication::platformName() == QLatin1String("xcb");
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

TEST(X11ClipboardReaderTest, TheSnapshotOfTheClipboardIsBoundedToo)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    HostileOwner owner(2000, 16);
    ASSERT_TRUE(owner.ready());
    ClipboardPasteboard board;
    const QList<Pasteboard::Item> items = board.items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_LE(items.first().size(), X11ClipboardReader::kMaxFormats);
    EXPECT_LE(owner.asked(), 2 * X11ClipboardReader::kMaxFormats + 1);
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
        const std::optional<QStringList> types = X11ClipboardReader::types(QByteArray(), 10'000);
        ASSERT_TRUE(types.has_value());
        EXPECT_EQ(*types, c.types);
        EXPECT_EQ(owner.asked(), 0) << "content was asked for";
        // The pasteboard adds its own name for plain text beside "text/plain".
        QStringList expected = c.types;
        if (expected.contains(QStringLiteral("text/plain")) && !expected.contains(PasteboardType::plainText))
            expected.insert(expected.indexOf(QStringLiteral("text/plain")) + 1, PasteboardType::plainText);
        EXPECT_EQ(ClipboardPasteboard().types(), expected);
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
        const std::optional<QStringList> types = X11ClipboardReader::types(QByteArray(), 20'000);
        // A list longer than the bound is refused as a whole, as for the content.
        ASSERT_TRUE(types.has_value());
        EXPECT_TRUE(types->isEmpty()) << types->size();
        EXPECT_EQ(owner.asked(), 0);
    }
    {
        SCOPED_TRACE("an atom the server does not know among known ones");
        HostileOwner owner({"text/html", "UTF8_STRING"}, 16, {Atom(0x1fffffff)});
        ASSERT_TRUE(owner.ready());
        const std::optional<QStringList> types = X11ClipboardReader::types(QByteArray(), 10'000);
        ASSERT_TRUE(types.has_value());
        EXPECT_EQ(*types, (QStringList{QStringLiteral("text/html"), QStringLiteral("text/plain")}));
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
    EXPECT_EQ(X11ClipboardReader::types(QByteArray(), 1000), QStringList());
    EXPECT_EQ(X11ClipboardReader::types(QByteArray("not-a-display:99"), 1000), std::nullopt);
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

TEST(X11ClipboardReaderTest, AnOffersContentComesAsQtHandsItOverAndIsAskedForOnce)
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
        X11ClipboardReader::Offer offer(QByteArray(), 10'000);
        EXPECT_EQ(offer.data(c.type), c.content);
        EXPECT_EQ(offer.data(c.type), c.content);
        EXPECT_LE(owner.asked(), 1) << "asked again for what it had answered";
        EXPECT_EQ(ClipboardPasteboard().data(c.type), c.content);
    }
    {
        SCOPED_TRACE("more than the bound");
        HostileOwner owner({"image/png"}, X11ClipboardReader::kMaxBytes + 1);
        ASSERT_TRUE(owner.ready());
        EXPECT_EQ(X11ClipboardReader::Offer(QByteArray(), 20'000).data(QStringLiteral("image/png")), std::nullopt);
    }
}
