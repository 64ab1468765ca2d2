// The picture labels' precision and recall on a set of pictures whose truth is fixed when each is
// made, before the classifier sees it: screenshots of real windows under the test display (Qt's
// widgets in two styles, xterm, rxvt-unicode, LXTerminal (GTK and VTE), xmessage (Athena), with and
// without their frames, whole screens, crops, windows drawn at twice the scale, windows with few
// words), QR codes and bar codes made with ZXing's writer, text drawn in several fonts, pictures
// with words that are no screenshots (charts, diagrams, tables, slides, captioned photographs), and
// pictures with none of the labels (photographs, icons, wallpapers, plain and noisy pictures; see
// tests/pictures/fixtures/photos and their notices). Each picture also carries what its copy would
// tell: the sizes of the screen and of the windows shown when it was copied.
//
// The set is split once, by a hash of each picture's name, into a half the rules were tuned on and
// a half held out from tuning. Each label's precision and recall are printed for both halves; the
// test fails when a label given on the held-out half is right less than 9 times in 10 (and
// "screenshot" finds less than 8 of 10 screenshots there), or on the tuning half. Only the tuning
// half's pictures are listed one by one (LARKSPAN_SHOW_HELD_OUT=1 lists the held-out half too).
#include "LabelFixtures.h"
#include "PictureFixtures.h"

#include "base/Error.h"
#include "common/TestEnv.h"
#include "pictures/PictureClassifier.h"
#include "pictures/PictureCopyFacts.h"
#include "pictures/PictureLabels.h"
#include "pictures/QRCode.h"
#include "reader/DirectReading.h"

#include <gtest/gtest.h>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThreadPool>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <QtConcurrent>

#include <map>
#include <memory>

