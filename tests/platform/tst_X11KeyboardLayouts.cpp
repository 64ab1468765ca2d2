/*
 * Checks how keyboard layout names become language codes, first on plain strings, then on the
 * rules property that an X server keeps on its root window. The server test saves that shared
 * property, overwrites it twice, reads it through one X11KeyboardLayouts object and puts it back.
 * The last tests cover a display that can't be opened and links the launcher must turn down.
 */
#include "platform/linux/DesktopLauncher.h"
#include "platform/linux/X11KeyboardLayouts.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace larkspan;

TEST(X11KeyboardLayoutsTest, MapsLayoutNamesToLanguages)
{
    EXPECT_EQ(X11KeyboardLayouts::languagesForLayouts(QStringLiteral("us,ru(phonetic),gr,il")),
              (QSet<QString>{"en", "ru", "el", "he"}));
    EXPECT_EQ(X11KeyboardLayouts::languagesForLayouts(QStringLiteral("de")), (QSet<QString>{"de"}));
    // Empty entries and an unknown name add nothing, not even an empty string.
    EXPECT_EQ(X11KeyboardLayouts::languagesForLayouts(QStringLiteral(",xx,")), QSet<QString>());
    EXPECT_EQ(X11KeyboardLayouts::languageOfLayout(QStringLiteral("GR")), QStringLiteral("el"));
}

TEST(X11KeyboardLayoutsTest, ReadsTheRootWindowRules)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "needs the test X server";
    const Window root = DefaultRootWindow(display);
    const Atom property = XInternAtom(display, "_XKB_RULES_NAMES", False);

    // Keep the server's own value and put it back afterwards.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, root, property, 0, 4096, False, XA_STRING, &type, &format, &count, &after, &data);
    const QByteArray saved = data ? QByteArray(reinterpret_cast<const char*>(data), int(count)) : QByteArray();
    // A missing property comes back with type None, which tells it from one that exists but is
    // empty.
    const bool hadValue = type == XA_STRING;
    if (data)
        XFree(data);

    // NUL-separated fields with the layouts third. The length is given because a plain C string
    // would end after evdev.
    const QByteArray rules("evdev\0pc105\0us,ru,il\0,,\0grp:alt_shift_toggle\0", 44);
    XChangeProperty(display, root, property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(rules.constData()), rules.size());
    // Sends the buffered change and waits for the server, as the layouts object isn't handed this
    // connection.
    XSync(display, False);

    X11KeyboardLayouts layouts;
    // EXPECT, not ASSERT: a failure must still reach the code that restores the property.
    EXPECT_EQ(layouts.enabledLanguages(), (QSet<QString>{"en", "ru", "he"}));

    const QByteArray greek("evdev\0pc105\0gr\0\0\0", 17);
    XChangeProperty(display, root, property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(greek.constData()), greek.size());
    XSync(display, False);
    // The same object must see the change; an answer kept from the first call would fail here.
    EXPECT_EQ(layouts.enabledLanguages(), (QSet<QString>{"el"}));

    if (hadValue)
        XChangeProperty(display, root, property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(saved.constData()), saved.size());
    else
        XDeleteProperty(display, root, property);
    XSync(display, False);
    XCloseDisplay(display);
}

TEST(X11KeyboardLayoutsTest, NoDisplayGivesNoLanguages)
{
    X11KeyboardLayouts layouts(":987"); // no server there
    EXPECT_TRUE(layouts.enabledLanguages().isEmpty());
}

TEST(DesktopLauncherTest, RefusesAnInvalidLink)
{
    DesktopLauncher launcher;
    EXPECT_FALSE(launcher.open(QUrl()));
    EXPECT_FALSE(launcher.open(QUrl(QStringLiteral("http://exa mple.com"), QUrl::StrictMode)));
}
