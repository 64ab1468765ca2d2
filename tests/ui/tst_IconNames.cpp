// Every icon the windows name can be drawn without the desktop's icon theme: the symbols
// ("image://symbol/…") and the theme names ("image://icon/…") written in the QML files or handed
// out by the window state each have a stand-in in the QML module, so a desktop whose theme lacks a
// name still shows a picture, never a blank gap. The stand-ins are drawn in the colour the window
// asks for (the palette's text colour, light or dark) at the sizes of 1× and 2×.
#include "pasting/PasteContext.h"
#include "platform/AppActivation.h"
#include "privacy/PlaceholderMap.h"
#include "search/MeaningIndex.h"
#include "ui/IconProvider.h"
#include "ui/SymbolIcons.h"
#include "window/ClipRow.h"
#include "window/QuickActions.h"
#include "window/SearchBars.h"
#include "window/SettingsServices.h"
#include "window/WelcomeFlow.h"
#include "window/WindowFixture.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace larkspan::test {
namespace {

// How much of the square a stand-in covers, and the painted pixels that stray from `colour`.
struct Look {
    double coverage = 0;
    int strays = 0;
};

Look lookOf(const QImage& picture, const QColor& colour)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    Look look;
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            ++painted;
            // Edges are partly covered: their colour was rounded in premultiplying, the fainter
            // the more; the faintest say nothing about it.
            if (pixel.alpha() < 40)
                continue;
            const int tolerance = pixel.alpha() >= 128 ? 3 : 24;
            if (std::abs(pixel.red() - colour.red()) > tolerance || std::abs(pixel.green() - colour.green()) > tolerance
                || std::abs(pixel.blue() - colour.blue()) > tolerance)
                ++look.strays;
        }
    }
    look.coverage = double(painted) / (image.width() * image.height());
    return look;
}

// The text colours of a light and a dark palette, and a tint the rows use.
const QList<QColor> kColours = {QColor(0x24, 0x24, 0x24), QColor(0xf0, 0xf0, 0xf0), QColor(0xe6, 0x61, 0x00)};
// A 16-pixel icon at 1× and 2×, and the size the settings tiles ask for at 2×.
const QList<int> kSides = {16, 32, 44};

void expectGoodStandIn(const QImage& image, const QString& name, int side, const QColor& colour)
{
    ASSERT_FALSE(image.isNull()) << name.toStdString() << " has no stand-in";
    EXPECT_EQ(image.size(), QSize(side, side)) << name.toStdString();
    const Look look = lookOf(image, colour);
    // Something to see, and not a solid square.
    EXPECT_GT(look.coverage, 0.04) << name.toStdString() << " at " << side;
    EXPECT_LT(look.coverage, 0.8) << name.toStdString() << " at " << side;
    EXPECT_EQ(look.strays, 0) << name.toStdString() << " at " << side << " is not all in "
                              << colour.name().toStdString();
}

// Whether the theme name has a stand-in (checked for its look at each size and colour).
bool hasGoodIconStandIn(const QString& name)
{
    if (IconProvider::standIn(name, 16, Qt::black).isNull())
        return false;
    for (const int side : kSides) {
        for (const QColor& colour : kColours)
            expectGoodStandIn(IconProvider::standIn(name, side, colour), name, side, colour);
    }
    return true;
}

TEST(IconStandIns, EverySymbolOfTheTableIsDrawnInTheAskedColourAtBothScales)
{
    ASSERT_FALSE(SymbolIcons::table().isEmpty());
    for (const SymbolIcons::Entry& entry : SymbolIcons::table()) {
        const QString symbol = QString::fromLatin1(entry.symbol);
        for (const int side : kSides) {
            for (const QColor& colour : kColours)
                expectGoodStandIn(SymbolIcons::standIn(symbol, side, colour), symbol, side, colour);
        }
        // Asked for without the theme, the provider gives the same stand-in.
        EXPECT_EQ(SymbolIcons::image(symbol, 16, kColours[0], true), SymbolIcons::standIn(symbol, 16, kColours[0]))
            << entry.symbol;
    }
    // An unknown symbol has no stand-in (the provider then draws a clear square).
    EXPECT_TRUE(SymbolIcons::standIn(QStringLiteral("no.such.symbol"), 16, Qt::black).isNull());
}

