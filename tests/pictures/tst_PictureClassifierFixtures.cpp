// The picture labels' precision and recall on a set of pictures whose truth is known: screenshots
// of real windows under the test display (Qt's widgets in two styles, an xterm, the whole screen),
// QR codes and bar codes made with ZXing's writer, text drawn in several fonts, drawings that are
// no screenshots (a table, a slide, a flow chart), plain and noisy pictures, and photographs with no
// code, text or screen in them (tests/fixtures/photos; see the notices). Each label's figures are
// printed; the test fails when a label given by the classifier is right less than 9 times in 10.
#include "PictureFixtures.h"

#include "base/Error.h"
#include "common/TestEnv.h"
#include "pictures/PictureClassifier.h"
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

const QString QR = PictureClassifier::qrCode;
const QString BAR = PictureClassifier::barcode;
const QString TEXT = PictureClassifier::text;
const QString SHOT = PictureClassifier::screenshot;

QFont fontOf(const char* family, int pixels, bool bold = false)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

struct Fixture {
    QString name;
    QImage picture;
    QSet<QString> truth;
};

QImage photo(const QString& name)
{
    return QImage(QStringLiteral(LARKSPAN_TEST_FIXTURES "/photos/") + name + QStringLiteral(".jpg"));
}

const QStringList photoNames = {"astronaut",         "brick",  "camera", "chelsea", "coffee", "grass", "gravel",
                                "hubble_deep_field", "retina", "rocket"};

// ---- Screenshots of real windows ----------------------------------------------------------------

// The window as the screen shows it, its frame included, once it has been drawn.
QImage screenshotOf(QWidget& window)
{
    window.move(60, 60);
    window.show();
    window.raise();
    window.activateWindow();
    waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000);
    // The window manager places and frames it; then it draws.
    QRect frame;
    waitUntil(
        [&] {
            const QRect now = window.frameGeometry();
            const bool settled = now == frame && now.size() != window.size();
            frame = now;
            return settled;
        },
        1500);
    QApplication::processEvents();
    waitUntil([] { return false; }, 300);
    frame = window.frameGeometry();
    const QImage shot = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    window.hide();
    return shot.convertToFormat(QImage::Format_RGB32);
}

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
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Unsaved changes"),
                                             QStringLiteral("Do you want to save the changes you made to the "
                                                            "document before closing?"),
                                             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box->setInformativeText(QStringLiteral("Your changes will be lost if you don't save them."));
    return box;
}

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
    window->resize(shown.width() + 60, shown.height() + 110);
    return window;
}

std::unique_ptr<QWidget> qrDialog(const QImage& code)
{
    auto dialog = std::make_unique<QWidget>();
    dialog->setWindowTitle(QStringLiteral("Connect your phone"));
    auto* layout = new QVBoxLayout(dialog.get());
    layout->addWidget(new QLabel(QStringLiteral("Scan this code with the camera of your phone.")));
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
    bar->setValue(42);
    layout->addWidget(bar);
    layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Cancel));
    widget->resize(420, 140);
    return widget;
}

std::unique_ptr<QWidget> files(const QString& folder)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("Open document"), folder);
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

// The window of the program started with `arguments` under the test display, by its window class.
QImage screenshotOfProgram(const QString& program, const QStringList& arguments, const QString& windowClass)
{
    if (QStandardPaths::findExecutable(program).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return {};
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    auto xdotool = [](const QStringList& args) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), args);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    };
    QString window;
    waitUntil(
        [&] {
            window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                              windowClass})
                         .section(u'\n', 0, 0);
            return !window.isEmpty();
        },
        15000);
    QImage shot;
    if (!window.isEmpty()) {
        waitUntil([] { return false; }, 1500); // its text is written
        const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        auto field = [&](const char* name) {
            return QRegularExpression(QString::fromLatin1(name) + QStringLiteral("=(-?\\d+)"))
                .match(shell)
                .captured(1)
                .toInt();
        };
        shot = QGuiApplication::primaryScreen()
                   ->grabWindow(0, field("X"), field("Y"), field("WIDTH"), field("HEIGHT"))
                   .toImage()
                   .convertToFormat(QImage::Format_RGB32);
    }
    process.kill();
    process.waitForFinished(5000);
    return shot;
}

