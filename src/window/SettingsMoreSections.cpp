/*
 * Builds the rows of the connector, updates, help and data sections and carries out what their
 * controls ask for. The functions in SettingsPages turn settings and plain fact structs into
 * lines; lines() collects those facts from the services and from the messages this object
 * remembers. toggle(), choose() and press() go by a line's action and subject, change the state,
 * then emit linesChanged() so that the view can ask for lines() again. They return false for an
 * action they do not handle. Messages and the pending clear question live only in members, until
 * replaced or dropped by reset().
 */
#include "window/SettingsMoreSections.h"

#include "import/Backup.h"
#include "import/HistoryImport.h"
#include "platform/Launcher.h"
#include "settings/AppSettings.h"
#include "snippets/SnippetStore.h"
#include "store/ClipboardStore.h"
#include "window/RowClock.h"
#include "window/SettingsLineBuilders.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace larkspan {

using Control = SettingsLine::Control;

namespace {

using namespace SettingsLineBuilders;

// Upper limit on the log entries shown in the activity row; the log itself is not shortened.
constexpr int kActivityShown = 8;

// Buttons side by side at the row's end; `tips` are their hover texts.
SettingsLine buttons(SettingsLine line, const QList<Button>& buttons, const QStringList& tips = {})
{
    // A row of buttons has no menu, so its choices field carries the hover texts instead, matched
    // to the buttons by position. An empty string leaves that button without one.
    line.control = Control::buttons;
    line.choices = tips;
    return withButtons(std::move(line), buttons);
}

} // namespace