namespace larkspan::test {
namespace {

// The label names are taken from the classifier's own constants, so the truth written down for a
// picture and the labels given to it are compared as the same strings.
const QString QR = PictureClassifier::qrCode;
const QString BAR = PictureClassifier::barcode;
const QString TEXT = PictureClassifier::text;
const QString SHOT = PictureClassifier::screenshot;

// The size is set in pixels, not points, so the height of the letters in a drawn picture does not
// depend on the screen's resolution.
QFont fontOf(const char* family, int pixels, bool bold = false)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// One picture with the labels it ought to get; an empty truth means that any label given to it is
// wrong. The name does more than describe: its hash chooses the half the picture is counted in, so
// renaming a fixture can move it to the other half, and the test refuses two fixtures with one
// name.
struct Fixture {
    QString name;
    QImage picture;
    QSet<QString> truth;
    // The sizes of the windows shown when the picture was copied (the screen's are known to all).
    QList<QSize> windows = {};
};

QImage photo(const QString& name)
{
    return fixturePhoto(name);
}

// A reference instead of a copy: binding it reads nothing from the list, so this line does not
// depend on the list having been filled before this file's globals are set up.
const QStringList& photoNames = fixturePhotoNames;

// Whether a picture belongs to the half held out from tuning: fixed by its name alone (FNV-1a), so
// the split never changes when pictures are added, reordered or made differently.
bool heldOut(const QString& name)
{
    // The arithmetic is on an unsigned 32-bit number, which wraps around on overflow as FNV-1a
    // expects. A signed or wider type would give other hashes and so another split.
    quint32 hash = 2166136261u;
    for (const char c : name.toUtf8()) {
        // The byte is made unsigned first. Where char is signed, a byte of a letter outside ASCII
        // would otherwise be widened with its upper bits set and change the hash from one platform
        // to another.
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    // Only the lowest bit counts here. The start value and the multiplier are both odd, so that
    // bit is 1 when the name holds an even number of odd bytes. "noise" has four (o, i, s, e) and
    // is held out; "slide" has three (s, i, e) and is in the tuning half. One odd character added
    // to a name therefore moves its picture to the other half.
    return hash % 2 == 1;
}

// What a program showing a drawn picture has open when the picture is copied from it: a window a
// little larger than the picture, and two windows of common sizes.
QList<QSize> viewerWindows(const QImage& picture)
{
    // A code of 300x300 gets windows of 340x400, 800x600 and 1024x768. The first can never equal
    // the picture's own size, but the fixed ones can: the plain white picture is 800x600, so it
    // has the size of a window without being a screenshot.
    return {picture.size() + QSize(40, 100), QSize(800, 600), QSize(1024, 768)};
}

// ---- Screenshots of real windows ----------------------------------------------------------------

// A window as the screen shows it, once with its frame and once without (its contents alone).
struct Shot {
    // Null when a started program's window reports no frame. Both pictures are null when the
    // program is not installed, does not start or shows no window, so callers of
    // screenshotOfProgram test them before use.
    QImage framed;
    QImage contents;
};

// The picture is cut out of the whole screen, not asked of the widget, so whatever lies on top of
// the window at that moment would be in it. That is why the window is raised first and hidden
// again at the end, before the next one is shown.
Shot screenshotOf(QWidget& window)
{
    window.move(60, 60);
    window.show();
    window.raise();
    window.activateWindow();
    // The native window handle is null until the window has been created, so it is tested before
    // it is asked whether it is exposed. The result of the wait is not looked at: after ten
    // seconds the grab goes on regardless.
    waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000);
    // The window manager places and frames it; then it draws.
    QRect frame;
    // Settled means that two looks in a row find the same frame and that the frame is larger than
    // the window itself. The first look always fails, because it compares with an empty rectangle.
    // If no window manager adds a frame the condition never holds, and the wait simply ends after
    // 1.5 seconds.
    waitUntil(
        [&] {
            const QRect now = window.frameGeometry();
            const bool settled = now == frame && now.size() != window.size();
            frame = now;
            return settled;
        },
        1500);
    QApplication::processEvents();
    // A condition that is never true makes this a plain pause, giving the window time to reach the
    // screen after its events were handled. The geometry is read again afterwards, since it may
    // have changed since the last look above.
    waitUntil([] { return false; }, 300);
    frame = window.frameGeometry();
    const QRect inside = window.geometry();
    QScreen* screen = window.screen();
    Shot shot;
    // Window 0 stands for the whole screen. The frame is drawn by the window manager and is no
    // part of the widget's own window, so grabbing the widget would leave it out.
    shot.framed = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                      .toImage()
                      .convertToFormat(QImage::Format_RGB32);
    shot.contents = screen->grabWindow(0, inside.x(), inside.y(), inside.width(), inside.height())
                        .toImage()
                        .convertToFormat(QImage::Format_RGB32);
    window.hide();
    return shot;
}

// The window's contents drawn at twice the scale, as on a screen scaled by two.
QImage drawnAtTwice(QWidget& window)
{
    // The widget is painted again at double resolution, so letters and lines get real detail
    // instead of enlarged pixels; a dialog of 460x220 becomes a picture of 920x440. Nothing is
    // taken from the screen, so there is no frame.
    window.move(60, 60);
    window.show();
    waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000);
    QApplication::processEvents();
    QImage twice(window.size() * 2, QImage::Format_RGB32);
    // With a ratio of 2 the painter still works in the window's own coordinates and each unit
    // covers two pixels. Without it the window would fill only the upper left quarter of the
    // picture.
    twice.setDevicePixelRatio(2);
    twice.fill(Qt::white);
    window.render(&twice);
    window.hide();
    // The ratio is put back so that whoever reads the picture later takes it as an ordinary one
    // with this many pixels, not as one of half the size.
    twice.setDevicePixelRatio(1);
    return twice;
}
// The rows become children of the dialog through its layout, so the returned pointer is the one
// owner and frees them all. The builders below keep to the same rule: each plain new is handed to
// a parent, a layout, a tab or a view.
std::unique_ptr<QWidget> formDialog()
{
    auto dialog = std::make_unique<QWidget>();
    dialog->setWindowTitle(QStringLiteral("New account"));
    auto* form = new QFormLayout(dialog.get());
    form->addRow(QStringLiteral("Name:"), new QLineEdit(QStringLiteral("Margaret Hamilton")));
    form->addRow(QStringLiteral("Email address:"), new QLineEdit(QStringLiteral("margaret@example.org")));
    auto* country = new QComboBox;
    country->addItems({QStringLiteral("Switzerland"), QStringLiteral("Norway")});
    form->addRow(QStringLiteral("Country:"), country);
    form->addRow(new QCheckBox(QStringLiteral("Subscribe to the monthly newsletter")));
    form->addRow(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
    dialog->resize(460, 220);
    return dialog;
}

std::unique_ptr<QWidget> question()
{
    // The box is shown like any other widget by screenshotOf and not run with exec(), so it does
    // not block the test waiting for an answer.
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Unsaved changes"),
                                             QStringLiteral("Do you want to save the changes you made to the "
                                                            "document before closing?"),
                                             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box->setInformativeText(QStringLiteral("Your changes will be lost if you don't save them."));
    return box;
}

// Menu words, tool names and a status line stand around the text, so the picture shows the parts
// of a program as well as its document. The fixed size also matters to the whole-screen picture,
// where this window has to overlap the table.
std::unique_ptr<QWidget> editor(const QString& text)
{
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QStringLiteral("notes.txt - Editor"));
    for (const char* menu : {"File", "Edit", "View", "Help"})
        window->menuBar()->addMenu(QString::fromLatin1(menu));
    QToolBar* tools = window->addToolBar(QStringLiteral("Main"));
    for (const char* action : {"Open", "Save", "Print", "Find"})
        tools->addAction(QString::fromLatin1(action));
    auto* edit = new QTextEdit;
    edit->setPlainText(text);
    window->setCentralWidget(edit);
    window->statusBar()->showMessage(QStringLiteral("Ready"));
    window->resize(620, 420);
    return window;
}

std::unique_ptr<QWidget> table()
{
    auto widget = std::make_unique<QTableWidget>(8, 3);
    widget->setWindowTitle(QStringLiteral("Cities"));
    widget->setHorizontalHeaderLabels({QStringLiteral("City"), QStringLiteral("Country"), QStringLiteral("River")});
    const char* rows[][3] = {{"Vienna", "Austria", "Danube"},   {"Paris", "France", "Seine"},
                             {"London", "England", "Thames"},   {"Prague", "Czechia", "Vltava"},
                             {"Budapest", "Hungary", "Danube"}, {"Cologne", "Germany", "Rhine"},
                             {"Florence", "Italy", "Arno"},     {"Seville", "Spain", "Guadalquivir"}};
    // The bounds repeat the 8 rows and 3 columns given to the constructor and the size of the
    // array above; a row added to one has to be added to all of them. The table takes ownership of
    // the items.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 3; ++c)
            widget->setItem(r, c, new QTableWidgetItem(QString::fromLatin1(rows[r][c])));
    widget->resize(420, 320);
    return widget;
}

std::unique_ptr<QWidget> tree()
{
    auto widget = std::make_unique<QTreeWidget>();
    widget->setWindowTitle(QStringLiteral("Documents"));
    widget->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Kind")});
    for (const char* folder : {"Projects", "Invoices", "Holidays", "Recipes"}) {
        auto* item =
            new QTreeWidgetItem(widget.get(), {QString::fromLatin1(folder), QString(), QStringLiteral("Folder")});
        for (const char* file : {"summary.pdf", "letter.odt"})
            new QTreeWidgetItem(item, {QString::fromLatin1(file), QStringLiteral("24 KB"), QStringLiteral("Document")});
    }
    // This has to follow the loop, because it opens the folders that exist when it is called.
    // Opened, the four folders and their two files each make twelve rows.
    widget->expandAll();
    widget->resize(460, 330);
    return widget;
}

std::unique_ptr<QWidget> settingsTabs()
{
    auto tabs = std::make_unique<QTabWidget>();
    tabs->setWindowTitle(QStringLiteral("Preferences"));
    auto* general = new QWidget;
    auto* layout = new QVBoxLayout(general);
    auto* startup = new QGroupBox(QStringLiteral("Startup"));
    auto* inner = new QVBoxLayout(startup);
    inner->addWidget(new QCheckBox(QStringLiteral("Open the last document")));
    inner->addWidget(new QCheckBox(QStringLiteral("Check for updates automatically")));
    layout->addWidget(startup);
    auto* language = new QComboBox;
    language->addItem(QStringLiteral("English"));
    layout->addWidget(language);
    layout->addWidget(new QPushButton(QStringLiteral("Restore defaults")));
    tabs->addTab(general, QStringLiteral("General"));
    // The other two pages are left empty because just the first is visible; they are there for the
    // words on their tabs.
    tabs->addTab(new QWidget, QStringLiteral("Appearance"));
    tabs->addTab(new QWidget, QStringLiteral("Privacy"));
    tabs->resize(420, 300);
    return tabs;
}

std::unique_ptr<QWidget> viewer(const QImage& shown, const QString& title)
{
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(title);
    QToolBar* tools = window->addToolBar(QStringLiteral("View"));
    for (const char* action : {"Previous", "Next", "Zoom in", "Zoom out", "Rotate"})
        tools->addAction(QString::fromLatin1(action));
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(shown));
    label->setAlignment(Qt::AlignCenter);
    window->setCentralWidget(label);
    window->statusBar()->showMessage(title + QStringLiteral(" shown at full size"));
    // The window is sized from the picture, with room for the tool bar and the status bar, so the
    // picture is shown whole. The words are in those bars and the truth is still a screenshot with
    // text, though a photograph fills most of the window.
    window->resize(shown.width() + 60, shown.height() + 110);
    return window;
}

std::unique_ptr<QWidget> qrDialog(const QImage& code)
{
    auto dialog = std::make_unique<QWidget>();
    dialog->setWindowTitle(QStringLiteral("Connect your phone"));
    auto* layout = new QVBoxLayout(dialog.get());
    layout->addWidget(new QLabel(QStringLiteral("Scan this code with the camera of your phone.")));
    // The label shows the code at its own size and no size is set for the dialog, so the layout
    // makes room for it and the modules of the code stay sharp. This is the fixture that should
    // get three labels at once.
    auto* picture = new QLabel;
    picture->setPixmap(QPixmap::fromImage(code));
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Close));
    return dialog;
}

std::unique_ptr<QWidget> calendar()
{
    auto widget = std::make_unique<QWidget>();
    widget->setWindowTitle(QStringLiteral("Calendar"));
    auto* layout = new QVBoxLayout(widget.get());
    layout->addWidget(new QLabel(QStringLiteral("Meeting with the design team")));
    auto* days = new QCalendarWidget;
    // The date is fixed so that the month on show, and with it the picture, does not change with
    // the day the test is run.
    days->setSelectedDate(QDate(2026, 3, 18));
    layout->addWidget(days);
    return widget;
}