QList<Fixture> screenshots(const QImage& qrCode, const QString& folder)
{
    QList<Fixture> out;
    const QSet<QString> shotAndText = {SHOT, TEXT};
    for (const char* styleName : {"Fusion", "Windows"}) {
        QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(styleName)));
        const QString style = QString::fromLatin1(styleName);
        const struct {
            const char* name;
            std::function<std::unique_ptr<QWidget>()> make;
            QSet<QString> truth;
        } windows[] = {
            {"form", formDialog, shotAndText},
            {"question", question, shotAndText},
            {"editor", [] { return editor(prose); }, shotAndText},
            {"code editor", [] { return editor(code); }, shotAndText},
            {"table", table, shotAndText},
            {"tree", tree, shotAndText},
            {"settings", settingsTabs, shotAndText},
            {"photo viewer", [] { return viewer(photo(QStringLiteral("coffee")), QStringLiteral("coffee.jpg")); },
             shotAndText},
            {"code dialog", [&] { return qrDialog(qrCode); }, {SHOT, TEXT, QR}},
            {"calendar", calendar, shotAndText},
            {"progress", progress, shotAndText},
            {"file dialog", [&] { return files(folder); }, shotAndText},
        };
        for (const auto& w : windows) {
            std::unique_ptr<QWidget> window = w.make();
            out << Fixture{style + QLatin1Char(' ') + QString::fromLatin1(w.name), screenshotOf(*window), w.truth};
        }
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // Another toolkit's window: an xterm showing a listing.
    const QImage terminal = screenshotOfProgram(
        QStringLiteral("xterm"),
        {QStringLiteral("-geometry"), QStringLiteral("90x28+40+40"), QStringLiteral("-e"), QStringLiteral("sh"),
         QStringLiteral("-c"),
         QStringLiteral("echo 'Welcome to the shell'; ls -l /usr/share | head -20; echo 'Press enter to close "
                        "this window'; sleep 60")},
        QStringLiteral("XTerm"));
    if (!terminal.isNull())
        out << Fixture{QStringLiteral("xterm"), terminal, shotAndText};

    // The whole screen with two windows open.
    std::unique_ptr<QWidget> first = editor(prose);
    std::unique_ptr<QWidget> second = table();
    first->move(30, 30);
    first->show();
    second->move(500, 250);
    second->show();
    waitUntil([&] { return second->windowHandle() && second->windowHandle()->isExposed(); }, 10000);
    waitUntil([] { return false; }, 800);
    out << Fixture{QStringLiteral("whole screen"),
                   QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32),
                   shotAndText};
    return out;
}

// ---- Codes ---------------------------------------------------------------------------------------

QImage withCaption(const QImage& code, const QString& caption)
{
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
    const int x = side - code.width() - 20;
    painter.fillRect(x - 10, 10, code.width() + 20, code.height() + 20, Qt::white);
    painter.drawImage(x, 20, code);
    return out;
}

QImage qr(const QString& text, int side)
{
    DirectReading::QREncoder encoder;
    const auto png = QRCode::png(text, side, encoder);
    return png ? QImage::fromData(*png).convertToFormat(QImage::Format_RGB32) : QImage();
}