namespace SettingsPages {

QString scopeLabel(const APIScope& scope)
{
    // There is no default, so a compiler can warn about a new kind. The return after the switch is
    // reached only by a value outside the enum.
    switch (scope.kind) {
    case APIScope::Kind::everything: return QStringLiteral("All text history");
    case APIScope::Kind::pinned: return QStringLiteral("Pinned entries and collections");
    case APIScope::Kind::collection: return QStringLiteral("Collection: ") + scope.name;
    case APIScope::Kind::none: return QStringLiteral("Nothing (unknown scope)");
    }
    return {};
}

QList<APIScope> scopeChoices(const APIScope& current, const QStringList& collections)
{
    // The order is part of the contract, because menus store only an index: the two fixed scopes,
    // the collection names, then the current scope if it is not yet there. Collections "work",
    // "Bills", "work" with the current scope "Old" give everything, pinned, Bills, work, Old.
    QList<APIScope> choices{APIScope::everything(), APIScope::pinned()};
    QStringList names = collections;
    std::sort(names.begin(), names.end()); // UTF-16 code units: capitals before small letters
    // std::unique drops only neighbouring duplicates, so it depends on the sort above.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const QString& name : std::as_const(names))
        choices.append(APIScope::collection(name));
    // A grant can name a collection that no longer exists. Keeping its scope in the list means the
    // menu can still show what the grant holds, and indexOf() on the current scope finds an entry.
    if (!choices.contains(current))
        choices.append(current);
    return choices;
}

QString grantSubtitle(const APIGrant& grant, const QDateTime& now)
{
    QString text;
    // Only the file name of the origin is shown, not its folder.
    if (grant.origin)
        text += QStringLiteral("From ") + QFileInfo(*grant.origin).fileName() + QStringLiteral(" · ");
    text += grant.lastUsed ? QStringLiteral("Last used ") + RowClock::relative(*grant.lastUsed, now)
                           : QStringLiteral("Not used yet");
    // A grant without an expiry gets no approval text at all. One with no origin, never used and
    // past its expiry reads "Not used yet · approval ended".
    if (grant.expiresAt) {
        text += QStringLiteral(" · ");
        // The comparison is strict, so an approval expiring exactly now has ended. It compares
        // instants whatever the time zones; the conversion to local time is for display only. The
        // conditional binds looser than +, so the date belongs to the first branch alone.
        text += *grant.expiresAt > now ? QStringLiteral("approved until ")
                                             + QLocale().toString(grant.expiresAt->toLocalTime(), QLocale::ShortFormat)
                                       : QStringLiteral("approval ended");
    }
    return text;
}

QStringList activityLines(const QList<LocalAPILog::Entry>& activity, const QDateTime& now)
{
    QStringList lines;
    // mid() copes with a short log: with 3 entries it yields 3, with 20 it yields the first 8.
    for (const LocalAPILog::Entry& entry : activity.mid(0, kActivityShown))
        lines.append(QStringList{entry.tool, entry.method, entry.outcome, RowClock::relative(entry.date, now)}.join(
            QStringLiteral(" · ")));
    return lines;
}

QList<SettingsLine> connectorSection(const AppSettings& s, const ConnectorFacts& f)
{
    QList<SettingsLine> lines;
    // This switch is tied to a stored setting through line.setting and carries no action, so
    // toggle() further down has no case for it.
    lines.append(toggle(row(QStringLiteral("apiEnabled"), QStringLiteral("utilities-terminal"),
                            QStringLiteral("indigo"), QStringLiteral("Share history with other apps"),
                            QStringLiteral("Terminal and AI apps. They can read, never secrets, and suggest entries "
                                           "and snippets you approve one by one")),
                        s, Setting::apiEnabled));
    // With sharing off only the switch is shown. The grants stay in the settings and their rows
    // return when sharing is turned on again.
    if (!s.apiEnabled())
        return lines;
    lines.append(SettingsLine::divider());
    // The remembered message takes the place of this row's subtitle. Copying the command path
    // reports here too, as both buttons write the same message.
    lines.append(button(row(QStringLiteral("copySetup"), QStringLiteral("applications-science"),
                            QStringLiteral("purple"), QStringLiteral("Connect an AI app"),
                            f.message.value_or(QStringLiteral("Copy the setup, then paste it into the app's MCP "
                                                              "settings (Claude Desktop, Cursor and others)."))),
                        QStringLiteral("Copy setup"), SettingsAction::copySetup));
    lines.append(SettingsLine::divider());
    lines.append(button(row(QStringLiteral("copyCommandPath"), QStringLiteral("text-x-script"), QStringLiteral("gray"),
                            QStringLiteral("Terminal"),
                            QStringLiteral("Run larkspan-cli search invoice, latest, recent and more.")),
                        QStringLiteral("Copy command path"), SettingsAction::copyCommandPath));
    for (const APIGrant& grant : s.apiGrants()) {
        // This text form is the subject of the grant's lines; toggle(), choose() and press() parse
        // it back with QUuid::fromString() to find the grant.
        const QString id = grant.id.toString(QUuid::WithoutBraces);
        // One action serves both controls of this row: choose() reads it as a change of scope,
        // press() as removal of the grant.
        SettingsLine scope = acting(row(QStringLiteral("grant:") + id, QStringLiteral("security-high"),
                                        QStringLiteral("green"), grant.name, grantSubtitle(grant, f.now)),
                                    SettingsAction::grant, id);
        scope.control = Control::scopeMenu;
        const QList<APIScope> choices = scopeChoices(grant.scope, f.collections);
        for (const APIScope& choice : choices)
            scope.choices.append(scopeLabel(choice));
        // Not -1, because scopeChoices() adds the current scope when the list lacks it.
        scope.currentIndex = int(choices.indexOf(grant.scope));
        scope.buttonText = QStringLiteral("Remove ") + grant.name;
        lines.append(SettingsLine::divider());
        lines.append(scope);
        lines.append(SettingsLine::divider());
        // The prefix of the id differs from that of the scope row, since both rows belong to the
        // same grant and would otherwise share an id. The subject stays the same.
        lines.append(acting(
            toggle(row(QStringLiteral("grantAsk:") + id, QStringLiteral("dialog-question"), QStringLiteral("orange"),
                       QStringLiteral("Ask every time ") + grant.name + QStringLiteral(" reads"),
                       QStringLiteral("A prompt shows what it asked for and how many entries, never their text")),
                   grant.askEachTime),
            SettingsAction::grantAsks, id));
    }
    if (!f.activity.isEmpty()) {
        lines.append(SettingsLine::divider());
        // The tool names, methods and outcomes of the log only: it never holds what was read.
        SettingsLine activity =
            button(row(QStringLiteral("activity"), QString(), QString(), QStringLiteral("Recent activity"),
                       activityLines(f.activity, f.now).join(u'\n')),
                   QStringLiteral("Clear"), SettingsAction::clearActivity);
        lines.append(activity);
    }
    lines.append(SettingsLine::caption(
        QStringLiteral("connectorFootnote"),
        QStringLiteral("A tool keeps a private key file in your Larkspan folder. Approvals run out after 1 hour or 30 "
                       "days, and removing a tool makes its key useless. This activity list is saved encrypted on "
                       "your computer and never contains what was read; Clear deletes it.")));
    return lines;
}

QList<SettingsLine> updatesSection(const AboutFacts& f)
{
    // When updates are not available, the check button and the automatic switch are disabled and
    // the first subtitle says why. The notices and the release notes do not depend on it.
    return joined({
        named(button(row(QStringLiteral("checkNow"), QStringLiteral("system-software-update"), QStringLiteral("blue"),
                         f.versionText,
                         f.updatesAvailable ? QStringLiteral("Checks for new versions about once a day")
                                            : QStringLiteral("Updates turn on with the signed release")),
                     QStringLiteral("Check now"), SettingsAction::checkNow, f.updatesAvailable),
              {QStringLiteral("Check for updates now")}),
        named(button(row(QStringLiteral("openNotices"), QStringLiteral("text-x-generic"), QStringLiteral("gray"),
                         QStringLiteral("Open-source notices"),
                         f.noticesMessage.value_or(QStringLiteral("OpenSSL (updates) and the search model"))),
                     QStringLiteral("Open"), SettingsAction::openNotices),
              {QStringLiteral("Open the open-source notices")}),
        acting(toggle(row(QStringLiteral("automaticChecks"), QStringLiteral("chronometer"), QStringLiteral("teal"),
                          QStringLiteral("Check automatically")),
                      f.automaticChecks, f.updatesAvailable),
               SettingsAction::automaticChecks),
        named(button(row(QStringLiteral("openWhatsNew"), QStringLiteral("starred"), QStringLiteral("purple"),
                         QStringLiteral("What's new"),
                         f.whatsNewMessage.value_or(QStringLiteral("Every release, newest first"))),
                     QStringLiteral("Open"), SettingsAction::openWhatsNew),
              {QStringLiteral("Open What's new, the release notes")}),
    });
}

QList<SettingsLine> helpSection(const AboutFacts& f)
{
    // Hover texts and spoken names are lists parallel to the two buttons. The empty first hover
    // text keeps the second one lined up with Copy.
    return {named(
        buttons(row(QStringLiteral("reportProblem"), QStringLiteral("help-browser"), QStringLiteral("mint"),
                    QStringLiteral("Report a problem"),
                    f.helpMessage.value_or(QStringLiteral("Starts an email with your versions, never your clipboard"))),
                {{QStringLiteral("reportEmail"), QStringLiteral("Email…"), SettingsAction::reportByEmail},
                 {QStringLiteral("reportCopy"), QStringLiteral("Copy"), SettingsAction::copyReport}},
                {QString(), QStringLiteral("Copy the details to paste into an email yourself")}),
        {QStringLiteral("Email a problem report…"), QStringLiteral("Copy the problem report's details")})};
}

QList<SettingsLine> dataSection(const AboutFacts& f)
{
    SettingsLine clear = row(QStringLiteral("clearHistory"), QStringLiteral("user-trash"), QStringLiteral("red"),
                             QStringLiteral("Clear history"), QStringLiteral("Pinned entries are kept"));
    // Clearing takes two presses: the first only raises this flag, which swaps the single button
    // for Cancel and Clear, and nothing is removed until confirmClear arrives.
    if (f.confirmingClear) {
        // Cancel is the default: Return or Space on the row's first focus keeps the history.
        clear.subtitle =
            QStringLiteral("Remove every entry that isn't pinned? Ctrl+Z in the list brings them back right after.");
        clear = named(
            buttons(clear, {{QStringLiteral("cancelClear"), QStringLiteral("Cancel"), SettingsAction::cancelClear},
                            {QStringLiteral("confirmClear"), QStringLiteral("Clear"), SettingsAction::confirmClear}}),
            {QStringLiteral("Keep the history"), QStringLiteral("Clear the history")});
        clear.currentIndex = 0;
        clear.checked = true;
    } else {
        clear = named(button(clear, QStringLiteral("Clear"), SettingsAction::clearHistory),
                      {QStringLiteral("Clear history")});
        clear.checked = true;
    }
    // joined() puts a divider between the two rows, so neither adds one itself.
    return joined(
        {named(buttons(row(QStringLiteral("backup"), QStringLiteral("document-save"), QStringLiteral("blue"),
                           QStringLiteral("Backup"),
                           f.backupMessage.value_or(QStringLiteral("Text history and snippets only"))),
                       {{QStringLiteral("exportBackup"), QStringLiteral("Export…"), SettingsAction::exportBackup},
                        {QStringLiteral("importBackup"), QStringLiteral("Import…"), SettingsAction::importBackup}}),
               {QStringLiteral("Export a backup…"), QStringLiteral("Import a backup…")}),
         clear});
}

} // namespace SettingsPages