TEST(IconStandIns, CutOutPartsAreClearAndTheAskedOpacityIsKept)
{
    // A filled circle with a cross cut out of it, in an opaque and in a faint colour.
    for (const QColor& colour : {QColor(0xe6, 0x61, 0x00), QColor(0x24, 0x24, 0x24, 158)}) {
        const QImage image = SymbolIcons::standIn(QStringLiteral("xmark.circle.fill"), 32, colour)
                                 .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        // The cross's middle shows what is behind the symbol.
        EXPECT_EQ(image.pixelColor(16, 16).alpha(), 0) << colour.name(QColor::HexArgb).toStdString();
        // The ring beside it is the asked colour at the asked opacity.
        const QColor ring = image.pixelColor(16, 4);
        EXPECT_EQ(ring.rgb(), colour.rgb()) << colour.name(QColor::HexArgb).toStdString();
        EXPECT_NEAR(ring.alpha(), colour.alpha(), 2);
        // Outside the circle nothing is drawn.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
    // Names that are not plain file names are never looked up.
    EXPECT_TRUE(IconProvider::standIn(QStringLiteral("../icons/edit-paste"), 16, Qt::black).isNull());
    EXPECT_TRUE(IconProvider::standIn(QString(), 16, Qt::black).isNull());
}

// A small icon theme of its own, made the application's theme for the test's length.
class IconThemeTest : public ::testing::Test {
protected:
    IconThemeTest() : paths(QIcon::themeSearchPaths()), name(QIcon::themeName())
    {
        const QString root = folder.path() + QStringLiteral("/LarkspanTest");
        QDir().mkpath(root + QStringLiteral("/actions"));
        QDir().mkpath(root + QStringLiteral("/apps"));
        QFile index(root + QStringLiteral("/index.theme"));
        EXPECT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=LarkspanTest\nDirectories=actions,apps\n\n"
                    "[actions]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n\n"
                    "[apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        index.close();
        // A symbolic icon is a grey shape; this one fills its square, which no stand-in does.
        square(root + QStringLiteral("/actions/edit-paste-symbolic.png"), QColor(0xbe, 0xbe, 0xbe));
        square(root + QStringLiteral("/actions/insert-link-symbolic.png"), QColor(0xbe, 0xbe, 0xbe));
        // A program's icon in its own colours.
        square(root + QStringLiteral("/apps/org.example.Tool.png"), QColor(0xd0, 0x20, 0x20));
        QIcon::setThemeSearchPaths({folder.path()});
        QIcon::setThemeName(QStringLiteral("LarkspanTest"));
    }
    ~IconThemeTest() override
    {
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(name);
    }

    static void square(const QString& path, const QColor& colour)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(path));
    }

    QImage icon(const QString& id)
    {
        QSize size;
        return provider.requestImage(id, &size, QSize(32, 32)).convertToFormat(QImage::Format_ARGB32);
    }

    QTemporaryDir folder;
    QStringList paths;
    QString name;
    IconProvider provider;
};