QImage barcodeOf(ZXing::BarcodeFormat format, const std::string& contents, int width, int height)
{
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

    const QSet<QString> barOnly = {BAR};
    using F = ZXing::BarcodeFormat;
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
    QRandomGenerator random(11);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            noise.setPixel(x, y, qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
    QImage shapes(600, 400, QImage::Format_RGB32);
    shapes.fill(QColor(250, 250, 250));
    {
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
        const int heights[] = {120, 260, 190, 330, 80};
        for (int i = 0; i < 5; ++i)
            painter.fillRect(60 + i * 100, 380 - heights[i], 60, heights[i], QColor(70, 130, 180));
    }
    out << Fixture{QStringLiteral("white"), white, {}} << Fixture{QStringLiteral("gradient"), gradient, {}}
        << Fixture{QStringLiteral("noise"), noise, {}} << Fixture{QStringLiteral("shapes"), shapes, {}}
        << Fixture{QStringLiteral("bar chart"), bars, {}};
    return out;
}

struct Counts {
    int truePositives = 0;
    int falsePositives = 0;
    int falseNegatives = 0;
    QStringList wrong;
    double precision() const
    {
        const int given = truePositives + falsePositives;
        return given ? double(truePositives) / given : 0;
    }
    double recall() const
    {
        const int there = truePositives + falseNegatives;
        return there ? double(truePositives) / there : 0;
    }
};

TEST(PictureClassifierFixtures, EachLabelIsRightNineTimesInTenOrMore)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 test display";
    for (const QString& name : photoNames)
        ASSERT_FALSE(photo(name).isNull()) << name.toStdString();
    QTemporaryDir folder;
    for (const char* name : {"Budget 2026.ods", "Letter to the council.odt", "Holiday photos", "Recipes.txt"})
        QFile(folder.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);

    QList<Fixture> fixtures = screenshots(qr(QStringLiteral("https://example.org/pair?code=4411"), 180), folder.path());
    fixtures << codes() << writing() << plain();
    for (const Fixture& fixture : fixtures)
        ASSERT_FALSE(fixture.picture.isNull()) << fixture.name.toStdString();

    DirectReading::Recognizer text;
    DirectReading::Codes barcodes;
    PictureClassifier classifier(&text, &barcodes);
    struct Outcome {
        QList<ImageClassifier::Classification> ranked;
        PictureClassifier::Evidence evidence;
        QString error;
    };
    const QList<Outcome> outcomes = QtConcurrent::blockingMapped(fixtures, [&](const Fixture& fixture) {
        Outcome outcome;
        try {
            outcome.evidence = classifier.measure(encodedPicture(fixture.picture), nullptr);
            outcome.ranked = PictureClassifier::judge(outcome.evidence);
        } catch (const Error& error) {
            outcome.error = error.errorDescription();
        }
        return outcome;
    });

    std::map<QString, Counts> confident, listed;
    const QStringList labels = {QR, BAR, TEXT, SHOT};
    for (qsizetype i = 0; i < fixtures.size(); ++i) {
        const Fixture& fixture = fixtures[i];
        const Outcome& outcome = outcomes[i];
        EXPECT_TRUE(outcome.error.isEmpty()) << fixture.name.toStdString() << ": " << outcome.error.toStdString();
        const QStringList given = PictureLabels::fromClassifications(outcome.ranked);
        QStringList weak;
        for (const auto& classification : outcome.ranked)
            weak << classification.identifier;
        const auto& e = outcome.evidence;
        std::printf("%-28s truth %-28s given %-28s flat %.3f edges %4d words %3d/%3d\n", qPrintable(fixture.name),
                    qPrintable(QStringList(fixture.truth.values()).join(u',')), qPrintable(given.join(u',')),
                    e.flatShare, e.straightEdges, e.sureWords, e.likelyWords);
        for (const QString& label : labels) {
            for (auto* counts : {&confident, &listed}) {
                const bool said = counts == &confident ? given.contains(label) : weak.contains(label);
                Counts& c = (*counts)[label];
                if (said && fixture.truth.contains(label))
                    ++c.truePositives;
                else if (said) {
                    ++c.falsePositives;
                    if (counts == &confident)
                        c.wrong << fixture.name;
                } else if (fixture.truth.contains(label))
                    ++c.falseNegatives;
            }
        }
    }
    std::printf("\n%zu pictures\n%-12s %10s %10s   %s\n", size_t(fixtures.size()), "label", "precision", "recall",
                "(listed, confident or not)");
    for (const QString& label : labels) {
        const Counts& c = confident[label];
        const Counts& l = listed[label];
        std::printf("%-12s %4d/%-4d %5d/%-4d   precision %d/%d, recall %d/%d\n", qPrintable(label), c.truePositives,
                    c.truePositives + c.falsePositives, c.truePositives, c.truePositives + c.falseNegatives,
                    l.truePositives, l.truePositives + l.falsePositives, l.truePositives,
                    l.truePositives + l.falseNegatives);
        EXPECT_GT(c.truePositives, 0) << label.toStdString() << " was never given";
        EXPECT_GE(c.precision(), 0.9) << label.toStdString() << " given wrongly to "
                                      << c.wrong.join(u", ").toStdString();
    }
}

} // namespace
} // namespace larkspan::test