SettingsMoreSections::SettingsMoreSections(SettingsServices& services, QObject* parent)
    : QObject(parent), m_services(services), m_settings(services.settings())
{
    // The self check receives the addresses of the store and the clock, not copies, so both must
    // outlive this object.
    const SettingsServices::Parts& p = parts();
    SelfCheckView::Services check;
    check.workspace = p.workspace;
    check.apps = p.apps;
    check.store = &p.store;
    check.ownPid = p.ownPid;
    check.ownIdentity = p.ownIdentity;
    check.names = p.names;
    check.clock = &services.clock();
    m_selfCheck = std::make_unique<SelfCheckView>(m_settings, check);
    // The log can grow while the page is open, so its signal is passed on as a change of the
    // lines. Without a log there is nothing to listen to.
    if (p.apiLog)
        connect(p.apiLog, &LocalAPILog::entriesChanged, this, &SettingsMoreSections::linesChanged);
}

SettingsMoreSections::~SettingsMoreSections() = default;

QDateTime SettingsMoreSections::now() const
{
    // Time comes from the services' clock rather than the system directly, so "last used" texts,
    // expiry checks and the backup's time follow one source.
    return m_services.clock().now();
}

QString SettingsMoreSections::makerNotice()
{
    return QStringLiteral("Made by Maple Stride Digital. Larkspan never sends your clipboard anywhere.");
}