std::unique_ptr<QWidget> progress()
{
    auto widget = std::make_unique<QWidget>();
    widget->setWindowTitle(QStringLiteral("Copying files"));
    auto* layout = new QVBoxLayout(widget.get());
    layout->addWidget(new QLabel(QStringLiteral("Copying holiday pictures to the backup drive")));
    auto* bar = new QProgressBar;
    // A progress bar runs from 0 to 100 unless told otherwise, so this fills 42 percent of it.
    bar->setValue(42);
    layout->addWidget(bar);
    layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Cancel));
    widget->resize(420, 140);
    return widget;
}

std::unique_ptr<QWidget> files(const QString& folder)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("Open document"), folder);
    // Qt then draws the dialog itself, with widgets in the style being tested. A native dialog
    // would come from the platform, and the widget grabbed by screenshotOf would not be what is on
    // the screen.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->resize(640, 420);
    return dialog;
}

const QString prose = QStringLiteral(
    "Meeting notes\n\nThe committee agreed to move the spring market to the old town square. Stalls open "
    "at eight in the morning and close at six in the evening.\n\nPlease send your questions about the "
    "new schedule before Friday.");
const QString code = QStringLiteral("int main(int argc, char** argv)\n{\n    // read the configuration file\n"
                                    "    return run(argc, argv);\n}\n");

// Windows with few words.
std::unique_ptr<QWidget> information()
{
    // Besides its title and button the box has one word. Its truth still includes text, which
    // makes it a test of how few words are enough.
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Done"), QStringLiteral("Saved."),
                                             QMessageBox::Ok);
    return box;
}

std::unique_ptr<QWidget> entry()
{
    auto dialog = std::make_unique<QWidget>();
    dialog->setWindowTitle(QStringLiteral("Rename"));
    auto* layout = new QVBoxLayout(dialog.get());
    layout->addWidget(new QLabel(QStringLiteral("New name:")));
    layout->addWidget(new QLineEdit(QStringLiteral("summer")));
    layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
    dialog->resize(300, 120);
    return dialog;
}

// A program's header: a search field, a few buttons with symbols, a count.
std::unique_ptr<QWidget> header()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("History"));
    auto* layout = new QVBoxLayout(window.get());
    auto* bar = new QHBoxLayout;
    auto* search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search"));
    bar->addWidget(search);
    // These are read as UTF-8, unlike the other words in this file, because the second and third
    // symbols take several bytes each; read as Latin-1, every byte would become a character of its
    // own.
    for (const char* symbol : {"+", "\u2699", "\u2715"})
        bar->addWidget(new QPushButton(QString::fromUtf8(symbol)));
    layout->addLayout(bar);
    layout->addWidget(new QLabel(QStringLiteral("12 items")));
    layout->addStretch();
    window->resize(420, 260);
    return window;
}

// The window of a program started with `arguments` under the test display, found by its window
// class, with and without its frame (the window manager's _NET_FRAME_EXTENTS).
Shot screenshotOfProgram(const QString& program, const QStringList& arguments, const QString& windowClass)
{
    // Without the program or xdotool the result is two null pictures and terminals() leaves the
    // fixtures out. The set, and so the printed counts, can therefore be smaller on one machine
    // than on another without the test failing here.
    if (QStandardPaths::findExecutable(program).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return {};
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    // Runs a helper and waits for it for up to ten seconds. A tool that cannot be started leaves
    // an empty string, which the steps below take as no window found or no frame known.
    auto run = [](const QString& tool, const QStringList& args) {
        QProcess one;
        one.start(tool, args);
        one.waitForFinished(10000);
        return QString::fromUtf8(one.readAllStandardOutput()).trimmed();
    };
    auto xdotool = [&](const QStringList& args) { return run(QStringLiteral("xdotool"), args); };
    QString window;
    // The search is repeated until the window is mapped. It goes by window class and not by
    // process, so a window of the same class left from an earlier run could be found instead; if
    // several match, the first line of the answer is taken.
    waitUntil(
        [&] {
            window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                              windowClass})
                         .section(u'\n', 0, 0);
            return !window.isEmpty();
        },
        15000);
    Shot shot;
    if (!window.isEmpty()) {
        waitUntil([] { return false; }, 1500); // its text is written
        const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        // Reads one value from lines such as "WIDTH=724", which gives 724. A minus sign is allowed
        // because a window can start to the left of or above the screen. A name that is not found
        // gives 0.
        auto field = [&](const char* name) {
            return QRegularExpression(QString::fromLatin1(name) + QStringLiteral("=(-?\\d+)"))
                .match(shell)
                .captured(1)
                .toInt();
        };
        const QRect inside(field("X"), field("Y"), field("WIDTH"), field("HEIGHT"));
        // xprop prints the extents in the order left, right, top, bottom. A match gives five
        // texts, the whole match and the four numbers; no match gives an empty list, and the
        // rectangle stays that of the contents.
        const QStringList extents = QRegularExpression(QStringLiteral("= *(\\d+), *(\\d+), *(\\d+), *(\\d+)"))
                                        .match(run(QStringLiteral("xprop"), {QStringLiteral("-id"), window,
                                                                             QStringLiteral("_NET_FRAME_EXTENTS")}))
                                        .capturedTexts();
        QRect framed = inside;
        // The order differs from that of adjust(), which takes left, top, right, bottom; hence
        // index 3 comes second. With extents 1, 1, 20, 5 a window of 724x368 at (40, 60) becomes
        // one of 726x393 at (39, 40).
        if (extents.size() == 5)
            framed.adjust(-extents[1].toInt(), -extents[3].toInt(), extents[2].toInt(), extents[4].toInt());
        QScreen* screen = QGuiApplication::primaryScreen();
        auto grab = [&](const QRect& r) {
            return screen->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        shot.contents = grab(inside);
        // If the frame adds nothing, framed stays null and the caller makes no second fixture,
        // which would otherwise be the same picture under another name.
        if (framed != inside)
            shot.framed = grab(framed);
    }
    // The terminal would stay open for as long as its script sleeps, so it is ended here. Waiting
    // for its end matters too: the next program may have the same window class, and its search
    // should not find this window.
    process.kill();
    process.waitForFinished(5000);
    return shot;
}

// The directory listed differs between machines, so the exact words do too. The truth relies only
// on there being many of them.
const char* const listing = "echo 'Welcome to the shell'; ls -l /usr/share | head -20; echo 'Press enter to close "
                            "this window'";
// The backslashes are doubled so that the compiler leaves "\n" in the script and the shell's
// printf turns it into a line break.
const char* const manual =
    "printf 'LS(1)                     User Commands                     LS(1)\\n\\nNAME\\n       ls - list "
    "directory contents\\n\\nSYNOPSIS\\n       ls [OPTION]... [FILE]...\\n\\nDESCRIPTION\\n       List "
    "information about the files (the current directory by default).\\n       Sort entries alphabetically if none "
    "of the options is given.\\n\\n       -a, --all\\n              do not ignore entries starting with a "
    "dot\\n\\n       -l     use a long listing format\\n'";
