/*
 * Builds the list of actions offered for a clipboard entry and carries them out, and also supplies
 * the data for dragging an entry out. quickActions() picks a builder by the entry's kind, and each
 * builder adds an action only where its conditions hold. The closures outlive the moment the list
 * was made, so they look the entry up in the store again when run and work on what they find. Most
 * of the work is then handed to the action runner, the similar search or the paste road.
 */
#include "window/QuickActions.h"

#include "base/TextUnits.h"
#include "pasting/PasteContext.h"
#include "pasting/PasteStack.h"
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
#include "window/SimilarSearch.h"
#include "window/WindowBasket.h"
#include "window/WindowServices.h"
#include "window/DragPayload.h"

#include <QFileInfo>
#include <QMimeData>

namespace larkspan {

QuickActions::QuickActions(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) { }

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

// One gives "Restore 1 private detail", three give "Restore 3 private details".
QString QuickActions::restoreTitle(int count)
{
    return QStringLiteral("Restore ") + QString::number(count)
           + (count == 1 ? QStringLiteral(" private detail") : QStringLiteral(" private details"));
}

// Offers the notations the text is not already written in; text that does not parse as a colour
// gives an empty list. For "#FF8000" the hex form is dropped and the RGB and HSL forms remain.
QList<QuickActions::ColourForm> QuickActions::colourForms(const QString& text)
{
    const std::optional<ClipColor> colour = ClipColor::parse(text);
    if (!colour)
        return {};
    const QString written = text.trimmed().toLower();
    // Each channel is padded to two digits, so a red of 10 becomes "0A" and not "A", which would
    // shift the digits after it.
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
        // Both sides are lower-cased, so a difference in letter case alone does not count as
        // another notation.
        if (form.value.toLower() != written)
            offered << form;
    }
    return offered;
}

// Wraps `run` so that it gets the entry as stored at the time of the click, not as it was when the
// list was built. Builders should make their actions here, as this is where an entry that has
// since become a secret is stopped.
QuickAction QuickActions::action(const QString& title, const QString& symbol, const ClipItem& item,
                                 std::function<void(QuickActions&, const ClipItem&)> run)
{
    QuickAction made;
    made.title = title;
    made.symbol = symbol;
    // The list may outlive this object; the guarded pointer then turns the action into a no-op.
    QPointer<QuickActions> self(this);
    made.run = [self, item, run = std::move(run)] {
        if (!self)
            return;
        const std::optional<ClipItem> current = self->m_services.store.item(item.id);
        // Marked as a secret since the list was made: no action reads or moves it any more.
        if (current && current->sensitiveReason())
            return;
        // An entry deleted in the meantime is still served, from the copy taken when the list was
        // made.
        run(*self, current.value_or(item));
    };
    return made;
}

