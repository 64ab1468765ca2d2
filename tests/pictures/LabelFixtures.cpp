/*
 * Paints charts, diagrams, tables, slides, captioned photographs, icons and wallpapers in memory,
 * and returns them as lists of DrawnFixture: a name, an image and a flag set by hand to say
 * whether words were drawn. Charts go through one painter routine steered by a style record, and
 * box diagrams through one lambda; the other kinds are painted inside their own functions. Random
 * choices come from generators with fixed seeds, so the order in which numbers are drawn is part
 * of what a picture looks like. The images are RGB32, without transparency, and since a new QImage
 * holds unset memory each one is filled before shapes go on. Drawing text needs a running
 * QGuiApplication.
 */
#include "LabelFixtures.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cmath>

namespace larkspan::test {

namespace {

// Sizes are in pixels rather than points, so text takes the same room whatever the screen's
// resolution. The size must be above zero, or Qt refuses it and keeps the font's earlier size.
QFont font(const QString& family, int pixels, bool bold = false)
{
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Callers pick from this list by index modulo its length, so adding or moving a family changes the
// lettering of many pictures. Where a family is not installed, Qt puts another font in its place.
const QStringList families = {QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Serif"),
                              QStringLiteral("DejaVu Sans Condensed")};

// Colour sets of common chart programs.
const QList<QList<QColor>> palettes = {
    {QColor(31, 119, 180), QColor(255, 127, 14), QColor(44, 160, 44), QColor(214, 39, 40), QColor(148, 103, 189)},
    {QColor(68, 114, 196), QColor(237, 125, 49), QColor(165, 165, 165), QColor(255, 192, 0), QColor(91, 155, 213)},
    {QColor(0, 63, 92), QColor(88, 80, 141), QColor(188, 80, 144), QColor(255, 99, 97), QColor(255, 166, 0)},
    {QColor(27, 158, 119), QColor(217, 95, 2), QColor(117, 112, 179), QColor(231, 41, 138), QColor(102, 166, 30)},
};

// The pie and the donut take a path of their own in chart(); the other kinds share axes and ticks
// and then part in a switch.
enum class ChartKind {
    bars,
    groupedBars,
    horizontalBars,
    stackedBars,
    line,
    lines,
    area,
    scatter,
    pie,
    donut,
    histogram
};

// drawnCharts() fills this by position, so the order of the fields is part of the contract:
// several neighbours are plain ints or bools, and a swap would still compile.
struct ChartStyle {
    ChartKind kind;
    QSize size;
    bool words;     // title, axis titles, legend, tick labels
    bool grid;      // grid lines
    bool antialias; // smooth lines
    bool dark;      // a dark theme
    // In pixels. The margins, the row height of the legend and the bold title, which is six pixels
    // larger, are all worked out from it.
    int fontSize;
    // This index and the palette index below wrap round by modulo, so they may run past the end of
    // their lists but must not be negative.
    int family;
    int palette;
    // Besides starting the random generator it picks the tint of light paper and the scale of the
    // tick labels.
    quint32 seed;
};

const QStringList titles = {"Monthly sales by region",  "Visitors to the museum",         "Rainfall over the year",
                            "Energy use per household", "Orders shipped each week",       "Average temperature",
                            "Members of the club",      "Books borrowed from the library"};
// A pie can have five slices and names them from here. With fewer names mid() would return a
// shorter list, and the last slices would be missing from the legend.
const QStringList seriesNames = {"North", "South", "East", "West", "Online"};
const QStringList months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Works in layers: paper, title, then either a disc or axes with data, and the legend last. The
// generator is read in a fixed sequence along the way, so an extra random call in the middle
// changes whatever is drawn after it for the same seed.
QImage chart(const ChartStyle& style)
{
    QRandomGenerator random(style.seed);
    QImage out(style.size, QImage::Format_RGB32);
    // A light chart gets off-white paper when its seed divides by three. drawnCharts() counts
    // seeds up from 7, so seeds 9, 12 and so on get it, which are the variants without words.
    const QColor paper = style.dark ? QColor(34, 36, 40) : (style.seed % 3 == 0 ? QColor(248, 248, 248) : Qt::white);
    const QColor ink = style.dark ? QColor(220, 220, 220) : QColor(40, 40, 40);
    const QColor gridColour = style.dark ? QColor(70, 72, 78) : QColor(220, 220, 220);
    out.fill(paper);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing, style.antialias);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QList<QColor>& colours = palettes[style.palette % palettes.size()];
    const QString family = families[style.family % families.size()];
    const int w = style.size.width(), h = style.size.height();
    const int fs = style.fontSize;
    // Starts as an empty rectangle at the top left corner; setRight and setBottom then stretch it
    // without moving that corner. With words at 640 by 420 and a font of 13 the plot runs from x
    // 69 to 490 and from y 56 to 354, and the 150 pixels on the right are kept for the legend.
    QRect plot(style.words ? 3 * fs + 30 : 20, style.words ? 2 * fs + 30 : 20, 0, 0);
    plot.setRight(w - (style.words ? 150 : 20));
    plot.setBottom(h - (style.words ? 2 * fs + 40 : 20));
    // One to three series, and below it five to eleven categories. There are twelve month names,
    // so no label comes up twice in a chart.
    const int seriesCount = 1 + int(random.bounded(3));
    const int categories = 5 + int(random.bounded(7));
    QStringList series = seriesNames.mid(0, seriesCount);
    // Drawn even when no title will be painted, so that a style with words and one without read
    // the same numbers afterwards and show the same data.
    const int titleIndex = int(random.bounded(titles.size()));

    if (style.words) {
        p.setPen(ink);
        p.setFont(font(family, fs + 6, true));
        p.drawText(QRect(0, 6, w, 2 * fs + 14), Qt::AlignCenter, titles[titleIndex]);
    }
    const bool round = style.kind == ChartKind::pie || style.kind == ChartKind::donut;
    if (round) {
        // The largest square that fits the plot, centred in it, so the pie stays round on a wide
        // image.
        const int side = std::min(plot.width(), plot.height());
        const QRect disc(plot.left() + (plot.width() - side) / 2, plot.top() + (plot.height() - side) / 2, side, side);
        // Qt counts pie angles in sixteenths of a degree, anticlockwise from three o'clock, so
        // this starts at the top.
        int start = 90 * 16;
        const int slices = 3 + int(random.bounded(3));
        QList<int> shares;
        int total = 0;
        for (int i = 0; i < slices; ++i) {
            shares << 10 + int(random.bounded(40));
            total += shares.last();
        }
        for (int i = 0; i < slices; ++i) {
            // Whole-number division drops fractions, so the last slice takes whatever is left of
            // the circle. Shares of 10, 20 and 40 give spans of 822 and 1645, and the last gets
            // 7200 - 3907 = 3293 where its own division would give 3291 and leave a thin gap.
            const int span = i + 1 == slices ? 90 * 16 + 360 * 16 - start : shares[i] * 360 * 16 / total;
            // An outline in the paper's colour parts the slices from each other.
            p.setPen(QPen(paper, 2));
            p.setBrush(colours[i % colours.size()]);
            p.drawPie(disc, start, span);
            start += span;
        }
        // The hole is a disc of paper painted over the finished pie, half its radius, so it has to
        // come after the slices.
        if (style.kind == ChartKind::donut) {
            p.setBrush(paper);
            p.setPen(Qt::NoPen);
            p.drawEllipse(disc.center(), side / 4, side / 4);
        }
        // The legend below lists this variable, so it must now hold one name for each slice
        // instead of one for each series.
        series = seriesNames.mid(0, slices);
    } else {
        // Axes, grid and ticks.
        const int ticks = 5;
        p.setFont(font(family, fs));
        for (int i = 0; i <= ticks; ++i) {
            // Multiplies before dividing, so the rounding stays within a pixel instead of growing
            // from tick to tick.
            const int y = plot.bottom() - i * plot.height() / ticks;
            if (style.grid) {
                p.setPen(QPen(gridColour, 1));
                p.drawLine(plot.left(), y, plot.right(), y);
            }
            p.setPen(ink);
            p.drawLine(plot.left() - 5, y, plot.left(), y);
            // The labels are not tied to the data, which is placed as a share of the plot's
            // height. Seed 7 gives steps of 20 * (1 + 2) = 60, so the axis reads 0 to 300.
            if (style.words)
                p.drawText(QRect(0, y - fs, plot.left() - 8, 2 * fs), Qt::AlignRight | Qt::AlignVCenter,
                           QString::number(i * 20 * (1 + style.seed % 5)));
        }
        p.setPen(QPen(ink, 1));
        p.drawLine(plot.bottomLeft(), plot.bottomRight());
        p.drawLine(plot.bottomLeft(), plot.topLeft());
        const double step = double(plot.width()) / categories;
        // Ignores its arguments: each call takes the next random number and returns a share from
        // 0.15 up to 0.95. Calling it twice for one point gives two different values, so callers
        // keep the result if they need it again.
        auto value = [&](int, int) { return 0.15 + 0.8 * random.generateDouble(); };
        if (style.words)
            for (int c = 0; c < categories; ++c) {
                p.setPen(ink);
                p.drawText(QRectF(plot.left() + c * step, plot.bottom() + 6, step, fs + 8), Qt::AlignCenter,
                           months[c % months.size()]);
            }
        switch (style.kind) {
        case ChartKind::bars:
        case ChartKind::histogram:
        case ChartKind::groupedBars:
        case ChartKind::stackedBars: {
            // The number of bars side by side in a category. Stacked bars share one column, so for
            // them it stays 1 and the inner loop counts the series instead.
            const int groups = style.kind == ChartKind::groupedBars ? seriesCount : 1;
            for (int c = 0; c < categories; ++c) {
                double base = 0;
                for (int s = 0; s < (style.kind == ChartKind::stackedBars ? seriesCount : groups); ++s) {
                    // Each stacked part is divided by the number of series, so the full column
                    // stays under 0.95 of the plot like a single bar.
                    const double v = value(c, s) / (style.kind == ChartKind::stackedBars ? seriesCount : 1);
                    // Histogram bars touch; the others leave a fifth of the step free, half on
                    // each side. With a step of 60 and three groups the gap is 12 and each bar is
                    // 16 wide, at offsets 6, 22 and 38.
                    const double gap = style.kind == ChartKind::histogram ? 0 : step * 0.2;
                    const double bw = (step - gap) / groups;
                    const double x = plot.left() + c * step + gap / 2 + (groups > 1 ? s * bw : 0);
                    const double top = plot.bottom() - (base + v) * plot.height();
                    p.fillRect(QRectF(x, top, bw, v * plot.height()), colours[s % colours.size()]);
                    // Touching bars would run together, so each is outlined in the paper's colour.
                    // No brush has been set on this path, so drawRect adds only the outline.
                    if (style.kind == ChartKind::histogram) {
                        p.setPen(paper);
                        p.drawRect(QRectF(x, top, bw, v * plot.height()));
                    }
                    // The next part of the stack begins where this one ends.
                    if (style.kind == ChartKind::stackedBars)
                        base += v;
                }
            }
            break;
        }
        case ChartKind::horizontalBars: {
            const double bh = double(plot.height()) / categories;
            // Here the categories run down the plot. A bar fills the middle 70 percent of its band
            // and starts one pixel to the right, beside the axis line instead of over it.
            for (int c = 0; c < categories; ++c)
                p.fillRect(
                    QRectF(plot.left() + 1, plot.top() + c * bh + bh * 0.15, value(c, 0) * plot.width(), bh * 0.7),
                    colours[c % 2]);
            break;
        }
        case ChartKind::line:
        case ChartKind::lines:
        case ChartKind::area: {
            for (int s = 0; s < (style.kind == ChartKind::line ? 1 : seriesCount); ++s) {
                QPainterPath path;
                QList<QPointF> points;
                // Points sit in the middle of their category, above the month label: with a step
                // of 60 they fall 30, 90 and 150 pixels from the axis.
                for (int c = 0; c < categories; ++c)
                    points << QPointF(plot.left() + (c + 0.5) * step, plot.bottom() - value(c, s) * plot.height());
                path.moveTo(points.first());
                for (const QPointF& point : points.mid(1))
                    path.lineTo(point);
                if (style.kind == ChartKind::area) {
                    // A copy is taken down to the axis and filled, while the original path stays
                    // open. Otherwise the line drawn later would also run along the sides and the
                    // bottom of the area.
                    QPainterPath filled = path;
                    filled.lineTo(points.last().x(), plot.bottom());
                    filled.lineTo(points.first().x(), plot.bottom());
                    QColor fill = colours[s % colours.size()];
                    // Partly transparent, so that an earlier series still shows through a later
                    // one.
                    fill.setAlpha(110);
                    p.fillPath(filled, fill);
                }
                p.setPen(QPen(colours[s % colours.size()], 2 + s % 2));
                // drawPath also fills with the current brush, and the markers of the previous
                // series leave one set.
                p.setBrush(Qt::NoBrush);
                p.drawPath(path);
                for (const QPointF& point : points) {
                    p.setBrush(colours[s % colours.size()]);
                    p.drawEllipse(point, 3, 3);
                }
            }
            break;
        }
        case ChartKind::scatter:
            for (int s = 0; s < seriesCount; ++s)
                for (int i = 0; i < 40; ++i) {
                    // The painter keeps this setting after the loop, which is why the axis titles
                    // set the ink pen again; with no pen, text would not appear.
                    p.setPen(Qt::NoPen);
                    p.setBrush(colours[s % colours.size()]);
                    p.drawEllipse(QPointF(plot.left() + random.generateDouble() * plot.width(),
                                          plot.bottom() - random.generateDouble() * plot.height()),
                                  4, 4);
                }
            break;
        default: break;
        }
        if (style.words) {
            p.setPen(ink);
            p.setFont(font(family, fs));
            p.drawText(QRect(plot.left(), h - fs - 16, plot.width(), fs + 10), Qt::AlignCenter,
                       QStringLiteral("Month of the year"));
            // After the turn, the painter's x axis points up the page, so a rectangle centred on
            // zero and as long as the plot is high centres the words beside it. The restore
            // matters because the legend uses the same painter and page coordinates.
            p.save();
            p.translate(12, plot.center().y());
            p.rotate(-90);
            p.drawText(QRect(-plot.height() / 2, -2, plot.height(), fs + 6), Qt::AlignCenter,
                       QStringLiteral("Number of people"));
            p.restore();
        }
    }
    if (style.words) {
        // The legend.
        p.setFont(font(family, fs));
        // Fifteen pixels to the right of the plot's edge, inside the margin set aside above.
        const int x = w - 135;
        int y = plot.top() + 10;
        for (int s = 0; s < series.size(); ++s) {
            p.fillRect(x, y, 14, 14, colours[s % colours.size()]);
            p.setPen(ink);
            // drawText with a point takes the baseline, not the top, so twelve pixels down sets
            // the name level with its 14 pixel square.
            p.drawText(x + 20, y + 12, series[s]);
            y += fs + 10;
        }
    }
    return out;
}

} // namespace

// File names without folder or ending, as fixturePhoto() expects them. The list is built when the
// program starts, so a static object in another source file must not read it in its own
// initialiser.
const QStringList fixturePhotoNames = {"astronaut",         "brick",  "camera", "chelsea", "coffee", "grass", "gravel",
                                       "hubble_deep_field", "retina", "rocket"};

// LARKSPAN_TEST_FIXTURES has to be a string literal, since it is joined to the path while
// compiling. A file that cannot be read raises no error: the result is a null image, which the
// conversion passes on as null.
QImage fixturePhoto(const QString& name)
{
    return QImage(QStringLiteral(LARKSPAN_TEST_FIXTURES "/photos/") + name + QStringLiteral(".jpg"))
        .convertToFormat(QImage::Format_RGB32);
}

// Three variants of each of the eleven kinds make 33 charts. The running number n steers size,
// font and colours, so that neighbours in the list differ in more than their kind.
QList<DrawnFixture> drawnCharts()
{
    QList<DrawnFixture> out;
    using K = ChartKind;
    // Add new kinds at the end. One put in the middle would shift n and the seed for those after
    // it, and so change their pictures.
    const struct {
        const char* name;
        K kind;
    } kinds[] = {
        {"bar chart", K::bars},           {"grouped bars", K::groupedBars}, {"horizontal bars", K::horizontalBars},
        {"stacked bars", K::stackedBars}, {"line chart", K::line},          {"line chart series", K::lines},
        {"area chart", K::area},          {"scatter plot", K::scatter},     {"pie chart", K::pie},
        {"donut chart", K::donut},        {"histogram", K::histogram}};
    const QSize sizes[] = {{640, 420}, {800, 500}, {560, 380}, {1000, 620}, {720, 450}, {900, 560}};
    quint32 seed = 7;
    int n = 0;
    for (const auto& kind : kinds) {
        // With words (title, axes, legend), in two looks; and one without any word.
        for (int variant = 0; variant < 3; ++variant, ++n) {
            // Values follow the order of the fields in ChartStyle. The second bar chart has n = 1
            // and variant = 1: size 560 by 380, words but no grid, smooth lines, a font of 13 + 4
            // = 17 pixels, the third family and palette, and seed 8.
            ChartStyle style{kind.kind,
                             sizes[(n + variant) % 6],
                             variant < 2,
                             variant != 1,
                             (n + variant) % 4 != 3,
                             variant == 1 && n % 3 == 0,
                             13 + (n * 3 + variant) % 6,
                             n + variant,
                             n + variant,
                             seed++};
            const QString name = QString::fromLatin1(kind.name)
                                 + (variant == 0   ? QStringLiteral(" with words")
                                    : variant == 1 ? QStringLiteral(" with words, second look")
                                                   : QStringLiteral(" without words"));
            out << DrawnFixture{name, chart(style), style.words};
        }
    }
    return out;
}

// The pictures are laid out by hand in fixed pixel positions. The flag at the end of each entry
// must be kept in step with its words: only the diagram with empty labels carries false.
QList<DrawnFixture> drawnDiagrams()
{
    QList<DrawnFixture> out;
    // Boxes joined by lines: a flow chart, an organisation chart, a network, a timeline, a mind map.
    struct Box {
        QRect rect;
        const char* words;
    };
    // Links are pairs of positions in the list of boxes, and they are not checked, so they have to
    // be renumbered when a box is inserted or removed. An empty title or label means no text, but
    // the pointer itself must not be null because its first character is read.
    auto diagram = [](QSize size, const QList<Box>& boxes, const QList<QPair<int, int>>& links, QColor fill,
                      bool rounded, int fontSize, const QString& family, const char* title) {
        QImage out(size, QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(60, 60, 60), 2));
        // Lines run from centre to centre and are drawn first; the filled boxes then cover the
        // ends, so the lines seem to stop at the borders.
        for (const auto& [a, b] : links)
            p.drawLine(boxes[a].rect.center(), boxes[b].rect.center());
        p.setFont(font(family, fontSize));
        for (const Box& box : boxes) {
            p.setBrush(fill);
            p.setPen(QPen(fill.darker(160), 2));
            if (rounded)
                p.drawRoundedRect(box.rect, 12, 12);
            else
                p.drawRect(box.rect);
            p.setPen(QColor(20, 20, 20));
            if (*box.words)
                p.drawText(box.rect, Qt::AlignCenter | Qt::TextWordWrap, QString::fromLatin1(box.words));
        }
        if (*title) {
            p.setFont(font(family, fontSize + 8, true));
            p.drawText(QRect(0, 8, size.width(), fontSize + 20), Qt::AlignCenter, QString::fromLatin1(title));
        }
        return out;
    };
    out << DrawnFixture{QStringLiteral("flow chart of an order"),
                        diagram({760, 480},
                                {{{40, 80, 160, 70}, "Order arrives"},
                                 {{300, 80, 160, 70}, "Check stock"},
                                 {{560, 80, 160, 70}, "Pack parcel"},
                                 {{300, 300, 160, 70}, "Order supplies"},
                                 {{560, 300, 160, 70}, "Send invoice"}},
                                {{0, 1}, {1, 2}, {1, 3}, {2, 4}}, QColor(220, 235, 250), false, 18,
                                QStringLiteral("DejaVu Sans"), "How an order is handled"),
                        true}
        << DrawnFixture{QStringLiteral("organisation chart"),
                        diagram({820, 420},
                                {{{330, 60, 160, 60}, "Director"},
                                 {{60, 220, 160, 60}, "Finance"},
                                 {{330, 220, 160, 60}, "Production"},
                                 {{600, 220, 160, 60}, "Marketing"},
                                 {{330, 330, 160, 60}, "Workshop"}},
                                {{0, 1}, {0, 2}, {0, 3}, {2, 4}}, QColor(255, 236, 200), true, 20,
                                QStringLiteral("DejaVu Serif"), ""),
                        true}
        << DrawnFixture{QStringLiteral("network diagram"),
                        diagram({700, 500},
                                {{{300, 40, 110, 50}, "Router"},
                                 {{60, 220, 110, 50}, "Printer"},
                                 {{300, 220, 110, 50}, "Server"},
                                 {{540, 220, 110, 50}, "Laptop"},
                                 {{180, 400, 110, 50}, "Phone"},
                                 {{420, 400, 110, 50}, "Camera"}},
                                {{0, 1}, {0, 2}, {0, 3}, {2, 4}, {2, 5}}, QColor(210, 245, 215), true, 17,
                                QStringLiteral("DejaVu Sans"), ""),
                        true}
        << DrawnFixture{QStringLiteral("boxes without words"),
                        diagram({600, 400},
                                {{{40, 40, 140, 70}, ""},
                                 {{240, 40, 140, 70}, ""},
                                 {{440, 40, 120, 70}, ""},
                                 {{240, 260, 140, 70}, ""}},
                                {{0, 1}, {1, 2}, {1, 3}}, QColor(230, 230, 250), false, 16,
                                QStringLiteral("DejaVu Sans"), ""),
                        false}
        << DrawnFixture{QStringLiteral("mind map"),
                        diagram({900, 560},
                                {{{370, 240, 160, 70}, "Holiday plans"},
                                 {{60, 60, 150, 56}, "Train tickets"},
                                 {{690, 60, 150, 56}, "Hotel rooms"},
                                 {{60, 440, 150, 56}, "Packing list"},
                                 {{690, 440, 150, 56}, "Museum visits"}},
                                {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, QColor(255, 250, 205), true, 18,
                                QStringLiteral("DejaVu Sans"), ""),
                        true};
    // A timeline with labelled years.
    {
        QImage t(900, 300, QImage::Format_RGB32);
        t.fill(QColor(252, 252, 252));
        QPainter p(&t);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(80, 80, 80), 3));
        p.drawLine(40, 150, 860, 150);
        const char* events[] = {"Founded", "First shop", "New factory", "Exports begin", "Centenary"};
        p.setFont(font(QStringLiteral("DejaVu Sans"), 17));
        for (int i = 0; i < 5; ++i) {
            // Stations stand at 80, 260, 440, 620 and 800. The labels are 160 wide and so fit
            // within the distance of 180.
            const int x = 80 + i * 180;
            p.setBrush(QColor(200, 80, 60));
            p.drawEllipse(QPoint(x, 150), 9, 9);
            // Labels and years swap sides at each station: the first has its label above the line
            // and 1926 below, the second has 1951 above and its label below.
            p.drawText(QRect(x - 80, i % 2 ? 170 : 90, 160, 40), Qt::AlignCenter, QString::fromLatin1(events[i]));
            p.drawText(QRect(x - 60, i % 2 ? 110 : 190, 120, 30), Qt::AlignCenter, QString::number(1926 + 25 * i));
        }
        out << DrawnFixture{QStringLiteral("timeline"), t, true};
    }
    // A Venn diagram.
    {
        QImage v(640, 460, QImage::Format_RGB32);
        v.fill(Qt::white);
        QPainter p(&v);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Half transparent, like the second circle, so the strip from x 260 to 380 where they
        // overlap shows a mixed colour.
        p.setBrush(QColor(66, 133, 244, 120));
        p.drawEllipse(120, 90, 260, 260);
        p.setBrush(QColor(234, 67, 53, 120));
        p.drawEllipse(260, 90, 260, 260);
        // The circles were drawn without an outline; the words need a pen again.
        p.setPen(Qt::black);
        p.setFont(font(QStringLiteral("DejaVu Serif"), 22));
        p.drawText(150, 230, QStringLiteral("Cats"));
        p.drawText(420, 230, QStringLiteral("Dogs"));
        p.drawText(QRect(0, 380, 640, 50), Qt::AlignCenter, QStringLiteral("Pets in our street"));
        out << DrawnFixture{QStringLiteral("venn diagram"), v, true};
    }
    return out;
}