TEST_F(IconThemeTest, TheThemesSymbolsComeInTheAskedColourAndProgramsInTheirOwn)
{
    const QColor blue(0x2f, 0x7d, 0xe1);
    // A symbol the theme has: the theme's picture, in the asked colour.
    const QImage paste = icon(QStringLiteral("edit-paste/") + blue.name());
    EXPECT_EQ(paste.pixelColor(1, 1), blue);
    EXPECT_EQ(paste.pixelColor(8, 8), blue);
    QSize size;
    const QImage link = SymbolIcons().requestImage(QStringLiteral("link/") + blue.name(), &size, QSize(32, 32));
    EXPECT_EQ(link.convertToFormat(QImage::Format_ARGB32).pixelColor(1, 1), blue);

    // A symbol the theme lacks: the stand-in, in the asked colour.
    EXPECT_EQ(icon(QStringLiteral("view-filter/") + blue.name()),
              IconProvider::standIn(QStringLiteral("view-filter"), 32, blue).convertToFormat(QImage::Format_ARGB32));

    // A program's icon keeps its own colours, whatever colour is asked for.
    const QImage tool = icon(QStringLiteral("org.example.Tool,application-x-executable/") + blue.name());
    EXPECT_EQ(tool.pixelColor(8, 8), QColor(0xd0, 0x20, 0x20));
    // A program the theme does not know gets the stand-in of a program.
    EXPECT_EQ(icon(QStringLiteral("org.example.Missing,application-x-executable/") + blue.name()),
              IconProvider::standIn(QStringLiteral("application-x-executable"), 32, blue)
                  .convertToFormat(QImage::Format_ARGB32));
    EXPECT_TRUE(IconProvider::unresolved().isEmpty()) << IconProvider::unresolved().join(u',').toStdString();
}

// Images that load asynchronously ask the providers on the scene graph's loader threads, several
// at once; the icon theme belongs to the main thread. Asked from several threads together, every
// answer is the one the main thread gets: the theme's symbols, the stand-ins and programs' icons.
TEST_F(IconThemeTest, LoaderThreadsGetTheMainThreadsPictures)
{
    const QString blue = QColor(0x2f, 0x7d, 0xe1).name();
    const QStringList iconIds = {
        QStringLiteral("edit-paste/") + blue,
        QStringLiteral("view-filter/") + blue,
        QStringLiteral("org.example.Tool,application-x-executable/") + blue,
        QStringLiteral("org.example.Missing,application-x-executable/") + blue,
    };
    const QStringList symbolIds = {QStringLiteral("link/") + blue, QStringLiteral("sparkles/") + blue};
    SymbolIcons symbols;
    const auto ask = [&](const QString& id, bool symbol) {
        QSize size;
        const QImage image =
            symbol ? symbols.requestImage(id, &size, QSize(32, 32)) : provider.requestImage(id, &size, QSize(32, 32));
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    QHash<QString, QImage> expected;
    for (const QString& id : iconIds)
        expected.insert(id, ask(id, false));
    for (const QString& id : symbolIds)
        expected.insert(id, ask(id, true));
    // The theme's own picture (a filled square), not a stand-in, so the check below tells them apart.
    ASSERT_EQ(expected.value(iconIds.first()).pixelColor(1, 1), QColor(blue));

    const QImage programStandIn = expected.value(iconIds.at(3));
    constexpr int threads = 6;
    constexpr int rounds = 40;
    QList<QStringList> wrong(threads);
    std::vector<std::unique_ptr<QThread>> workers;
    std::atomic<int> finished = 0;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([&, t] {
            for (int round = 0; round < rounds; ++round) {
                for (const QString& id : iconIds + symbolIds) {
                    if (ask(id, symbolIds.contains(id)) != expected.value(id))
                        wrong[t] << id;
                }
                // Programs no thread asked about before: each a new look-up in the theme.
                const QString program = QStringLiteral("org.example.Unknown%1x%2").arg(t).arg(round);
                if (ask(program + QStringLiteral(",application-x-executable/") + blue, false) != programStandIn)
                    wrong[t] << program;
            }
            ++finished;
        }));
        workers.back()->start();
    }
    // The main thread keeps answering while the threads ask.
    EXPECT_TRUE(waitUntil([&] { return finished == threads; }, 60000));
    for (auto& worker : workers)
        worker->wait();
    for (int t = 0; t < threads; ++t)
        EXPECT_TRUE(wrong[t].isEmpty()) << t << ": " << wrong[t].join(u' ').toStdString();
    EXPECT_TRUE(IconProvider::unresolved().isEmpty()) << IconProvider::unresolved().join(u',').toStdString();
}

