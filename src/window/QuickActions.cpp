#include "window/QuickActions.h"

#include "base/TextUnits.h"
#include "pasting/PasteContext.h"
#include "pictures/FileText.h"
#include "pictures/ImageTools.h"
#include "platform/Launcher.h"
#include "privacy/PlaceholderMap.h"
#include "search/MeaningIndex.h"
#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"
#include "tools/ClipColor.h"
#include "tools/SmartActions.h"
#include "window/ActionRunner.h"
#include "window/ContentView.h"
#include "window/DragPayload.h"

#include <QFileInfo>
#include <QMimeData>

namespace larkspan {

namespace {

// Links and calendar files of the smart actions open with the desktop, through the window's host.
class WindowLauncher : public Launcher {
public:
    explicit WindowLauncher(ContentView& view) : m_view(&view) { }
    bool open(const QUrl& url) override
    {
        if (!m_view)
            return false;
        Q_EMIT m_view->openUrlRequested(url);
        return true;
    }

private:
    QPointer<ContentView> m_view;
};

} // namespace

QuickActions::QuickActions(ContentView& view) : m_view(view), m_launcher(std::make_unique<WindowLauncher>(view)) { }

QuickActions::~QuickActions() = default;

QString QuickActions::jpegName()
{
    return QStringLiteral("Larkspan Image.jpg");
}

QString QuickActions::jpegFilter()
{
    return QStringLiteral("JPEG pictures (*.jpg *.jpeg)");
}

QString QuickActions::shrinkFailedSentence()
{
    return QStringLiteral("Couldn't shrink that picture.");
}

QString QuickActions::restoreTitle(int count)
{
    return QStringLiteral("Restore ") + QString::number(count)
           + (count == 1 ? QStringLiteral(" private detail") : QStringLiteral(" private details"));
}

QList<QuickActions::ColourForm> QuickActions::colourForms(const QString& text)
{
    const std::optional<ClipColor> colour = ClipColor::parse(text);
    if (!colour)
        return {};
    const QString written = text.trimmed().toLower();
    const QList<ColourForm> forms = {
        {QStringLiteral("hex"), QStringLiteral("#%1%2%3")
                                    .arg(colour->red, 2, 16, QLatin1Char('0'))
                                    .arg(colour->green, 2, 16, QLatin1Char('0'))
                                    .arg(colour->blue, 2, 16, QLatin1Char('0'))
                                    .toUpper()},
        {QStringLiteral("RGB"), colour->rgb()},
        {QStringLiteral("HSL"), colour->hsl()},
    };
    QList<ColourForm> offered;
    for (const ColourForm& form : forms) {
        if (form.value.toLower() != written)
            offered << form;
    }
    return offered;
}

QuickAction QuickActions::action(const QString& title, const QString& symbol, const ClipItem& item,
                                 std::function<void(ContentView&, const ClipItem&)> run)
{
    QuickAction made;
    made.title = title;
    made.symbol = symbol;
    QPointer<ContentView> view(&m_view);
    made.run = [view, item, run = std::move(run)] {
        if (!view)
            return;
        const std::optional<ClipItem> current = view->store().item(item.id);
        // Marked as a secret since the list was made: no action reads or moves it any more.
        if (current && current->sensitiveReason())
            return;
        run(*view, current.value_or(item));
    };
    return made;
}

QList<QuickAction> QuickActions::quickActions(const ClipItem& item)
{
    switch (item.kind()) {
    case ClipKind::secret: {
        QList<QuickAction> actions;
        if (std::optional<QuickAction> typeOut = typeOutAction(item))
            actions << *typeOut;
        return actions;
    }
    case ClipKind::image: return pictureActions(item);
    case ClipKind::file: return fileActions(item);
    case ClipKind::link:
    case ClipKind::email:
    case ClipKind::code:
    case ClipKind::text: return textActions(item);
    }
    return {};
}

QList<QuickAction> QuickActions::pictureActions(const ClipItem& item)
{
    QList<QuickAction> actions;
    if (item.imageText() && !item.imageText()->isEmpty()) {
        actions << action(QStringLiteral("Copy text in picture"), QStringLiteral("text.viewfinder"), item,
                          [](ContentView& v, const ClipItem& i) { v.actionRunner().copyPictureText(i); });
    }
    if (item.imageHash() && !item.fileURLs() && !item.sensitiveReason() && m_view.findSimilar) {
        actions << action(QStringLiteral("Find similar pictures"), QStringLiteral("photo.stack"), item,
                          [](ContentView& v, const ClipItem& i) {
                              if (v.findSimilar)
                                  v.findSimilar(i);
                          });
    }
    actions << action(QStringLiteral("Shrink image"), QStringLiteral("arrow.down.right.and.arrow.up.left"), item,
                      [](ContentView& v, const ClipItem& i) {
                          v.actionRunner().runImageTool(
                              i, QStringLiteral("Smaller picture"), [](const QByteArray& picture) {
                                  std::optional<QByteArray> smaller = ImageTools::shrink(picture, shrinkSide);
                                  if (!smaller)
                                      throw ImageTools::ToolError(shrinkFailedSentence());
                                  return *smaller;
                              });
                      });
    actions << action(QStringLiteral("Save as JPEG\u2026"), QStringLiteral("square.and.arrow.down"), item,
                      [](ContentView& v, const ClipItem& i) { v.quickActions().saveJPEG(i); });
    actions << action(QStringLiteral("Read QR code"), QStringLiteral("qrcode.viewfinder"), item,
                      [](ContentView& v, const ClipItem& i) { v.actionRunner().readQR(i); });
    actions << action(QStringLiteral("Hide sensitive text"), QStringLiteral("eye.slash"), item,
                      [](ContentView& v, const ClipItem& i) { v.actionRunner().redact(i); });
    return actions;
}

QList<QuickAction> QuickActions::fileActions(const ClipItem& item)
{
    const QStringList paths = item.fileURLs().value_or(QStringList());
    if (paths.size() != 1 || !FileText::canRead(paths.first()))
        return {};
    return {action(QStringLiteral("Copy text from file"), QStringLiteral("doc.text.viewfinder"), item,
                   [](ContentView& v, const ClipItem& i) {
                       const QStringList now = i.fileURLs().value_or(QStringList());
                       if (now.size() == 1)
                           v.actionRunner().readFileText(now.first(), i.id);
                   })};
}

QList<QuickAction> QuickActions::textActions(const ClipItem& item)
{
    QList<QuickAction> actions;
    QPointer<ContentView> view(&m_view);
    SmartActions::Context context;
    context.launcher = m_launcher.get();
    context.clock = &m_view.clock();
    context.report = [view](const QString& sentence) {
        if (view)
            view->setErrorMessage(sentence);
    };
    for (QuickAction smart : SmartActions::actions(item.text, context)) {
        // The finding's own closure, behind the same look-up as every other action.
        std::function<void()> run = smart.run;
        actions << action(smart.title, smart.symbol, item, [run](ContentView&, const ClipItem&) {
            if (run)
                run();
        });
    }

    for (const ColourForm& form : colourForms(item.text)) {
        const QString value = form.value;
        actions << action(QStringLiteral("Copy as ") + form.name + QStringLiteral(": ") + value,
                          QStringLiteral("paintpalette"), item,
                          // The converted colour is not an entry of its own: the store is told the
                          // clipboard is its own write.
                          [value](ContentView& v, const ClipItem&) { v.store().putText(value); });
    }

    if (std::optional<QuickAction> typeOut = typeOutAction(item))
        actions << *typeOut;

    MeaningIndex* meaning = m_view.meaning();
    if (m_view.settings().meaningSearch() && meaning && meaning->isAvailable() && !item.sensitiveReason()
        && !item.imageHash() && !item.fileURLs() && !item.text.isEmpty() && m_view.findSimilar) {
        actions << action(QStringLiteral("Find similar entries"), QStringLiteral("sparkle.magnifyingglass"), item,
                          [](ContentView& v, const ClipItem& i) {
                              if (v.findSimilar)
                                  v.findSimilar(i);
                          });
    }

    const int restorable = m_placeholders ? m_placeholders->restorableCount(item.text) : 0;
    if (restorable >= 1) {
        actions << action(restoreTitle(restorable), QStringLiteral("arrow.uturn.backward"), item,
                          [](ContentView& v, const ClipItem& i) { v.actionRunner().restorePlaceholders(i); });
    }

    const QString trimmed = item.text.toString().trimmed();
    if (!trimmed.isEmpty() && TextUnits::graphemeCount(trimmed) <= qrLimit) {
        actions << action(QStringLiteral("Make a QR code"), QStringLiteral("qrcode"), item,
                          [](ContentView& v, const ClipItem& i) { v.actionRunner().makeQR(i.text.toString().trimmed(), i.id); });
    }
    return actions;
}

std::optional<QuickAction> QuickActions::typeOutAction(const ClipItem& item)
{
    PasteContext* context = m_view.context();
    if (item.imageHash() || item.fileURLs() || !context || !context->bundleID())
        return std::nullopt;
    const QString app = context->appName().value_or(QStringLiteral("the app"));
    QuickAction made;
    made.title = QStringLiteral("Type it out in ") + app;
    made.symbol = QStringLiteral("keyboard");
    // Typing out is what a secret may still do: it goes to the application the user chose, as keys.
    QPointer<ContentView> view(&m_view);
    made.run = [view, item] {
        if (!view)
            return;
        const ClipItem current = view->store().item(item.id).value_or(item);
        if (const ContentView::TypeOutCallback& typeOut = view->onTypeOut())
            typeOut(current);
    };
    return made;
}

void QuickActions::saveJPEG(const ClipItem& item)
{
    const std::optional<ClipItem> current = m_view.store().item(item.id);
    const ClipItem& entry = current ? *current : item;
    if (entry.sensitiveReason() || !entry.imageHash())
        return;
    const std::optional<QByteArray> picture = m_view.store().imageData(entry);
    if (!picture)
        return;
    const std::optional<QByteArray> jpeg = ImageTools::jpeg(*picture, jpegQuality);
    if (!jpeg)
        return;
    if (std::optional<QString> problem = FileExport::save(m_savePanel, jpegName(), jpegFilter(), *jpeg))
        m_view.setErrorMessage(*problem);
}

QMimeData* QuickActions::dragProvider(const ClipItem& item)
{
    // The entry as it is now: it may have become a secret, or gone, since the row was drawn.
    const std::optional<ClipItem> found = m_view.store().item(item.id);
    if (!found)
        return nullptr;
    const ClipItem& current = *found;

    const QList<QUuid>& ticked = m_view.basket();
    if (ticked.size() >= 2 && ticked.contains(current.id)) {
        QStringList texts;
        for (const QUuid& id : ticked) {
            const std::optional<ClipItem> one = m_view.store().item(id);
            if (!one || one->imageHash() || one->fileURLs() || one->sensitiveReason())
                break;
            texts << one->text;
        }
        if (texts.size() == ticked.size())
            return DragPayload::mimeData(current, joined(texts, m_view.joiner()));
    }

    switch (current.kind()) {
    case ClipKind::secret: return nullptr;
    case ClipKind::file: {
        const QStringList paths = current.fileURLs().value_or(QStringList());
        if (paths.isEmpty() || !QFileInfo::exists(paths.first()))
            return nullptr;
        ClipItem first = current;
        first.setFileURLs(QStringList{paths.first()});
        return DragPayload::mimeData(first);
    }
    case ClipKind::image: {
        const std::optional<QByteArray> picture = m_view.store().imageData(current);
        if (!picture)
            return nullptr;
        // Stored pictures are PNG; one that does not decode is not offered as a picture at all.
        if (ImageTools::decode(*picture).isNull())
            return nullptr;
        return DragPayload::mimeData(current, std::nullopt, *picture);
    }
    case ClipKind::link:
    case ClipKind::email:
    case ClipKind::code:
    case ClipKind::text: return DragPayload::mimeData(current);
    }
    return nullptr;
}

} // namespace larkspan
