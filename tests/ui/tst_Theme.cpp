// The windows' one look: the theme's colours come from the palette the desktop sets, light or
// dark, and change with it while the program runs; its text sizes and symbols follow the desktop's
// font; and no window file carries colours or private imports of its own.
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <tuple>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

// Puts the application's palette and font back as they were.
struct DesktopLook {
    DesktopLook() : palette(QGuiApplication::palette()), font(QGuiApplication::font()) { }
    ~DesktopLook()
    {
        QGuiApplication::setPalette(palette);
        QGuiApplication::setFont(font);
    }
    QPalette palette;
    QFont font;
};

// An object that reads the theme, as a window file of the module does, in an engine of its own
// (the theme is made once per engine).
class ThemeProbe {
public:
    ThemeProbe()
    {
        QQmlComponent component(&windows.engine());
        component.setData(R"(
            import QtQuick
            import Larkspan
            QtObject {
                readonly property color text: Theme.text
                readonly property color secondary: Theme.secondary
                readonly property color fill: Theme.fill
                readonly property color tint: Theme.tint
                readonly property real bodySize: Theme.bodySize
                readonly property real captionSize: Theme.captionSize
                readonly property int iconSize: Theme.iconSize
                readonly property int padding: Theme.padding
                readonly property color grayTile: Theme.tileTint("gray")
                readonly property color unknownTile: Theme.tileTint("no such tint")
            })",
                          QUrl(u"qrc:/Larkspan/ThemeProbeForTest.qml"_s));
        object.reset(component.create());
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    }

    QObject* get() const { return object.get(); }
    QColor colour(const char* name) const { return object->property(name).value<QColor>(); }
    double number(const char* name) const { return object->property(name).toDouble(); }

private:
    WindowManager windows;
    std::unique_ptr<QObject> object;
};

class ThemeTest : public ::testing::Test {
protected:
    DesktopLook restore;
};

TEST_F(ThemeTest, ColoursFollowTheDesktopsPaletteAsItChanges)
{
    QPalette light;
    light.setColor(QPalette::WindowText, QColor(0x24, 0x24, 0x24));
    light.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    QGuiApplication::setPalette(light);
    ThemeProbe theme;
    ASSERT_NE(theme.get(), nullptr);
    EXPECT_EQ(theme.colour("text"), QColor(0x24, 0x24, 0x24));
    EXPECT_EQ(theme.colour("tint"), QColor(0x30, 0x8c, 0xc6));

    // The desktop turns dark while the window is up.
    QPalette dark;
    dark.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    QGuiApplication::setPalette(dark);
    EXPECT_TRUE(QTest::qWaitFor([&] { return theme.colour("text") == QColor(0xf0, 0xf0, 0xf0); }, 2000));
    EXPECT_EQ(theme.colour("tint"), QColor(0x35, 0x84, 0xe4));
    // The shades are the text's colour, fainter.
    const QColor secondary = theme.colour("secondary");
    EXPECT_EQ(secondary.rgb(), QColor(0xf0, 0xf0, 0xf0).rgb());
    EXPECT_NEAR(secondary.alphaF(), 0.62, 0.01);
    EXPECT_EQ(theme.colour("fill").rgb(), QColor(0xf0, 0xf0, 0xf0).rgb());
    EXPECT_NEAR(theme.colour("fill").alphaF(), 0.07, 0.01);

    // A tile whose tint the table does not name is gray.
    EXPECT_EQ(theme.colour("unknownTile"), theme.colour("grayTile"));
}

TEST_F(ThemeTest, TextSizesAndSymbolsFollowTheDesktopsFont)
{
    // The theme reads the desktop's font when the windows' engine starts.
    const auto sizesWith = [](qreal points) {
        QFont font = QGuiApplication::font();
        font.setPointSizeF(points);
        QGuiApplication::setFont(font);
        const ThemeProbe theme;
        return theme.get() ? std::tuple(theme.number("bodySize"), theme.number("captionSize"),
                                        int(theme.number("iconSize")), int(theme.number("padding")))
                           : std::tuple(0.0, 0.0, 0, 0);
    };
    // The size the windows were drawn for.
    EXPECT_EQ(sizesWith(9), std::tuple(9.0, 9.0, 16, 14));
    // A larger font: larger text and symbols, the same space around them.
    const auto [body, caption, icon, padding] = sizesWith(13.5);
    EXPECT_DOUBLE_EQ(body, 13.5);
    EXPECT_NEAR(caption, 13.5 * 0.86, 1e-9);
    EXPECT_EQ(icon, 24);
    EXPECT_EQ(padding, 14);
    // A smaller font keeps the symbols at the size they were drawn for, and captions readable.
    EXPECT_EQ(sizesWith(7), std::tuple(7.0, 9.0, 16, 14));
}

TEST(ThemeFiles, NoWindowFileCarriesColoursOrPrivateImportsOfItsOwn)
{
    // A colour written as a number ("#e66100", Qt.rgba(0.9, …)) belongs in the theme, and Qt's
    // private modules ("….impl", "….private") in no file.
    const QRegularExpression literalColour(QStringLiteral(R"re("#[0-9a-fA-F]{3,8}"|Qt\.rgba\(\s*[0-9.])re"));
    const QRegularExpression privateImport(QStringLiteral(R"re(^\s*import\s+\S+\.(impl|private)\b)re"));
    QStringList found;
    int files = 0;
    QDirIterator it(QStringLiteral(":/Larkspan"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const bool colour = !path.endsWith(u"/Theme.qml") && literalColour.match(lines[i]).hasMatch();
            if (colour || privateImport.match(lines[i]).hasMatch())
                found << path + u':' + QString::number(i + 1) + u": "_s + lines[i].trimmed();
        }
    }
    EXPECT_GT(files, 30);
    EXPECT_EQ(found.join(u'\n').toStdString(), "");
}

} // namespace
} // namespace larkspan::test