// The names written in the window's QML files: symbols and theme names, and where they stand.
struct NamesInQml {
    QSet<QString> symbols;
    QSet<QString> icons;
    QStringList themeOnly; // "file:line" of an icon.name with no icon.source beside it
};

NamesInQml namesInQml()
{
    NamesInQml names;
    const QList<QRegularExpression> symbolForms = {
        QRegularExpression(QStringLiteral(R"re(image://symbol/([A-Za-z0-9.]+)/)re")),
        QRegularExpression(QStringLiteral(R"re(symbolUrl\(\s*"([A-Za-z0-9.]+)")re")),
    };
    const QList<QRegularExpression> iconForms = {
        QRegularExpression(QStringLiteral(R"re(image://icon/([a-z][a-z0-9-]*))re")),
        QRegularExpression(QStringLiteral(R"re(iconUrl\(\s*"([a-z][a-z0-9-]*)")re")),
        QRegularExpression(QStringLiteral(R"re(\bicon\.name:\s*"([a-z][a-z0-9-]*)")re")),
        QRegularExpression(QStringLiteral(R"re(\biconName:\s*"([a-z][a-z0-9-]*)")re")),
        // A notice's symbol is a theme name.
        QRegularExpression(QStringLiteral(R"re(\bsymbol:\s*"([a-z][a-z0-9-]*)")re")),
    };
    const QRegularExpression themeName(QStringLiteral(R"re(\bicon\.name:)re"));
    QDirIterator files(QStringLiteral(":/Larkspan"), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            for (const QRegularExpression& form : symbolForms) {
                for (auto it = form.globalMatch(line); it.hasNext();)
                    names.symbols << it.next().captured(1);
            }
            for (const QRegularExpression& form : iconForms) {
                for (auto it = form.globalMatch(line); it.hasNext();)
                    names.icons << it.next().captured(1);
            }
            // A control's icon.name is looked up in the theme alone; its icon.source (a line or
            // two away in the same control) is what shows where the theme has nothing.
            if (themeName.match(line).hasMatch()) {
                bool withSource = false;
                for (qsizetype j = std::max<qsizetype>(0, i - 3); j < std::min(lines.size(), i + 4); ++j)
                    withSource = withSource || lines[j].contains(QStringLiteral("icon.source"));
                if (!withSource)
                    names.themeOnly << path + u':' + QString::number(i + 1);
            }
        }
    }
    return names;
}

TEST(IconStandIns, EveryNameInTheWindowsQmlHasAStandIn)
{
    const NamesInQml names = namesInQml();
    // The scan found the module's files (a symbol and a theme name every popover shows).
    ASSERT_TRUE(names.symbols.contains(QStringLiteral("sparkles")));
    ASSERT_TRUE(names.icons.contains(QStringLiteral("edit-paste")));

    QStringList missing;
    for (const QString& symbol : names.symbols) {
        if (SymbolIcons::standIn(symbol, 16, Qt::black).isNull())
            missing << QStringLiteral("symbol ") + symbol;
    }
    for (const QString& icon : names.icons) {
        if (!hasGoodIconStandIn(icon))
            missing << QStringLiteral("icon ") + icon;
    }
    missing.sort();
    EXPECT_EQ(missing.join(QStringLiteral(", ")).toStdString(), "");
    EXPECT_EQ(names.themeOnly.join(QStringLiteral(", ")).toStdString(), "");
}

// What the window state hands the QML to draw.
class IconNamesTest : public WindowTest {
protected:
    IconNamesTest()
    {
        context = &front;
        meaning = &index;
        index.setModelLocator([] { return std::optional<QString>(QStringLiteral("/nonexistent/model.bin")); });
        settings.setMeaningSearch(true);
    }