// A prompt alone is too little to count as text: the fixtures made with it have "screenshot" as
// their whole truth.
const char* const promptOnly = "printf 'margaret@desk:~$ '";

QList<Fixture> terminals()
{
    QList<Fixture> out;
    const QSet<QString> shotAndText = {SHOT, TEXT};
    const QSet<QString> shotOnly = {SHOT};
    // A terminal closes when its command ends, so the script is followed by a sleep. It has to
    // outlast the search for the window (up to 15 seconds), the pause after it and the grabs.
    auto sh = [](const char* script) {
        return QStringList{QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                           QString::fromLatin1(script) + QStringLiteral("; sleep 60")};
    };
    // Each row gives up to four fixtures: without frame, with frame, cropped and at twice the
    // scale. The script ":" does nothing and leaves an empty terminal, which is a screenshot
    // without text; the empty LXTerminal is the exception, as its menu bar has words.
    const struct {
        const char* name;
        const char* program;
        QStringList options;
        const char* script;
        const char* windowClass;
        QSet<QString> truth;
        bool crop, twice;
    } runs[] = {
        {"xterm listing", "xterm", {"-geometry", "90x28+40+40"}, listing, "XTerm", shotAndText, true, true},
        {"xterm manual", "xterm", {"-rv", "-geometry", "80x24+40+40"}, manual, "XTerm", shotAndText, true, false},
        {"xterm large font",
         "xterm",
         {"-fa", "DejaVu Sans Mono", "-fs", "16", "-geometry", "70x20+40+40"},
         listing,
         "XTerm",
         shotAndText,
         false,
         false},
        {"xterm empty", "xterm", {"-geometry", "80x24+40+40"}, ":", "XTerm", shotOnly, false, false},
        {"xterm prompt", "xterm", {"-geometry", "80x10+40+40"}, promptOnly, "XTerm", shotOnly, false, false},
        {"urxvt listing", "urxvt", {"-geometry", "90x28+40+40"}, listing, "URxvt", shotAndText, true, true},
        {"urxvt manual",
         "urxvt",
         {"-fn", "xft:DejaVu Sans Mono:pixelsize=15", "-bg", "white", "-fg", "black", "-geometry", "80x24+40+40"},
         manual,
         "URxvt",
         shotAndText,
         true,
         false},
        {"urxvt empty", "urxvt", {"-geometry", "80x24+40+40"}, ":", "URxvt", shotOnly, false, false},
        {"urxvt prompt",
         "urxvt",
         {"-fn", "xft:DejaVu Sans Mono:pixelsize=18", "-geometry", "60x8+40+40"},
         promptOnly,
         "URxvt",
         shotOnly,
         false,
         false},
        {"lxterminal listing", "lxterminal", {"--geometry=90x28"}, listing, "Lxterminal", shotAndText, true, true},
        {"lxterminal manual", "lxterminal", {"--geometry=80x24"}, manual, "Lxterminal", shotAndText, false, false},
        {"lxterminal empty", "lxterminal", {"--geometry=80x24"}, ":", "Lxterminal", shotAndText, false, false},
    };
    for (const auto& r : runs) {
        QStringList arguments = r.options;
        arguments << sh(r.script);
        const Shot shot =
            screenshotOfProgram(QString::fromLatin1(r.program), arguments, QString::fromLatin1(r.windowClass));
        if (shot.contents.isNull())
            continue;
        // The sizes of the real window go with every picture made from it, including the cropped
        // and the enlarged ones. Where there is no frame an invalid size takes its place, which no
        // picture can have.
        const QList<QSize> shown = {shot.contents.size(), shot.framed.isNull() ? QSize() : shot.framed.size()};
        const QString name = QString::fromLatin1(r.name);
        out << Fixture{name + QStringLiteral(" without frame"), shot.contents, r.truth, shown};
        if (!shot.framed.isNull())
            out << Fixture{name + QStringLiteral(" with frame"), shot.framed, r.truth, shown};
        // The limits keep the cut inside the picture. Copying a rectangle that reaches beyond it
        // would pad the rest with blank pixels that no screen has shown.
        if (r.crop) // a few lines of it, cut out
            out << Fixture{name + QStringLiteral(" cropped"),
                           shot.contents.copy(QRect(0, 0, std::min(shot.contents.width(), 360),
                                                    std::min(shot.contents.height(), 140))),
                           r.truth, shown};
        // Each pixel becomes a block of two by two with no smoothing, so the letters keep hard
        // steps. This differs from drawnAtTwice, which draws the letters anew with finer detail.
        if (r.twice) // shown on a screen scaled by two
            out << Fixture{
                name + QStringLiteral(" at twice the scale"),
                shot.contents.scaled(shot.contents.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation), r.truth,
                shown};
    }
    // An Athena dialog with few words, and one with more.
    for (const auto& [name, words] :
         {std::pair{"xmessage short", "Saved."},
          std::pair{"xmessage long", "The backup of your documents finished without errors. Keep the drive "
                                     "connected until the light stops blinking."}}) {
        // The words are passed as one argument, without a shell, so their spaces need no quoting.
        // xmessage goes through the same search by window class as the terminals.
        const Shot shot =
            screenshotOfProgram(QStringLiteral("xmessage"),
                                {QStringLiteral("-geometry"), QStringLiteral("+80+80"), QStringLiteral("-buttons"),
                                 QStringLiteral("Close,Help"), QString::fromLatin1(words)},
                                QStringLiteral("Xmessage"));
        if (shot.contents.isNull())
            continue;
        const QList<QSize> shown = {shot.contents.size(), shot.framed.isNull() ? QSize() : shot.framed.size()};
        out << Fixture{QString::fromLatin1(name) + QStringLiteral(" without frame"), shot.contents, shotAndText, shown};
        if (!shot.framed.isNull())
            out << Fixture{QString::fromLatin1(name) + QStringLiteral(" with frame"), shot.framed, shotAndText, shown};
    }
    return out;
}