std::optional<QList<SettingsLine>> SettingsMoreSections::lines(SettingsSection section) const
{
    const SettingsServices::Parts& p = parts();
    if (section == SettingsSection::connector) {
        ConnectorFacts facts;
        facts.collections = p.store.collections();
        if (p.apiLog)
            facts.activity = p.apiLog->entries();
        facts.message = m_connectorMessage;
        // Read once per build, so that all rows of the section are measured against the same
        // moment.
        facts.now = now();
        return SettingsPages::connectorSection(m_settings, facts);
    }
    // No value means the section is not built here, which differs from a section with an empty
    // list. The test comes before the facts are collected, so other sections cost nothing.
    if (section != SettingsSection::updates && section != SettingsSection::help && section != SettingsSection::data)
        return std::nullopt;
    AboutFacts facts;
    // Without an updater the version is shown as unknown, and the two update flags keep the
    // defaults of the struct.
    if (p.updates) {
        facts.updatesAvailable = p.updates->isAvailable();
        facts.automaticChecks = p.updates->automaticChecks();
        facts.versionText = p.updates->versionText();
    } else {
        facts.versionText = QStringLiteral("Version ?");
    }
    facts.helpMessage = m_helpMessage;
    facts.backupMessage = m_backupMessage;
    facts.noticesMessage = m_noticesMessage;
    facts.whatsNewMessage = m_whatsNewMessage;
    facts.confirmingClear = m_confirmingClear;
    if (section == SettingsSection::updates)
        return SettingsPages::updatesSection(facts);
    if (section == SettingsSection::help)
        return SettingsPages::helpSection(facts);
    return SettingsPages::dataSection(facts);
}

bool SettingsMoreSections::toggle(const SettingsLine& line, bool on)
{
    switch (line.action) {
    case SettingsAction::automaticChecks:
        // Availability is tested again although the switch is disabled without it. The call still
        // counts as handled, and the signal below lets the view put the switch back to the real
        // state.
        if (parts().updates && parts().updates->isAvailable())
            parts().updates->setAutomaticChecks(on);
        break;
    case SettingsAction::grantAsks:
        changeGrant(QUuid::fromString(line.subject), [on](APIGrant& g) { g.askEachTime = on; });
        break;
    default: return false;
    }
    Q_EMIT linesChanged();
    return true;
}

bool SettingsMoreSections::choose(const SettingsLine& line, int index)
{
    if (line.action != SettingsAction::grant)
        return false;
    const QUuid id = QUuid::fromString(line.subject);
    const QList<APIGrant> grants = m_settings.apiGrants();
    const auto it = std::find_if(grants.cbegin(), grants.cend(), [&](const APIGrant& g) { return g.id == id; });
    // The grant may have been removed since the menu was drawn. Then nothing is written and the
    // signal below only has the rows built again.
    if (it != grants.cend()) {
        // An index means something only against the list it was picked from, so the choices are
        // rebuilt by the function that filled the menu, from the grant's stored scope.
        const QList<APIScope> choices = SettingsPages::scopeChoices(it->scope, parts().store.collections());
        if (index >= 0 && index < choices.size())
            changeGrant(id, [scope = choices[index]](APIGrant& g) { g.scope = scope; });
    }
    Q_EMIT linesChanged();
    return true;
}

