// Reading another program's clipboard when that program offers without end.
#include "platform/linux/ClipboardPasteboard.h"
#include "platform/linux/X11ClipboardReader.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <poll.h>
#include <thread>

using namespace larkspan;

namespace {

// A clipboard owner on a connection of its own that lists `formats` MIME formats and answers each
// with `size` bytes, counting the formats it was asked for.
class HostileOwner {
public:
    HostileOwner(int formats, qsizetype size) : m_display(XOpenDisplay(nullptr)), m_size(size)
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_targets = XInternAtom(m_display, "TARGETS", False);
        for (int i = 0; i < formats; ++i)
            m_atoms.push_back(XInternAtom(m_display, ("application/x-offer-" + std::to_string(i)).c_str(), False));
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
        const QByteArray payload(m_size, 'x');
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
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.property = request.property;
            reply.time = request.time;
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
    qsizetype m_size;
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