QList<Fixture> screenshots(const QImage& qrCode, const QString& folder)
{
    QList<Fixture> out;
    const QSet<QString> shotAndText = {SHOT, TEXT};
    for (const char* styleName : {"Fusion", "Windows"}) {
        // The style belongs to the whole application and has to be set before the windows are made
        // and shown. The application takes ownership of the style object.
        QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(styleName)));
        const QString style = QString::fromLatin1(styleName);
        // Each row holds a function that makes the window, not the window itself, so it is built
        // under the current style and can be built a second time for the enlarged picture. The
        // lambdas refer to this function's parameters, which outlive the table.
        const struct {
            const char* name;
            std::function<std::unique_ptr<QWidget>()> make;
            QSet<QString> truth;
            bool twice, crop;
        } windows[] = {
            {"form", formDialog, shotAndText, true, false},
            {"question", question, shotAndText, false, false},
            {"editor", [] { return editor(prose); }, shotAndText, false, true},
            {"code editor", [] { return editor(code); }, shotAndText, true, false},
            {"table", table, shotAndText, false, true},
            {"tree", tree, shotAndText, true, false},
            {"settings", settingsTabs, shotAndText, false, false},
            {"photo viewer", [] { return viewer(photo(QStringLiteral("coffee")), QStringLiteral("coffee.jpg")); },
             shotAndText, false, false},
            {"code dialog", [&] { return qrDialog(qrCode); }, {SHOT, TEXT, QR}, false, false},
            {"calendar", calendar, shotAndText, false, true},
            {"progress", progress, shotAndText, false, false},
            {"file dialog", [&] { return files(folder); }, shotAndText, false, false},
            {"information", information, shotAndText, false, false},
            {"entry", entry, shotAndText, false, false},
            {"header", header, shotAndText, false, false},
        };
        for (const auto& w : windows) {
            std::unique_ptr<QWidget> window = w.make();
            const Shot shot = screenshotOf(*window);
            const QList<QSize> shown = {shot.framed.size(), shot.contents.size()};
            // The style is part of the name, which keeps the names apart and also decides the
            // split: "Fusion" has four odd bytes and "Windows" five, so by heldOut the two
            // versions of a window always fall into different halves.
            const QString name = style + QLatin1Char(' ') + QString::fromLatin1(w.name);
            out << Fixture{name, shot.framed, w.truth, shown}
                << Fixture{name + QStringLiteral(" without frame"), shot.contents, w.truth, shown};
            // Takes a fifth off each side, 30 pixels off the top and 40 off the bottom, so the
            // edges are lost and words may be cut through. Contents of 620x420 leave 372x350.
            if (w.crop) // the middle of it, cut out
                out << Fixture{name + QStringLiteral(" cropped"),
                               shot.contents.copy(shot.contents.rect().adjusted(shot.contents.width() / 5, 30,
                                                                                -shot.contents.width() / 5, -40)),
                               w.truth, shown};
            if (w.twice) {
                std::unique_ptr<QWidget> again = w.make();
                out << Fixture{name + QStringLiteral(" at twice the scale"), drawnAtTwice(*again), w.truth, shown};
            }
        }
    }
    // The last style of the loop would otherwise stay in force for the two windows of the
    // whole-screen picture below.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // The empty desktop, then the whole screen with two windows open.
    QScreen* screen = QGuiApplication::primaryScreen();
    // Taken while none of this test's windows is shown: the earlier ones are hidden and the next
    // two are not yet made. Its list of windows is therefore empty, and with no words on it the
    // truth is "screenshot" alone.
    out << Fixture{QStringLiteral("empty desktop"),
                   screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32),
                   {SHOT},
                   {}};
    std::unique_ptr<QWidget> first = editor(prose);
    std::unique_ptr<QWidget> second = table();
    first->move(30, 30);
    first->show();
    // The editor reaches from x 30 to about 650 and from y 30 to about 450, so a table placed here
    // covers its lower right corner, as windows on a desktop do.
    second->move(500, 250);
    second->show();
    waitUntil([&] { return second->windowHandle() && second->windowHandle()->isExposed(); }, 10000);
    // Only the table was waited for above. This pause gives both windows time to be framed and
    // drawn before the screen is taken.
    waitUntil([] { return false; }, 800);
    const QImage whole = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    const QList<QSize> shown = {first->frameGeometry().size(), first->size(), second->frameGeometry().size(),
                                second->size()};
    out << Fixture{QStringLiteral("whole screen"), whole, shotAndText, shown}
        << Fixture{QStringLiteral("whole screen cropped"), whole.copy(QRect(20, 20, 700, 480)), shotAndText, shown};
    // Both must be gone before terminals() runs, because it takes its pictures from the same
    // screen and these windows could lie in them.
    first->hide();
    second->hide();
    return out;
}

// ---- Codes ---------------------------------------------------------------------------------------

QImage withCaption(const QImage& code, const QString& caption)
{
    // The code keeps its size and gets 40 pixels of white at each side and 20 above, with the
    // caption in a strip 50 high below it. A code of 260x260 makes a picture of 340x350 with the
    // caption between y 290 and 340.
    QImage out(code.width() + 80, code.height() + 90, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(40, 20, code);
    painter.setFont(fontOf("DejaVu Sans", 22));
    painter.drawText(QRect(0, code.height() + 30, out.width(), 50), Qt::AlignCenter, caption);
    return out;
}

QImage onPhoto(const QImage& code, const QString& photoName, int side)
{
    QImage out = photo(photoName).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out = out.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&out);
    // Places the code near the upper right corner, 20 pixels from both edges. With side 480 and a
    // code 160 wide, x is 300 and the code ends at 460; the white rectangle reaches 10 pixels
    // further all round, so the photograph does not touch the code.
    const int x = side - code.width() - 20;
    painter.fillRect(x - 10, 10, code.width() + 20, code.height() + 20, Qt::white);
    painter.drawImage(x, 20, code);
    return out;
}

// The code is made as a PNG by the program's own QRCode and read back. If none is made the result
// is a null picture, and a fixture that uses it directly is then stopped by name in the test.
QImage qr(const QString& text, int side)
{
    DirectReading::QREncoder encoder;
    const auto png = QRCode::png(text, side, encoder);
    return png ? QImage::fromData(*png).convertToFormat(QImage::Format_RGB32) : QImage();
}