QList<QuickAction> QuickActions::quickActions(const ClipItem& item)
{
    switch (item.kind()) {
    // Typing out is the single action a secret can get, and the list is empty when that has no
    // target.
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
    // Needs text already recognised in the picture; an empty result offers nothing to copy.
    if (item.imageText() && !item.imageText()->isEmpty()) {
        actions << action(QStringLiteral("Copy text in picture"), QStringLiteral("text.viewfinder"), item,
                          [](QuickActions& q, const ClipItem& i) { q.m_services.runner.copyPictureText(i); });
    }
    if (item.imageHash() && !item.fileURLs() && !item.sensitiveReason() && m_services.similar) {
        actions << action(QStringLiteral("Find similar pictures"), QStringLiteral("photo.stack"), item,
                          [](QuickActions& q, const ClipItem& i) {
                              if (q.m_services.similar)
                                  q.m_services.similar->findSimilar(i);
                          });
    }
    actions << action(QStringLiteral("Shrink image"), QStringLiteral("arrow.down.right.and.arrow.up.left"), item,
                      [](QuickActions& q, const ClipItem& i) {
                          q.m_services.runner.runImageTool(
                              i, QStringLiteral("Smaller picture"), [](const QByteArray& picture) {
                                  std::optional<QByteArray> smaller = ImageTools::shrink(picture, shrinkSide);
                                  // The tool must return bytes, so a missing result leaves as an
                                  // exception that carries the sentence for the user.
                                  if (!smaller)
                                      throw ImageTools::ToolError(shrinkFailedSentence());
                                  return *smaller;
                              });
                      });
    actions << action(QStringLiteral("Save as JPEG\u2026"), QStringLiteral("square.and.arrow.down"), item,
                      [](QuickActions& q, const ClipItem& i) { q.saveJPEG(i); });
    actions << action(QStringLiteral("Read QR code"), QStringLiteral("qrcode.viewfinder"), item,
                      [](QuickActions& q, const ClipItem& i) { q.m_services.runner.readQR(i); });
    actions << action(QStringLiteral("Hide sensitive text"), QStringLiteral("eye.slash"), item,
                      [](QuickActions& q, const ClipItem& i) { q.m_services.runner.redact(i); });
    return actions;
}

QList<QuickAction> QuickActions::fileActions(const ClipItem& item)
{
    const QStringList paths = item.fileURLs().value_or(QStringList());
    // Offered for exactly one readable file; two files, or none, give no actions.
    if (paths.size() != 1 || !FileText::canRead(paths.first()))
        return {};
    return {action(QStringLiteral("Copy text from file"), QStringLiteral("doc.text.viewfinder"), item,
                   [](QuickActions& q, const ClipItem& i) {
                       // The paths are taken again from the current entry. If it no longer holds
                       // exactly one, the action does nothing.
                       const QStringList now = i.fileURLs().value_or(QStringList());
                       if (now.size() == 1)
                           q.m_services.runner.readFileText(now.first(), i.id);
                   })};
}

// Collects the actions for text, links, e-mail addresses and code. The order of the blocks is the
// order in the list: findings in the text, colour forms, typing out, similar entries, restoring
// details and the QR code.
QList<QuickAction> QuickActions::textActions(const ClipItem& item)
{
    QList<QuickAction> actions;
    // The report closure may be called after the runner is gone, so it holds a guarded pointer.
    QPointer<ActionRunner> runner(&m_services.runner);
    SmartActions::Context context;
    context.launcher = &m_services.launcher;
    context.clock = &m_services.clock;
    context.report = [runner](const QString& sentence) {
        if (runner)
            runner->setErrorMessage(sentence);
    };
    for (QuickAction smart : SmartActions::actions(item.text, context)) {
        // The finding's own closure, behind the same look-up as every other action.
        std::function<void()> run = smart.run;
        // The finding's closure keeps what was found when the list was made and ignores the entry
        // passed in; the look-up in action() serves here to stop a new secret.
        actions << action(smart.title, smart.symbol, item, [run](QuickActions&, const ClipItem&) {
            if (run)
                run();
        });
    }

    for (const ColourForm& form : colourForms(item.text)) {
        // Copied out of the loop's list, which is gone by the time the action runs.
        const QString value = form.value;
        actions << action(QStringLiteral("Copy as ") + form.name + QStringLiteral(": ") + value,
                          QStringLiteral("paintpalette"), item,
                          // The converted colour is not an entry of its own: the store is told the
                          // clipboard is its own write.
                          [value](QuickActions& q, const ClipItem&) { q.m_services.store.putText(value); });
    }

    if (std::optional<QuickAction> typeOut = typeOutAction(item))
        actions << *typeOut;

    MeaningIndex* meaning = m_services.meaning;
    // Needs the setting switched on, an index that is available, a search to hand the entry to,
    // and an entry with plain, non-empty text.
    if (m_services.settings.meaningSearch() && meaning && meaning->isAvailable() && !item.sensitiveReason()
        && !item.imageHash() && !item.fileURLs() && !item.text.isEmpty() && m_services.similar) {
        actions << action(QStringLiteral("Find similar entries"), QStringLiteral("sparkle.magnifyingglass"), item,
                          [](QuickActions& q, const ClipItem& i) {
                              if (q.m_services.similar)
                                  q.m_services.similar->findSimilar(i);
                          });
    }

    if (PlaceholderMap* placeholders = m_services.placeholders) {
        // The count is taken now for the title, while the restoring itself works on the entry as
        // it is when clicked.
        if (const int restorable = placeholders->restorableCount(item.text); restorable >= 1) {
            actions << action(restoreTitle(restorable), QStringLiteral("arrow.uturn.backward"), item,
                              [](QuickActions& q, const ClipItem& i) { q.m_services.runner.restorePlaceholders(i); });
        }
    }

    // White space at the ends neither counts towards qrLimit nor goes into the code, and text of
    // white space alone gets no action.
    const QString trimmed = item.text.toString().trimmed();
    if (!trimmed.isEmpty() && TextUnits::graphemeCount(trimmed) <= qrLimit) {
        actions << action(
            QStringLiteral("Make a QR code"), QStringLiteral("qrcode"), item,
            [](QuickActions& q, const ClipItem& i) { q.m_services.runner.makeQR(i.text.toString().trimmed(), i.id); });
    }
    return actions;
}

// Made without action(), whose wrapper would refuse a secret. It needs an entry without picture or
// files and a known target application; one that has an identifier but no name is called "the app"
// in the title.
std::optional<QuickAction> QuickActions::typeOutAction(const ClipItem& item)
{
    PasteContext* context = m_services.context;
    if (item.imageHash() || item.fileURLs() || !context || !context->bundleID())
        return std::nullopt;
    const QString app = context->appName().value_or(QStringLiteral("the app"));
    QuickAction made;
    made.title = QStringLiteral("Type it out in ") + app;
    made.symbol = QStringLiteral("keyboard");
    // Typing out is what a secret may still do: it goes to the application the user chose, as keys.
    QPointer<QuickActions> self(this);
    made.run = [self, item] {
        if (!self)
            return;
        // Looked up at the click like the others, with the old copy standing in for a deleted
        // entry, but without the check for a secret.
        self->m_services.pasteRoad.typeOut(self->m_services.store.item(item.id).value_or(item));
    };
    return made;
}

void QuickActions::saveJPEG(const ClipItem& item)
{
    const std::optional<ClipItem> current = m_services.store.item(item.id);
    const ClipItem& entry = current ? *current : item;
    // Tested on the entry just looked up, since it may have become a secret or lost its picture
    // after the action was offered.
    if (entry.sensitiveReason() || !entry.imageHash())
        return;
    const std::optional<QByteArray> picture = m_services.store.imageData(entry);
    if (!picture)
        return;
    const std::optional<QByteArray> jpeg = ImageTools::jpeg(*picture, jpegQuality);
    if (!jpeg)
        return;
    // Handed to the export as a function. The JPEG is complete by this point, so a picture that
    // cannot be read or converted ends above without the user being asked for a path.
    const auto panel = [this](const QString& name, const QString& filter) {
        return m_services.host.chooseSavePath(name, filter);
    };
    // A returned sentence is a problem to show; no value leaves the runner's message untouched.
    if (std::optional<QString> problem = FileExport::save(panel, jpegName(), jpegFilter(), *jpeg))
        m_services.runner.setErrorMessage(*problem);
}

// Builds the drag data for one row, or returns null when there is nothing to drag. Unlike the
// actions, it does not fall back to the row's own copy when the entry has been deleted.
QMimeData* QuickActions::dragProvider(const ClipItem& item)
{
    // The entry as it is now: it may have become a secret, or gone, since the row was drawn.
    const std::optional<ClipItem> found = m_services.store.item(item.id);
    if (!found)
        return nullptr;
    const ClipItem& current = *found;

    const ClipboardStore& store = m_services.store;
    // Asked before the kind is considered: when the basket yields a joined text, that text is
    // dragged and the cases below do not run. The joiner chosen in the basket decides the
    // separator.
    if (const std::optional<QString> several = DragSeveral::text(
            current, m_services.basket.ids(), [&store](const QUuid& id) { return store.item(id); },
            separator(m_services.basket.joiner())))
        return DragPayload::mimeData(current, *several);

    switch (current.kind()) {
    case ClipKind::secret: return nullptr;
    case ClipKind::file: {
        const QStringList paths = current.fileURLs().value_or(QStringList());
        // Only the first file is checked and dragged: from two paths, the second is left behind,
        // and a first one missing on disk means no drag.
        if (paths.isEmpty() || !QFileInfo::exists(paths.first()))
            return nullptr;
        // The paths are cut down on a copy, so the entry looked up above keeps its full list.
        ClipItem first = current;
        first.setFileURLs(QStringList{paths.first()});
        return DragPayload::mimeData(first);
    }
    case ClipKind::image: {
        const std::optional<QByteArray> picture = m_services.store.imageData(current);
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