bool SettingsMoreSections::press(SettingsAction action, const QString& subject)
{
    const SettingsServices::Parts& p = parts();
    switch (action) {
    case SettingsAction::copySetup:
        copyOwn(APISetup::mcpConfig(cliPath()));
        m_connectorMessage = QStringLiteral("Copied. After you add it, the app will ask here for your approval.");
        break;
    case SettingsAction::copyCommandPath:
        copyOwn(cliPath());
        m_connectorMessage = QStringLiteral("Copied the path to larkspan-cli.");
        break;
    // On a grant's row the button means removal, and the subject holds the grant's id. The other
    // actions here do not use the subject.
    case SettingsAction::grant: removeGrant(QUuid::fromString(subject)); break;
    case SettingsAction::clearActivity:
        if (p.apiLog)
            p.apiLog->clear();
        break;
    case SettingsAction::checkNow:
        if (p.updates && p.updates->isAvailable())
            p.updates->checkNow();
        break;
    case SettingsAction::openNotices: {
        // Every way this can fail is told on the row: a button that does nothing looks broken.
        const QString notices = p.programFiles ? p.programFiles->noticesFile() : QString();
        // isFile() also rejects a folder of that name. A successful open drops any earlier
        // message, which brings the row's usual subtitle back.
        if (notices.isEmpty() || !QFileInfo(notices).isFile())
            m_noticesMessage = QStringLiteral("The notices file is missing from this copy of Larkspan.");
        else if (!openUrl(QUrl::fromLocalFile(notices)))
            m_noticesMessage = QStringLiteral("No app here opens text files. The notices are in ") + notices;
        else
            m_noticesMessage.reset();
        break;
    }
    case SettingsAction::openWhatsNew:
        // Tested before opening, so that a missing page and a missing browser give different
        // messages.
        if (!p.whatsNewURL.isValid())
            m_whatsNewMessage = QStringLiteral("This copy of Larkspan has no release notes page.");
        else if (!openUrl(p.whatsNewURL))
            m_whatsNewMessage =
                QStringLiteral("No web browser was found. The release notes are at ") + p.whatsNewURL.toDisplayString();
        else
            m_whatsNewMessage.reset();
        break;
    case SettingsAction::reportByEmail: reportProblem(); break;
    case SettingsAction::copyReport: copyDetails(); break;
    case SettingsAction::exportBackup:
        // Without a file chooser the press does nothing but still counts as handled.
        if (p.files)
            exportBackup(p.files->chooseFileToSave(QStringLiteral("Export a backup"),
                                                   QDir::home().filePath(Backup::suggestedFileName()),
                                                   QStringLiteral("JSON (*.json)")));
        break;
    case SettingsAction::importBackup:
        if (p.files)
            importBackup(p.files->chooseFileToOpen(QStringLiteral("Import a backup"), QDir::homePath(),
                                                   QStringLiteral("JSON (*.json)")));
        break;
    // Removes nothing yet: the flag makes the next lines() show the question.
    case SettingsAction::clearHistory: m_confirmingClear = true; break;
    case SettingsAction::cancelClear: m_confirmingClear = false; break;
    case SettingsAction::confirmClear:
        // Lowered along with the clearing, so that the rows built after the signal show the plain
        // button again.
        m_confirmingClear = false;
        // The store keeps what it removes for its undo; pinned entries stay.
        p.store.clear();
        break;
    default: return false;
    }
    Q_EMIT linesChanged();
    return true;
}

void SettingsMoreSections::reset()
{
    // Drops only what the page remembers for itself: messages, the pending clear question and the
    // self check's state. Settings, history and grants are left alone, so it also withdraws an
    // unanswered request to clear.
    m_helpMessage.reset();
    m_backupMessage.reset();
    m_connectorMessage.reset();
    m_noticesMessage.reset();
    m_whatsNewMessage.reset();
    m_confirmingClear = false;
    m_selfCheck->reset();
    Q_EMIT linesChanged();
}

void SettingsMoreSections::refresh()
{
    // Only the self check has something to load ahead of time; the lines are put together afresh
    // on each call of lines().
    m_selfCheck->loadApps();
}

QString SettingsMoreSections::cliPath() const
{
    // Without the program files the bare command name is used, which a shell looks up on its
    // search path.
    return parts().programFiles ? parts().programFiles->cliPath() : QStringLiteral("larkspan-cli");
}