QImage barcodeOf(ZXing::BarcodeFormat format, const std::string& contents, int width, int height)
{
    // The width and height are a request: the writer may return a larger matrix when the contents
    // need more room. The picture below therefore takes its size from the matrix and not from the
    // arguments.
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(format).setMargin(10).encode(contents, width, height);
    QImage out(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            out.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return out;
}

// A linear code with its digits printed under it, as on a product.
QImage withDigits(const QImage& code, const QString& digits)
{
    // No margin is added at the sides, because the code already carries its own from barcodeOf;
    // the picture grows by 40 pixels at the bottom for the digits.
    QImage out(code.width(), code.height() + 40, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, code);
    painter.setFont(fontOf("DejaVu Sans Mono", 24));
    painter.drawText(QRect(0, code.height(), out.width(), 40), Qt::AlignCenter, digits);
    return out;
}

QList<Fixture> codes()
{
    QList<Fixture> out;
    const QSet<QString> qrOnly = {QR};
    out << Fixture{QStringLiteral("qr link"), qr(QStringLiteral("https://example.org/menu"), 300), qrOnly}
        << Fixture{QStringLiteral("qr small"), qr(QStringLiteral("hello"), 120), qrOnly}
        << Fixture{QStringLiteral("qr large text"),
                   qr(QStringLiteral("The quick brown fox jumps over the lazy dog, twice and once more."), 640), qrOnly}
        << Fixture{QStringLiteral("qr wifi"), qr(QStringLiteral("WIFI:T:WPA;S:Home;P:correct horse battery;;"), 400),
                   qrOnly}
        << Fixture{QStringLiteral("qr contact"),
                   qr(QStringLiteral("BEGIN:VCARD\nVERSION:3.0\nN:Lovelace;Ada\nTEL:+441234567890\nEND:VCARD"), 360),
                   qrOnly}
        << Fixture{QStringLiteral("qr turned"),
                   qr(QStringLiteral("https://example.org/ticket/12345"), 300).transformed(QTransform().rotate(90)),
                   qrOnly}
        << Fixture{QStringLiteral("qr with caption"),
                   withCaption(qr(QStringLiteral("https://example.org/join"), 260),
                               QStringLiteral("Scan to join the network")),
                   {QR, TEXT}}
        << Fixture{QStringLiteral("qr on photo"),
                   onPhoto(qr(QStringLiteral("https://example.org/a"), 160), QStringLiteral("chelsea"), 480), qrOnly}
        << Fixture{QStringLiteral("qr on texture"),
                   onPhoto(qr(QStringLiteral("PAY 12.50 EUR"), 180), QStringLiteral("brick"), 520), qrOnly};

    // This label covers the flat codes that are not QR codes as well as the linear ones, so Data
    // Matrix, PDF417 and Aztec have the same truth as EAN-13. The digits printed under a product
    // code do not count as text; the words of a caption do, as in the last fixture.
    const QSet<QString> barOnly = {BAR};
    using F = ZXing::BarcodeFormat;
    // The contents have to suit each format or the writer refuses them: the EAN-13 and UPC-A
    // numbers end in their valid check digit, and ITF codes digits in pairs, so its number has an
    // even count of them.
    out << Fixture{QStringLiteral("ean-13"),
                   withDigits(barcodeOf(F::EAN13, "4006381333931", 380, 160), "4006381333931"), barOnly}
        << Fixture{QStringLiteral("upc-a"), withDigits(barcodeOf(F::UPCA, "036000291452", 360, 150), "036000291452"),
                   barOnly}
        << Fixture{QStringLiteral("code 128"), barcodeOf(F::Code128, "LK-2026-0042", 480, 140), barOnly}
        << Fixture{QStringLiteral("code 39"), barcodeOf(F::Code39, "PARCEL 7731", 560, 150), barOnly}
        << Fixture{QStringLiteral("itf"), barcodeOf(F::ITF, "12345678901231", 480, 140), barOnly}
        << Fixture{QStringLiteral("data matrix"), barcodeOf(F::DataMatrix, "Serial 0098-ABX", 240, 240), barOnly}
        << Fixture{QStringLiteral("pdf417"), barcodeOf(F::PDF417, "Boarding pass LKS 1203", 520, 180), barOnly}
        << Fixture{QStringLiteral("aztec"), barcodeOf(F::Aztec, "TICKET 88213", 260, 260), barOnly}
        << Fixture{QStringLiteral("code 128 with caption"),
                   withCaption(barcodeOf(F::Code128, "ORDER-55120", 420, 120), QStringLiteral("Order number")),
                   {BAR, TEXT}};
    return out;
}

// ---- Text and drawings ---------------------------------------------------------------------------

QImage written(const QStringList& lines, const QString& family, int size, QColor ink, QColor paper, int width = 900)
{
    // The distance between baselines. At size 28 it is 46, so three lines stand at 56, 102 and 148
    // in a picture 194 high, and the last one has room below for letters that hang down. Lines are
    // not wrapped; one wider than the picture is cut off.
    const int step = size * 3 / 2 + 4;
    QImage image(width, 2 * size + step * int(lines.size()), QImage::Format_RGB32);
    image.fill(paper);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(family);
    font.setPixelSize(size);
    painter.setFont(font);
    painter.setPen(ink);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(size / 2, 2 * size + step * i, lines[i]);
    return image;
}

QImage captionedPhoto(const QString& name, const QString& caption)
{
    // The longer side becomes 640 and the shape is kept, so the height differs between
    // photographs. The caption is placed from the bottom edge for that reason, in white straight
    // on the photograph with no plain ground behind it.
    QImage out = photo(name).scaled(640, 640, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    out = out.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&out);
    painter.setFont(fontOf("DejaVu Sans", 34, true));
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, out.height() - 70, out.width(), 60), Qt::AlignCenter, caption);
    return out;
}