    PasteContext front;
    MeaningIndex index{clock};
    PlaceholderMap placeholders{PlaceholderMap::defaultLifetime, clock};
};

TEST_F(IconNamesTest, EverySymbolAndIconTheWindowStateHandsOutHasAStandIn)
{
    QSet<QString> symbols;
    for (const ClipKind kind : allClipKinds())
        symbols << ClipRowText::symbol(kind);
    for (const QString& symbol : SearchBars::kindSymbols()) {
        if (!symbol.isEmpty())
            symbols << symbol;
    }

    // The quick actions of every kind of entry, with the front application known, a private
    // detail to restore and meaning search on.
    front.update(RunningApp{42, 7, QStringLiteral("org.gnome.gedit"), QStringLiteral("Text Editor")});
    moreServices = [this](WindowServices& services) { services.placeholders = &placeholders; };
    ContentView& window = makeView();
    const QString detail = placeholders.placeholder(QStringLiteral("ann@example.org"), FindingKind::email);
    const QList<ClipItem> entries = {
        add(QStringLiteral("Image"), 0,
            [](ClipItem& i) {
                i.setImageHash(QStringLiteral("pic"));
                i.setImageText(QStringLiteral("Invoice 42"));
            }),
        add(QStringLiteral("report.pdf"), 0,
            [](ClipItem& i) { i.setFileURLs(QStringList{QStringLiteral("/home/u/report.pdf")}); }),
        add(QStringLiteral("Tomorrow at 3pm: 350 Fifth Avenue, New York, NY 10118 — call +1 212-736-3100")),
        add(QStringLiteral("Parcel 1Z999AA10123456784 arrives Friday")),
        add(QStringLiteral("#ff8800")),
        add(QStringLiteral("Mail ") + detail),
    };
    for (const ClipItem& entry : entries) {
        for (const QuickAction& action : window.quickActions().quickActions(entry))
            symbols << action.symbol;
    }
    // Every branch above was reached: a symbol of each of its kinds of entry.
    for (const char* reached : {"photo.stack", "doc.text.viewfinder", "calendar.badge.plus", "shippingbox",
                                "paintpalette", "keyboard", "arrow.uturn.backward", "sparkle.magnifyingglass"})
        EXPECT_TRUE(symbols.contains(QString::fromLatin1(reached))) << reached;

    QStringList missing;
    for (const QString& symbol : symbols) {
        if (SymbolIcons::standIn(symbol, 16, Qt::black).isNull())
            missing << symbol;
        // The table is where the theme's name for it is looked up.
        if (std::none_of(SymbolIcons::table().begin(), SymbolIcons::table().end(),
                         [&](const SymbolIcons::Entry& e) { return symbol == QLatin1String(e.symbol); }))
            missing << symbol + QStringLiteral(" (not in the table)");
    }

    // The welcome's headings and tips.
    QSet<QString> icons;
    SettingsServices services({settings, *store});
    WelcomeFlow welcome(services);
    for (int step = 0; step <= WelcomeFlow::lastStep(); ++step) {
        ASSERT_EQ(welcome.step(), step);
        icons << welcome.headingIcon();
        for (const QVariant& tip : welcome.tips())
            icons << tip.toMap().value(QStringLiteral("icon")).toString();
        welcome.next();
    }
    // The empty list's picture, with and without a search.
    icons << window.list()->emptySymbol();
    window.query()->setQuery(QStringLiteral("nothing like this"));
    icons << window.list()->emptySymbol();
    icons.remove(QString());
    for (const QString& icon : icons) {
        if (!hasGoodIconStandIn(icon))
            missing << QStringLiteral("icon ") + icon;
    }
    missing.sort();
    EXPECT_EQ(missing.join(QStringLiteral(", ")).toStdString(), "");
}

} // namespace
} // namespace larkspan::test