bool SettingsMoreSections::openUrl(const QUrl& url) const
{
    // False covers both a missing launcher and a failed open, so callers need only one fallback.
    return parts().launcher && parts().launcher->open(url);
}

void SettingsMoreSections::copyOwn(const QString& text)
{
    // Through the store's own-write path: the history's next poll takes it as already seen.
    parts().store.putText(text);
}

void SettingsMoreSections::changeGrant(const QUuid& id, const std::function<void(APIGrant&)>& change)
{
    // Works on a copy of the list, so the change takes effect only through setApiGrants(), which
    // stores the whole list. An unknown id writes nothing, and the search stops at the first
    // match.
    QList<APIGrant> grants = m_settings.apiGrants();
    for (APIGrant& grant : grants) {
        if (grant.id == id) {
            change(grant);
            m_settings.setApiGrants(grants);
            return;
        }
    }
}

void SettingsMoreSections::removeGrant(const QUuid& id)
{
    QList<APIGrant> grants = m_settings.apiGrants();
    // removeIf() returns how many entries went, so the settings are written only when a grant was
    // really removed.
    if (grants.removeIf([&](const APIGrant& g) { return g.id == id; }) > 0)
        m_settings.setApiGrants(grants);
}

void SettingsMoreSections::reportProblem()
{
    // Without a report source an empty default report is used, so the steps below need no null
    // check.
    const Diagnostics report = parts().report ? parts().report->diagnostics() : Diagnostics{};
    const std::optional<QUrl> mail = report.mailURL();
    // Two failures share the other branch: the report yields no mail address to open, or nothing
    // opens it. In both cases the user ends up with the details on the clipboard.
    if (mail && openUrl(*mail)) {
        m_helpMessage.reset();
    } else {
        // Must come before the message is set, because copyDetails() writes its own m_helpMessage,
        // which the next statement replaces with one that explains the missing mail app.
        copyDetails();
        m_helpMessage = QStringLiteral("No mail app found. The details are copied: email them to ")
                        + Diagnostics::supportAddress + u'.';
    }
    Q_EMIT linesChanged();
}

void SettingsMoreSections::copyDetails()
{
    const Diagnostics report = parts().report ? parts().report->diagnostics() : Diagnostics{};
    copyOwn(report.text());
    m_helpMessage = QStringLiteral("Copied. Paste it into an email to ") + Diagnostics::supportAddress + u'.';
    Q_EMIT linesChanged();
}

void SettingsMoreSections::exportBackup(const QString& path)
{
    // An empty path means no file was chosen, so an earlier message stays as it was.
    if (path.isEmpty())
        return;
    // Encoding and writing are both inside the block, so a failure in either becomes a message on
    // the backup row. Only Error is caught; other exceptions pass through.
    try {
        SnippetStore* snippets = parts().snippets;
        // Without a snippet store the backup is still written, with an empty list of snippets.
        const QList<Snippet> kept = snippets ? snippets->items() : QList<Snippet>();
        Backup::write(Backup::encoded(parts().store.items().toList(), kept, now()), path);
        m_backupMessage = QStringLiteral("Exported to ") + QFileInfo(path).fileName() + u'.';
    } catch (const Error& error) {
        m_backupMessage = QStringLiteral("Export failed: ") + error.errorDescription();
    }
    Q_EMIT linesChanged();
}

void SettingsMoreSections::importBackup(const QString& path)
{
    if (path.isEmpty())
        return;
    // Declared outside the block because the import below needs it after a successful read.
    Backup backup;
    try {
        // The reader refuses files over its size limit unread.
        backup = Backup::read(path);
    } catch (const Error&) {
        // Returns before anything is merged, so a file that cannot be read leaves the history and
        // the snippets as they were.
        m_backupMessage = QStringLiteral("Couldn't read that file.");
        Q_EMIT linesChanged();
        return;
    }
    // The history goes in first, then the snippets, which count as 0 when there is no snippet
    // store.
    const int entries = HistoryImport::backupEntries(parts().store, backup.history);
    const int snippets = parts().snippets ? parts().snippets->importSnippets(backup.snippets) : 0;
    // Each arg() fills the lowest marker left, so the order of the calls matters: 12 entries and 3
    // snippets read "Imported 12 entries and 3 snippets."
    m_backupMessage = QStringLiteral("Imported %1 entries and %2 snippets.").arg(entries).arg(snippets);
    Q_EMIT linesChanged();
}

} // namespace larkspan