QImage drawnTable()
{
    QImage out(640, 300, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setFont(fontOf("DejaVu Serif", 18));
    const char* cells[][3] = {{"Month", "Visitors", "Weather"},
                              {"January", "1200", "cold"},
                              {"April", "3400", "rainy"},
                              {"August", "9100", "sunny"},
                              {"October", "4100", "windy"}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c) {
            // Three columns of 200 and five rows of 52 starting at 20 end at 620 and 280, which
            // leaves the same margin of 20 on every side of the 640x300 picture.
            const QRect cell(20 + c * 200, 20 + r * 52, 200, 52);
            painter.drawRect(cell);
            painter.drawText(cell.adjusted(10, 0, 0, 0), Qt::AlignVCenter, QString::fromLatin1(cells[r][c]));
        }
    return out;
}

QImage slide()
{
    QImage out(800, 450, QImage::Format_RGB32);
    out.fill(QColor(250, 248, 240));
    QPainter painter(&out);
    // The coloured band across the top with words in it resembles the title bar of a window, yet
    // the truth for this picture is text alone.
    painter.fillRect(0, 0, 800, 90, QColor(30, 60, 110));
    painter.setFont(fontOf("DejaVu Sans", 40));
    painter.setPen(Qt::white);
    painter.drawText(QRect(40, 0, 760, 90), Qt::AlignVCenter, QStringLiteral("Plans for the coming year"));
    painter.setFont(fontOf("DejaVu Sans", 28));
    painter.setPen(QColor(40, 40, 40));
    const char* points[] = {"Open a second shop in the harbour", "Train three new apprentices",
                            "Repaint the front of the building"};
    for (int i = 0; i < 3; ++i)
        painter.drawText(60, 170 + 80 * i, QStringLiteral("\u2022 ") + QString::fromLatin1(points[i]));
    return out;
}

QImage flowChart()
{
    QImage out(700, 420, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setFont(fontOf("DejaVu Sans", 20));
    const struct {
        QRect box;
        const char* words;
    } steps[] = {{{40, 40, 180, 70}, "Order arrives"},
                 {{260, 40, 180, 70}, "Check stock"},
                 {{480, 40, 180, 70}, "Pack parcel"},
                 {{260, 260, 180, 70}, "Order supplies"}};
    painter.setBrush(QColor(220, 235, 250));
    for (const auto& step : steps) {
        painter.drawRect(step.box);
        painter.drawText(step.box, Qt::AlignCenter, QString::fromLatin1(step.words));
    }
    // The ends are worked out from the boxes by hand: the first box ends at x 40 + 180 = 220 and
    // the next begins at 260, and y 75 is half their height. Moving a box means moving its lines
    // too.
    painter.drawLine(220, 75, 260, 75);
    painter.drawLine(440, 75, 480, 75);
    painter.drawLine(350, 110, 350, 260);
    return out;
}

QList<Fixture> writing()
{
    QList<Fixture> out;
    const QSet<QString> textOnly = {TEXT};
    const QStringList letter = {QStringLiteral("Dear neighbours,"),
                                QStringLiteral("the garden party moves to Sunday afternoon because of the rain."),
                                QStringLiteral("Bring a chair and something to share.")};
    const QStringList recipe = {QStringLiteral("Apple crumble"),
                                QStringLiteral("Four apples, butter, flour and sugar."),
                                QStringLiteral("Bake for forty minutes until golden.")};
    // None of these is a screenshot, though several have what one has: straight lines, flat
    // colours, even rows of letters in a fixed-width font. A "screenshot" given to any of them
    // lowers that label's precision.
    out << Fixture{QStringLiteral("letter sans"),
                   written(letter, QStringLiteral("DejaVu Sans"), 28, Qt::black, Qt::white), textOnly}
        << Fixture{QStringLiteral("letter serif small"),
                   written(letter, QStringLiteral("DejaVu Serif"), 16, Qt::black, Qt::white, 700), textOnly}
        << Fixture{QStringLiteral("recipe large"),
                   written(recipe, QStringLiteral("DejaVu Serif"), 44, QColor(60, 40, 20), QColor(245, 235, 210), 1200),
                   textOnly}
        << Fixture{QStringLiteral("recipe inverted"),
                   written(recipe, QStringLiteral("DejaVu Sans"), 30, Qt::white, QColor(20, 40, 90)), textOnly}
        << Fixture{QStringLiteral("mono"),
                   written({QStringLiteral("error: cannot open the configuration file"),
                            QStringLiteral("warning: falling back to the default settings")},
                           QStringLiteral("DejaVu Sans Mono"), 22, QColor(30, 30, 30), Qt::white),
                   textOnly}
        << Fixture{QStringLiteral("single word pair"),
                   written({QStringLiteral("Closed today")}, QStringLiteral("DejaVu Sans"), 60, Qt::red, Qt::white,
                           600),
                   textOnly}
        << Fixture{QStringLiteral("caption on photo"),
                   captionedPhoto(QStringLiteral("rocket"), QStringLiteral("Launch day at the coast")), textOnly}
        << Fixture{QStringLiteral("caption on cat"),
                   captionedPhoto(QStringLiteral("chelsea"), QStringLiteral("Good morning from the sofa")), textOnly}
        << Fixture{QStringLiteral("drawn table"), drawnTable(), textOnly}
        << Fixture{QStringLiteral("slide"), slide(), textOnly}
        << Fixture{QStringLiteral("flow chart"), flowChart(), textOnly};
    return out;
}

// ---- Pictures with none of the labels ------------------------------------------------------------

QList<Fixture> plain()
{
    QList<Fixture> out;
    for (const QString& name : photoNames) {
        const QImage original = photo(name);
        // The enlarged copy is smoothed, so it has softer edges and four times the pixels of the
        // same photograph. Both have an empty truth.
        out << Fixture{QStringLiteral("photo ") + name, original, {}}
            << Fixture{QStringLiteral("photo ") + name + QStringLiteral(" enlarged"),
                       original.scaled(original.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                       {}};
    }
    QImage white(800, 600, QImage::Format_RGB32);
    white.fill(Qt::white);
    QImage gradient(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            gradient.setPixel(x, y, qRgb(x * 255 / 640, y * 255 / 480, 128));
    QImage noise(400, 300, QImage::Format_RGB32);
    // The fixed seed gives the same noise in every run, so a changed result comes from the
    // classifier and not from the picture.
    QRandomGenerator random(11);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            noise.setPixel(x, y, qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
    QImage shapes(600, 400, QImage::Format_RGB32);
    shapes.fill(QColor(250, 250, 250));
    {
        // The inner block ends the painter before the picture is copied into the list; the bar
        // chart below does the same.
        QPainter painter(&shapes);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(200, 60, 60));
        painter.drawEllipse(80, 60, 220, 220);
        painter.setBrush(QColor(60, 120, 200));
        painter.drawEllipse(330, 150, 200, 160);
    }
    QImage bars(600, 400, QImage::Format_RGB32);
    bars.fill(Qt::white);
    {
        QPainter painter(&bars);
        // The bars stand on a line at y 380 and grow upwards, so the one of height 330 starts at y
        // 50. The chart has no words, which is why it is here and not among the pictures with
        // text.
        const int heights[] = {120, 260, 190, 330, 80};
        for (int i = 0; i < 5; ++i)
            painter.fillRect(60 + i * 100, 380 - heights[i], 60, heights[i], QColor(70, 130, 180));
    }
    out << Fixture{QStringLiteral("white"), white, {}} << Fixture{QStringLiteral("gradient"), gradient, {}}
        << Fixture{QStringLiteral("noise"), noise, {}} << Fixture{QStringLiteral("shapes"), shapes, {}}
        << Fixture{QStringLiteral("bar chart"), bars, {}};
    return out;
}

// The drawn pictures that are no screenshots, copied from a program showing them.
QList<Fixture> drawn(const QSize& screen)
{
    QList<Fixture> out;
    // Whether a picture has words is known by the code that draws it, and that alone decides its
    // truth; none of these is a screenshot. The list of windows is left empty because the test
    // fills it in for every picture that is not a screenshot.
    for (const QList<DrawnFixture>& kind : {drawnCharts(), drawnDiagrams(), drawnTables(), drawnSlides(screen),
                                            captionedPhotos(), drawnIcons(), drawnWallpapers(screen)})
        for (const DrawnFixture& d : kind)
            out << Fixture{d.name, d.picture, d.hasText ? QSet<QString>{TEXT} : QSet<QString>{}, {}};
    return out;
}

// The tally for one label. A picture that rightly does not get the label is not counted, since
// neither precision nor recall uses that number. The names in wrong are those of the false
// positives.
struct Counts {
    int truePositives = 0;
    int falsePositives = 0;
    int falseNegatives = 0;
    QStringList wrong;
    double precision() const
    {
        const int given = truePositives + falsePositives;
        // With nothing given there is nothing to divide by, and the 0 returned does not mean that
        // the label was wrong. The test looks at the number given before it holds the precision
        // against its limit.
        return given ? double(truePositives) / given : 0;
    }
    double recall() const
    {
        const int there = truePositives + falseNegatives;
        return there ? double(truePositives) / there : 0;
    }
};

TEST(PictureClassifierFixtures, EachLabelIsRightNineTimesInTenOrMoreOnPicturesHeldOutFromTuning)
{
    // The pictures are taken from a real screen with a window manager and with X11 tools, so on
    // any other platform the test is skipped rather than failed.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 test display";
    // Checked before anything is built, because many fixtures are made from the photographs; a
    // missing file is then reported by its own name and not through a picture derived from it.
    for (const QString& name : photoNames)
        ASSERT_FALSE(photo(name).isNull()) << name.toStdString();
    QTemporaryDir folder;
    // Empty files are enough, as the file dialog shows only their names and details. They give it
    // the same entries in each run, whatever is on the machine.
    for (const char* name : {"Budget 2026.ods", "Letter to the council.odt", "Holiday photos", "Recipes.txt"})
        QFile(folder.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    QScreen* screen = QGuiApplication::primaryScreen();
    // Qt gives the geometry in its own units, which are multiplied by the ratio to get pixels, the
    // unit in which the pictures' sizes are measured.
    const QSize screenSize = screen->geometry().size() * screen->devicePixelRatio();

    QList<Fixture> fixtures = screenshots(qr(QStringLiteral("https://example.org/pair?code=4411"), 180), folder.path());
    fixtures << terminals();
    QList<Fixture> others;
    others << codes() << writing() << plain() << drawn(screenSize);
    // Screenshots keep the sizes of the real windows they came from, so this covers just the other
    // pictures. The charts added below come after the loop because it would overwrite their lists.
    for (Fixture& fixture : others)
        fixture.windows = viewerWindows(fixture.picture);
    // Charts copied from a viewer whose window fits the picture exactly: their size is a window's.
    const QList<DrawnFixture> charts = drawnCharts();
    // Three charts spread over the list, which must hold at least 25. Their truth stays text
    // alone, so they test that having exactly the size of a window is not enough to be called a
    // screenshot.
    for (int i : {0, 12, 24}) {
        const QImage& chart = charts[i].picture;
        others << Fixture{charts[i].name + QStringLiteral(" in a window that fits it"),
                          chart,
                          {TEXT},
                          {chart.size(), chart.size() + QSize(2, 26)}};
    }
    fixtures << others;
    QSet<QString> names;
    for (const Fixture& fixture : fixtures) {
        // This and the next check stop the test, because a null picture has nothing to measure,
        // and two pictures with one name would share a half and could not be told apart in the
        // report.
        ASSERT_FALSE(fixture.picture.isNull()) << fixture.name.toStdString();
        ASSERT_FALSE(names.contains(fixture.name)) << "two pictures named " << fixture.name.toStdString();
        names.insert(fixture.name);
    }

    DirectReading::Recognizer text;
    DirectReading::Codes barcodes;
    PictureClassifier classifier(&text, &barcodes);
    struct Outcome {
        PictureClassifier::Evidence evidence;
        QString error;
    };
    // The pictures are measured on several threads with one classifier, so measure must bear being
    // called at the same time. No widget is touched here; all windows were drawn before. The
    // results come back in the order of the fixtures, which lets the loop below pair them by
    // index.
    const QList<Outcome> outcomes = QtConcurrent::blockingMapped(fixtures, [&](const Fixture& fixture) {
        Outcome outcome;
        // An Error is kept with its picture instead of leaving the lambda, where it would end the
        // whole run. The loop below then reports it under the picture's name and goes on with the
        // others.
        try {
            // What the copy tells: no screenshot tool copied any of them (a copy from one is
            // labelled by that alone), the screen's size and the windows shown.
            const PictureCopyFacts copy =
                PictureCopyFacts::of(fixture.picture.size(), false, {screenSize}, fixture.windows);
            outcome.evidence = classifier.measure(encodedPicture(fixture.picture), nullptr, copy);
        } catch (const Error& error) {
            outcome.error = error.errorDescription();
        }
        return outcome;
    });

    const QStringList labels = {QR, BAR, TEXT, SHOT};
    const bool showHeldOut = qEnvironmentVariableIntValue("LARKSPAN_SHOW_HELD_OUT") == 1;
    // Per half (0 tuning, 1 held out) and per evidence (0 all, 1 the pixels and words alone).
    std::map<QString, Counts> counts[2][2];
    int pictures[2] = {0, 0};
    for (qsizetype i = 0; i < fixtures.size(); ++i) {
        const Fixture& fixture = fixtures[i];
        const Outcome& outcome = outcomes[i];
        const int half = heldOut(fixture.name) ? 1 : 0;
        ++pictures[half];
        // A failed picture is still judged, on evidence that was never filled in, so besides this
        // failure it usually also counts as missing the labels of its truth.
        EXPECT_TRUE(outcome.error.isEmpty()) << fixture.name.toStdString() << ": " << outcome.error.toStdString();
        PictureClassifier::Evidence alone = outcome.evidence;
        // Only the copy's facts are cleared. Measuring is the costly step and is done once; judge
        // is then run twice on the result, which shows what those facts add.
        alone.copy = {};
        const QStringList given = PictureLabels::fromClassifications(PictureClassifier::judge(outcome.evidence));
        const QStringList givenAlone = PictureLabels::fromClassifications(PictureClassifier::judge(alone));
        if (half == 0 || showHeldOut) {
            const auto& e = outcome.evidence;
            // H or T is the half, and S and W at the end say that the picture has the size of the
            // screen or of a window. The truth is read from a set, so its labels can come in a
            // different order than those given.
            std::printf("%s %-40s truth %-22s given %-22s flat %.3f edges %4d words %3d/%3d grid %2d/%3d/%2d %s%s\n",
                        half ? "H" : "T", qPrintable(fixture.name),
                        qPrintable(QStringList(fixture.truth.values()).join(u',')), qPrintable(given.join(u',')),
                        e.flatShare, e.straightEdges, e.sureWords, e.likelyWords, e.gridPitch, e.gridPairs,
                        e.gridGlyphs, e.copy.screenSized ? "S" : "", e.copy.windowSized ? "W" : "");
        }
        // Each label is counted by itself. A picture whose truth is a QR code and text, and which
        // is given QR code and bar code, adds a right answer for the first, a wrong one for bar
        // code, a miss for text and nothing for screenshot.
        for (int evidence = 0; evidence < 2; ++evidence)
            for (const QString& label : labels) {
                const bool said = (evidence ? givenAlone : given).contains(label);
                Counts& c = counts[half][evidence][label];
                if (said && fixture.truth.contains(label))
                    ++c.truePositives;
                else if (said) {
                    ++c.falsePositives;
                    c.wrong << fixture.name;
                } else if (fixture.truth.contains(label)) {
                    ++c.falseNegatives;
                }
            }
    }
    for (int half = 0; half < 2; ++half) {
        std::printf("\n%s: %d pictures\n%-12s %10s %10s   %s\n", half ? "held out from tuning" : "tuning",
                    pictures[half], "label", "precision", "recall", "(from the pixels and words alone)");
        for (const QString& label : labels) {
            const Counts& c = counts[half][0][label];
            const Counts& a = counts[half][1][label];
            // The first fraction is right answers of those given, the second right answers of
            // those there. With 18 right, 20 given and 25 there, it prints 18/20 and 18/25, then
            // 0.90 and 0.72. The part in brackets repeats this without the copy's facts.
            std::printf("%-12s %4d/%-4d  %4d/%-4d   %.2f %.2f   (%d/%d, %d/%d: %.2f %.2f)\n", qPrintable(label),
                        c.truePositives, c.truePositives + c.falsePositives, c.truePositives,
                        c.truePositives + c.falseNegatives, c.precision(), c.recall(), a.truePositives,
                        a.truePositives + a.falsePositives, a.truePositives, a.truePositives + a.falseNegatives,
                        a.precision(), a.recall());
            // The check of precision below passes over a label that is never given, so this one is
            // needed to notice a label that has gone silent. It does not stop the test, and the
            // rest of the table is still printed.
            EXPECT_GT(c.truePositives, 0) << label.toStdString() << " was never given";
            // Without the copy's facts a label may be given more rarely, never more wrongly.
            for (int evidence = 0; evidence < 2; ++evidence) {
                const Counts& e = counts[half][evidence][label];
                if (e.truePositives + e.falsePositives > 0) {
                    // The limit itself passes: 18 right of 20 is enough, 17 of 19 (0.89) is not.
                    // With few pictures for a label in one half, a single wrong one can be enough
                    // to fail. The names of wrongly labelled held-out pictures are replaced by
                    // their number unless the variable asks for them.
                    EXPECT_GE(e.precision(), 0.9)
                        << label.toStdString() << (half ? " (held out)" : " (tuning)")
                        << (evidence ? " from the pixels alone" : "") << " given wrongly to "
                        << (half == 0 || showHeldOut ? e.wrong.join(u", ").toStdString()
                                                     : std::to_string(e.falsePositives) + " pictures");
                }
            }
        }
    }
    // This is the one limit on recall. It applies with the copy's facts included; for the other
    // labels, and for the tuning half, recall is printed but not checked beyond the label being
    // found once.
    EXPECT_GE(counts[1][0][SHOT].recall(), 0.8) << "too few screenshots are found on the held-out half";
}

} // namespace
} // namespace larkspan::test