// Draws one set of rows in four looks, each with a larger font than the last. The code counts on
// four cells in each row, while the image grows by itself when a row is added.
QList<DrawnFixture> drawnTables()
{
    QList<DrawnFixture> out;
    const QList<QStringList> rows = {
        {"Product", "Price", "Stock", "Supplier"},     {"Apples", "2.40", "120", "Orchard farm"},
        {"Bread", "3.10", "45", "Village bakery"},     {"Cheese", "7.80", "30", "Mountain dairy"},
        {"Coffee", "9.50", "64", "Harbour roasters"},  {"Honey", "6.20", "18", "Garden bees"},
        {"Lemons", "1.90", "200", "Southern growers"}, {"Olive oil", "11.30", "25", "Grove estate"},
    };
    // Ruled all over, ruled under the header only, striped rows, and a spreadsheet's grid.
    for (int look = 0; look < 4; ++look) {
        const int fs = 15 + look * 2;
        // Cells grow with the font. The first look has a font of 15, so cells are 165 by 36 and
        // the image, with a margin of 20 all round, is 700 by 328.
        const int cw = 60 + fs * 7, rh = fs * 2 + 6;
        QImage t(cw * 4 + 40, rh * int(rows.size()) + 40, QImage::Format_RGB32);
        t.fill(look == 3 ? QColor(255, 255, 255) : QColor(253, 253, 250));
        QPainter p(&t);
        p.setFont(font(families[look % families.size()], fs));
        for (int r = 0; r < rows.size(); ++r) {
            // Backgrounds come first in a row, then borders, then text. Only odd rows are striped,
            // so the header in row 0 keeps its own band.
            if (look == 2 && r % 2)
                p.fillRect(20, 20 + r * rh, cw * 4, rh, QColor(235, 240, 248));
            if (r == 0 && look != 3)
                p.fillRect(20, 20, cw * 4, rh, QColor(60, 90, 140));
            for (int c = 0; c < 4; ++c) {
                const QRect cell(20 + c * cw, 20 + r * rh, cw, rh);
                p.setPen(look == 3 ? QColor(200, 200, 200) : QColor(120, 120, 120));
                if (look == 0 || look == 3)
                    p.drawRect(cell);
                // White text relies on the dark header band, which the last look does not have, so
                // its header stays black.
                p.setPen(r == 0 && look != 3 ? Qt::white : Qt::black);
                // The price and stock columns are aligned to the right, as numbers usually are;
                // their headings follow.
                p.drawText(cell.adjusted(8, 0, -8, 0),
                           (c == 1 || c == 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, rows[r][c]);
            }
            if (look == 1 && r == 0) {
                p.setPen(QPen(Qt::black, 2));
                p.drawLine(20, 20 + rh, 20 + 4 * cw, 20 + rh);
            }
        }
        // Indexed by look, so the order must match the conditions in the loop above.
        static const char* names[] = {"table ruled", "table with a header rule", "table striped", "table gridded"};
        out << DrawnFixture{QString::fromLatin1(names[look]), t, true};
    }
    return out;
}

// The second slide takes the caller's screen size, which must not be empty; the other three have
// fixed sizes.
QList<DrawnFixture> drawnSlides(QSize screen)
{
    QList<DrawnFixture> out;
    const struct {
        const char* title;
        QStringList points;
    } decks[] = {
        {"Plans for the coming year",
         {"Open a second shop in the harbour", "Train three new apprentices", "Repaint the front of the building"}},
        {"Why we recycle", {"Less waste in the ground", "Cheaper raw materials", "Cleaner rivers and seas"}},
        {"Quarterly results", {"Sales grew by a fifth", "Two new customers in the north", "Costs stayed the same"}},
        {"Welcome to the team", {"Meet your colleagues", "Find your desk and your tools", "Lunch is at noon"}},
    };
    const QSize sizes[] = {{800, 450}, screen, {1024, 576}, {1280, 720}};
    for (int d = 0; d < 4; ++d) {
        const QSize size = sizes[d];
        QImage s(size, QImage::Format_RGB32);
        // The layout is written for a slide 800 wide and scaled by width alone. At 1280 the factor
        // is 1.6: the title is 60 pixels high, the points 41, and their baselines lie at 272, 400
        // and 528. A slide much wider than it is high would lose its last point, whose baseline
        // lies at 330 * k.
        const double k = size.width() / 800.0;
        QPainter p(&s);
        p.setRenderHint(QPainter::Antialiasing);
        // Either branch covers the whole image, and the text colour chosen further down depends on
        // the same test, so the two must change together.
        if (d % 2 == 0) {
            s.fill(QColor(250, 248, 240));
            p.fillRect(0, 0, size.width(), int(90 * k), QColor(30, 60, 110));
        } else {
            QLinearGradient g(0, 0, size.width(), size.height());
            g.setColorAt(0, QColor(20, 30, 60));
            g.setColorAt(1, QColor(60, 20, 80));
            p.fillRect(s.rect(), g);
        }
        p.setFont(font(families[d % families.size()], int(38 * k), true));
        p.setPen(Qt::white);
        p.drawText(QRect(int(40 * k), 0, size.width(), int(90 * k)), Qt::AlignVCenter,
                   QString::fromLatin1(decks[d].title));
        p.setFont(font(families[d % families.size()], int(26 * k)));
        p.setPen(d % 2 == 0 ? QColor(40, 40, 40) : QColor(235, 235, 235));
        for (int i = 0; i < decks[d].points.size(); ++i)
            p.drawText(int(60 * k), int((170 + 80 * i) * k), QStringLiteral("\u2022 ") + decks[d].points[i]);
        out << DrawnFixture{QStringLiteral("slide %1").arg(d + 1), s, true};
    }
    return out;
}

// Captions and photographs are paired by position, and the loop runs over exactly ten of each.
QList<DrawnFixture> captionedPhotos()
{
    QList<DrawnFixture> out;
    const char* captions[] = {"Launch day at the coast",     "Good morning from the sofa", "Our new camera arrived",
                              "Fresh coffee in the garden",  "The wall behind the barn",   "Summer grass by the lake",
                              "A path of gravel and stones", "Far away galaxies tonight",  "Notes from the clinic",
                              "Walking on the moon"};
    const char* order[] = {"rocket", "chelsea",           "camera", "coffee",   "brick", "grass",
                           "gravel", "hubble_deep_field", "retina", "astronaut"};
    for (int i = 0; i < 10; ++i) {
        // The longer side becomes 480, 520, 560 or 600 pixels and the proportions are kept. The
        // format is set again after scaling, so that the result does not depend on what scaled()
        // returns.
        QImage photo =
            fixturePhoto(QString::fromLatin1(order[i]))
                .scaled(480 + 40 * (i % 4), 480 + 40 * (i % 4), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
        QPainter p(&photo);
        p.setRenderHint(QPainter::Antialiasing);
        const QString caption = QString::fromLatin1(captions[i]);
        const int style = i % 3;
        // There are three families and three caption styles, both counted by i, so a style always
        // comes with the same family. The polaroid writes with a painter and font of its own.
        p.setFont(font(families[i % families.size()], 26 + (i % 3) * 4, style != 1));
        const QRect band(0, photo.height() - 64, photo.width(), 64);
        if (style == 0) {
            p.fillRect(band, QColor(0, 0, 0, 150));
            p.setPen(Qt::white);
            p.drawText(band, Qt::AlignCenter, caption);
        } else if (style == 1) {
            // A black copy two pixels down and to the right goes under the white text, so the
            // caption can be read on a bright photograph too. Drawn the other way round, the
            // shadow would cover the words.
            p.setPen(QColor(0, 0, 0));
            p.drawText(QRect(22, 22, photo.width(), 60), Qt::AlignLeft, caption);
            p.setPen(Qt::white);
            p.drawText(QRect(20, 20, photo.width(), 60), Qt::AlignLeft, caption);
        } else {
            // A polaroid: the photograph on a white card with the caption under it.
            QImage card(photo.width() + 40, photo.height() + 110, QImage::Format_RGB32);
            card.fill(QColor(250, 250, 245));
            QPainter c(&card);
            c.drawImage(20, 20, photo);
            c.setFont(font(QStringLiteral("DejaVu Serif"), 28));
            c.setPen(QColor(40, 40, 40));
            c.drawText(QRect(0, photo.height() + 30, card.width(), 70), Qt::AlignCenter, caption);
            c.end();
            // Both painters have to finish before the assignment, which replaces the image that p
            // was opened on.
            p.end();
            photo = card;
        }
        out << DrawnFixture{QStringLiteral("photo %1 with a caption").arg(QString::fromLatin1(order[i])), photo, true};
    }
    return out;
}

// Four motifs, each drawn at two sizes: the folder at 48 and 96, the star at 64 and 192, the
// document at 128 and 32, the play button at 256 and 512. Measures are shares of the side, so a
// motif keeps its shape.
QList<DrawnFixture> drawnIcons()
{
    QList<DrawnFixture> out;
    QRandomGenerator random(42);
    const int sides[] = {48, 64, 128, 256, 96, 192, 32, 512};
    for (int i = 0; i < 8; ++i) {
        const int side = sides[i];
        QImage icon(side, side, QImage::Format_RGB32);
        icon.fill(i % 2 ? Qt::white : QColor(240, 240, 240));
        QPainter p(&icon);
        // Icons 0, 3 and 6 get hard, stepped edges.
        p.setRenderHint(QPainter::Antialiasing, i % 3 != 0);
        // The second index counts on five colours in each palette.
        const QColor colour = palettes[i % palettes.size()][i % 5];
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        switch (i % 4) {
        case 0: // a folder
            p.drawRoundedRect(QRectF(side * 0.1, side * 0.3, side * 0.8, side * 0.55), side * 0.05, side * 0.05);
            p.drawRect(QRectF(side * 0.1, side * 0.22, side * 0.35, side * 0.12));
            break;
        case 1: // a gear-like star
        {
            QPainterPath star;
            for (int k = 0; k < 16; ++k) {
                // Sixteen corners, 22.5 degrees apart, alternate between two radii and so make
                // eight spikes. At a side of 64 the radii are 28.8 and 19.2.
                const double r = (k % 2 ? 0.3 : 0.45) * side;
                const double a = k * M_PI / 8;
                const QPointF point(side / 2 + r * std::cos(a), side / 2 + r * std::sin(a));
                // The first corner must be a move, since a path that begins with a line would
                // start from the image's corner at 0, 0.
                k ? star.lineTo(point) : star.moveTo(point);
            }
            star.closeSubpath();
            p.drawPath(star);
            // The hole takes the background's colour from the corner pixel, which the star, with a
            // radius of 0.45 of the side, does not reach.
            p.setBrush(icon.pixelColor(0, 0));
            p.drawEllipse(QPointF(side / 2.0, side / 2.0), side * 0.12, side * 0.12);
            break;
        }
        case 2: // a document
            p.drawRect(QRectF(side * 0.25, side * 0.12, side * 0.5, side * 0.76));
            p.setBrush(Qt::white);
            // The lines of writing are at least one pixel thick. At 32, the smallest size here,
            // they are 1.28, so the limit would first matter below 25.
            for (int line = 0; line < 4; ++line)
                p.drawRect(QRectF(side * 0.32, side * (0.25 + 0.14 * line), side * 0.36, std::max(1.0, side * 0.04)));
            break;
        default: // a play button
            p.drawEllipse(QRectF(side * 0.1, side * 0.1, side * 0.8, side * 0.8));
            p.setBrush(Qt::white);
            p.drawPolygon(QPolygonF({QPointF(side * 0.42, side * 0.3), QPointF(side * 0.42, side * 0.7),
                                     QPointF(side * 0.72, side * 0.5)}));
            break;
        }
        out << DrawnFixture{QStringLiteral("icon %1 at %2").arg(i).arg(side), icon, false};
    }
    return out;
}

// Three scenes, each painted twice. The hills differ only in size and proportions, while the other
// two scenes take i into their seed and so get other shapes as well. The screen size must not be
// empty.
QList<DrawnFixture> drawnWallpapers(QSize screen)
{
    QList<DrawnFixture> out;
    const QSize sizes[] = {screen, {1920, 1080}, screen, {1366, 768}, {2560, 1440}, screen};
    for (int i = 0; i < 6; ++i) {
        QImage wall(sizes[i], QImage::Format_RGB32);
        QPainter p(&wall);
        p.setRenderHint(QPainter::Antialiasing);
        const int w = wall.width(), h = wall.height();
        switch (i % 3) {
        case 0: { // flat hills
            wall.fill(QColor(135, 190, 230));
            const QColor hills[] = {QColor(90, 150, 90), QColor(60, 120, 70), QColor(40, 90, 50)};
            // Painted from back to front: each hill starts lower, at 55, 67 and 79 percent of the
            // height, and is darker, so it covers the foot of the one behind it.
            for (int k = 0; k < 3; ++k) {
                QPainterPath hill;
                hill.moveTo(0, h);
                hill.lineTo(0, h * (0.55 + 0.12 * k));
                hill.cubicTo(w * 0.3, h * (0.4 + 0.1 * k), w * 0.6, h * (0.75 + 0.05 * k), w, h * (0.5 + 0.1 * k));
                hill.lineTo(w, h);
                p.fillPath(hill, hills[k]);
            }
            p.setBrush(QColor(250, 220, 90));
            p.setPen(Qt::NoPen);
            // Both radii come from the height, which keeps the sun round whatever the proportions
            // of the screen.
            p.drawEllipse(QPointF(w * 0.8, h * 0.2), h * 0.07, h * 0.07);
            break;
        }
        case 1: { // a soft gradient with circles
            // Beyond its radius the gradient goes on in its last colour, so filling the rectangle
            // leaves no pixel unset.
            QRadialGradient g(w * 0.3, h * 0.3, w * 0.8);
            g.setColorAt(0, QColor(90, 60, 160));
            g.setColorAt(1, QColor(20, 20, 50));
            p.fillRect(wall.rect(), g);
            QRandomGenerator random(100 + i);
            p.setPen(Qt::NoPen);
            for (int k = 0; k < 30; ++k) {
                // Faint white, with an alpha from 20 to 59, so that circles grow brighter where
                // they overlap.
                p.setBrush(QColor(255, 255, 255, 20 + random.bounded(40)));
                const double r = h * (0.02 + 0.1 * random.generateDouble());
                p.drawEllipse(QPointF(w * random.generateDouble(), h * random.generateDouble()), r, r);
            }
            break;
        }
        default: { // flat geometric shapes
            wall.fill(QColor(40, 44, 52));
            // Pictures 2 and 5 both have the screen's size, so only the seeds 202 and 205 make
            // them different.
            QRandomGenerator random(200 + i);
            p.setPen(Qt::NoPen);
            for (int k = 0; k < 14; ++k) {
                p.setBrush(palettes[k % palettes.size()][k % 5]);
                QPolygonF triangle;
                for (int v = 0; v < 3; ++v)
                    triangle << QPointF(w * random.generateDouble(), h * random.generateDouble());
                p.drawPolygon(triangle);
            }
            break;
        }
        }
        // The number keeps the names apart where two wallpapers share one size.
        out << DrawnFixture{QStringLiteral("wallpaper %1 at %2x%3").arg(i).arg(w).arg(h), wall, false};
    }
    return out;
}

} // namespace larkspan::test
