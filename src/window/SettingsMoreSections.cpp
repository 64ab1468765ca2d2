#include "window/SettingsMoreSections.h"

#include "import/Backup.h"
#include "import/HistoryImport.h"
#include "settings/AppSettings.h"
#include "snippets/SnippetStore.h"
#include "store/ClipboardStore.h"
#include "window/RowClock.h"
#include "window/SettingsLineBuilders.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace larkspan {

using Control = SettingsLine::Control;

const QString SettingsMoreSections::kSelfCheck = QStringLiteral("Self-check");
const QString SettingsMoreSections::kConnector = QStringLiteral("AI tools and terminal");
const QString SettingsMoreSections::kUpdates = QStringLiteral("Updates");
const QString SettingsMoreSections::kHelp = QStringLiteral("Help");
const QString SettingsMoreSections::kData = QStringLiteral("Your data");

namespace {

using SettingsLineBuilders::button;
using SettingsLineBuilders::joined;
using SettingsLineBuilders::row;
using SettingsLineBuilders::toggle;

constexpr int kActivityShown = 8;

// Buttons side by side at the row's end; `tips` are their hover texts.
SettingsLine buttons(SettingsLine line, const QStringList& ids, const QStringList& texts, const QStringList& tips = {})
{
    line.control = Control::buttons;
    line.buttonIds = ids;
    line.buttonTexts = texts;
    line.choices = tips;
    return line;
}

std::optional<QUuid> grantId(const QString& id, QLatin1String prefix)
{
    if (!id.startsWith(prefix))
        return std::nullopt;
    const QUuid uuid(QStringView(id).mid(prefix.size()));
    return uuid.isNull() ? std::nullopt : std::optional<QUuid>(uuid);
}

} // namespace

namespace SettingsPages {

QString scopeLabel(const APIScope& scope)
{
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
    QList<APIScope> choices{APIScope::everything(), APIScope::pinned()};
    QStringList names = collections;
    std::sort(names.begin(), names.end()); // UTF-16 code units: capitals before small letters
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const QString& name : std::as_const(names))
        choices.append(APIScope::collection(name));
    if (!choices.contains(current))
        choices.append(current);
    return choices;
}

QString grantSubtitle(const APIGrant& grant, const QDateTime& now)
{
    QString text;
    if (grant.origin)
        text += QStringLiteral("From ") + QFileInfo(*grant.origin).fileName() + QStringLiteral(" · ");
    text += grant.lastUsed ? QStringLiteral("Last used ") + RowClock::relative(*grant.lastUsed, now)
                           : QStringLiteral("Not used yet");
    if (grant.expiresAt) {
        text += QStringLiteral(" · ");
        text += *grant.expiresAt > now ? QStringLiteral("approved until ")
                                             + QLocale().toString(grant.expiresAt->toLocalTime(), QLocale::ShortFormat)
                                       : QStringLiteral("approval ended");
    }
    return text;
}

QStringList activityLines(const QList<LocalAPILog::Entry>& activity, const QDateTime& now)
{
    QStringList lines;
    for (const LocalAPILog::Entry& entry : activity.mid(0, kActivityShown))
        lines.append(QStringList{entry.tool, entry.method, entry.outcome, RowClock::relative(entry.date, now)}.join(
            QStringLiteral(" · ")));
    return lines;
}

QList<SettingsLine> connectorSection(const AppSettings& s, const ConnectorFacts& f)
{
    QList<SettingsLine> lines;
    lines.append(toggle(row(QStringLiteral("apiEnabled"), QStringLiteral("utilities-terminal"),
                            QStringLiteral("indigo"), QStringLiteral("Share history with other apps"),
                            QStringLiteral("Terminal and AI apps. They can read, never secrets, and suggest entries "
                                           "and snippets you approve one by one")),
                        s.apiEnabled()));
    if (!s.apiEnabled())
        return lines;
    lines.append(SettingsLine::divider());
    lines.append(button(row(QStringLiteral("copySetup"), QStringLiteral("applications-science"),
                            QStringLiteral("purple"), QStringLiteral("Connect an AI app"),
                            f.message.value_or(QStringLiteral("Copy the setup, then paste it into the app's MCP "
                                                              "settings (Claude Desktop, Cursor and others)."))),
                        QStringLiteral("Copy setup")));
    lines.append(SettingsLine::divider());
    lines.append(button(row(QStringLiteral("copyCommandPath"), QStringLiteral("text-x-script"), QStringLiteral("gray"),
                            QStringLiteral("Terminal"),
                            QStringLiteral("Run larkspan-cli search invoice, latest, recent and more.")),
                        QStringLiteral("Copy command path")));
    for (const APIGrant& grant : s.apiGrants()) {
        const QString id = grant.id.toString(QUuid::WithoutBraces);
        SettingsLine scope = row(QStringLiteral("grant:") + id, QStringLiteral("security-high"),
                                 QStringLiteral("green"), grant.name, grantSubtitle(grant, f.now));
        scope.control = Control::scopeMenu;
        const QList<APIScope> choices = scopeChoices(grant.scope, f.collections);
        for (const APIScope& choice : choices)
            scope.choices.append(scopeLabel(choice));
        scope.currentIndex = int(choices.indexOf(grant.scope));
        scope.buttonText = QStringLiteral("Remove ") + grant.name;
        lines.append(SettingsLine::divider());
        lines.append(scope);
        lines.append(SettingsLine::divider());
        lines.append(
            toggle(row(QStringLiteral("grantAsk:") + id, QStringLiteral("dialog-question"), QStringLiteral("orange"),
                       QStringLiteral("Ask every time ") + grant.name + QStringLiteral(" reads"),
                       QStringLiteral("A prompt shows what it asked for and how many entries, never their text")),
                   grant.askEachTime));
    }
    if (!f.activity.isEmpty()) {
        lines.append(SettingsLine::divider());
        // The tool names, methods and outcomes of the log only: it never holds what was read.
        SettingsLine activity =
            button(row(QStringLiteral("activity"), QString(), QString(), QStringLiteral("Recent activity"),
                       activityLines(f.activity, f.now).join(u'\n')),
                   QStringLiteral("Clear"));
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
    return joined({
        button(row(QStringLiteral("checkNow"), QStringLiteral("system-software-update"), QStringLiteral("blue"),
                   f.versionText,
                   f.updatesAvailable ? QStringLiteral("Checks for new versions about once a day")
                                      : QStringLiteral("Updates turn on with the signed release")),
               QStringLiteral("Check now"), f.updatesAvailable),
        button(row(QStringLiteral("openNotices"), QStringLiteral("text-x-generic"), QStringLiteral("gray"),
                   QStringLiteral("Open-source notices"), QStringLiteral("OpenSSL (updates) and the search model")),
               QStringLiteral("Open")),
        toggle(row(QStringLiteral("automaticChecks"), QStringLiteral("chronometer"), QStringLiteral("teal"),
                   QStringLiteral("Check automatically")),
               f.automaticChecks, f.updatesAvailable),
        button(row(QStringLiteral("openWhatsNew"), QStringLiteral("starred"), QStringLiteral("purple"),
                   QStringLiteral("What's new"), QStringLiteral("Every release, newest first")),
               QStringLiteral("Open")),
    });
}

QList<SettingsLine> helpSection(const AboutFacts& f)
{
    return {
        buttons(row(QStringLiteral("reportProblem"), QStringLiteral("help-browser"), QStringLiteral("mint"),
                    QStringLiteral("Report a problem"),
                    f.helpMessage.value_or(QStringLiteral("Starts an email with your versions, never your clipboard"))),
                {QStringLiteral("reportEmail"), QStringLiteral("reportCopy")},
                {QStringLiteral("Email…"), QStringLiteral("Copy")},
                {QString(), QStringLiteral("Copy the details to paste into an email yourself")})};
}

QList<SettingsLine> dataSection(const AboutFacts& f)
{
    SettingsLine clear = row(QStringLiteral("clearHistory"), QStringLiteral("user-trash"), QStringLiteral("red"),
                             QStringLiteral("Clear history"), QStringLiteral("Pinned entries are kept"));
    if (f.confirmingClear) {
        // Cancel is the default: Return or Space on the row's first focus keeps the history.
        clear.subtitle =
            QStringLiteral("Remove every entry that isn't pinned? Ctrl+Z in the list brings them back right after.");
        clear = buttons(clear, {QStringLiteral("cancelClear"), QStringLiteral("confirmClear")},
                        {QStringLiteral("Cancel"), QStringLiteral("Clear")});
        clear.currentIndex = 0;
        clear.checked = true;
    } else {
        clear = button(clear, QStringLiteral("Clear"));
        clear.checked = true;
    }
    return joined({buttons(row(QStringLiteral("backup"), QStringLiteral("document-save"), QStringLiteral("blue"),
                               QStringLiteral("Backup"),
                               f.backupMessage.value_or(QStringLiteral("Text history and snippets only"))),
                           {QStringLiteral("exportBackup"), QStringLiteral("importBackup")},
                           {QStringLiteral("Export…"), QStringLiteral("Import…")}),
                   clear});
}

} // namespace SettingsPages

SettingsMoreSections::SettingsMoreSections(AppSettings& settings, Services services, QObject* parent)
    : QObject(parent), m_settings(settings), m_services(std::move(services))
{
    if (!m_services.clock)
        m_services.clock = &Clock::system();
    SelfCheckView::Services check = m_services.selfCheck;
    if (!check.clock)
        check.clock = m_services.clock;
    if (!check.copyText)
        check.copyText = [this](const QString& text) { copyOwn(text); };
    m_selfCheck = std::make_unique<SelfCheckView>(settings, std::move(check));
    if (m_services.apiLog)
        connect(m_services.apiLog, &LocalAPILog::entriesChanged, this, &SettingsMoreSections::linesChanged);
}

SettingsMoreSections::~SettingsMoreSections() = default;

void SettingsMoreSections::setStore(ClipboardStore* store)
{
    if (!m_services.store)
        m_services.store = store;
}

void SettingsMoreSections::setSnippets(SnippetStore* snippets)
{
    if (!m_services.snippets)
        m_services.snippets = snippets;
}

QDateTime SettingsMoreSections::now() const
{
    return m_services.clock->now();
}

QString SettingsMoreSections::makerNotice()
{
    return QStringLiteral("Made by Maple Stride Digital. Larkspan never sends your clipboard anywhere.");
}

std::optional<QList<SettingsLine>> SettingsMoreSections::lines(const QString& title) const
{
    if (title == kConnector) {
        ConnectorFacts facts;
        if (m_services.store)
            facts.collections = m_services.store->collections();
        if (m_services.apiLog)
            facts.activity = m_services.apiLog->entries();
        facts.message = m_connectorMessage;
        facts.now = now();
        return SettingsPages::connectorSection(m_settings, facts);
    }
    if (title != kUpdates && title != kHelp && title != kData)
        return std::nullopt;
    AboutFacts facts;
    if (m_services.updates) {
        const Updates updates = m_services.updates();
        facts.updatesAvailable = updates.available;
        facts.automaticChecks = updates.automaticChecks;
        facts.versionText = updates.versionText;
    } else {
        facts.versionText = QStringLiteral("Version ?");
    }
    facts.helpMessage = m_helpMessage;
    facts.backupMessage = m_backupMessage;
    facts.confirmingClear = m_confirmingClear;
    if (title == kUpdates)
        return SettingsPages::updatesSection(facts);
    if (title == kHelp)
        return SettingsPages::helpSection(facts);
    return SettingsPages::dataSection(facts);
}

bool SettingsMoreSections::toggle(const QString& id, bool on)
{
    if (id == QLatin1String("apiEnabled")) {
        m_settings.setApiEnabled(on);
    } else if (id == QLatin1String("automaticChecks")) {
        if (m_services.updates && m_services.updates().available && m_services.setAutomaticChecks)
            m_services.setAutomaticChecks(on);
    } else if (const auto grant = grantId(id, QLatin1String("grantAsk:"))) {
        changeGrant(*grant, [on](APIGrant& g) { g.askEachTime = on; });
    } else {
        return false;
    }
    Q_EMIT linesChanged();
    return true;
}

bool SettingsMoreSections::choose(const QString& id, int index)
{
    const auto grant = grantId(id, QLatin1String("grant:"));
    if (!grant)
        return false;
    const QList<APIGrant> grants = m_settings.apiGrants();
    const auto it = std::find_if(grants.cbegin(), grants.cend(), [&](const APIGrant& g) { return g.id == *grant; });
    if (it != grants.cend()) {
        const QList<APIScope> choices =
            SettingsPages::scopeChoices(it->scope, m_services.store ? m_services.store->collections() : QStringList());
        if (index >= 0 && index < choices.size())
            changeGrant(*grant, [scope = choices[index]](APIGrant& g) { g.scope = scope; });
    }
    Q_EMIT linesChanged();
    return true;
}

bool SettingsMoreSections::press(const QString& id)
{
    if (id == QLatin1String("copySetup")) {
        copyOwn(APISetup::mcpConfig(cliPath()));
        m_connectorMessage = QStringLiteral("Copied. After you add it, the app will ask here for your approval.");
    } else if (id == QLatin1String("copyCommandPath")) {
        copyOwn(cliPath());
        m_connectorMessage = QStringLiteral("Copied the path to larkspan-cli.");
    } else if (const auto grant = grantId(id, QLatin1String("grant:"))) {
        removeGrant(*grant);
    } else if (id == QLatin1String("activity")) {
        if (m_services.apiLog)
            m_services.apiLog->clear();
    } else if (id == QLatin1String("checkNow")) {
        if (m_services.updates && m_services.updates().available && m_services.checkNow)
            m_services.checkNow();
    } else if (id == QLatin1String("openNotices")) {
        if (!m_services.noticesFile.isEmpty() && QFileInfo(m_services.noticesFile).isFile() && m_services.openUrl)
            m_services.openUrl(QUrl::fromLocalFile(m_services.noticesFile));
    } else if (id == QLatin1String("openWhatsNew")) {
        if (m_services.openUrl && m_services.whatsNewURL.isValid())
            m_services.openUrl(m_services.whatsNewURL);
    } else if (id == QLatin1String("reportEmail")) {
        reportProblem();
    } else if (id == QLatin1String("reportCopy")) {
        copyDetails();
    } else if (id == QLatin1String("exportBackup")) {
        if (m_services.chooseBackupToSave)
            exportBackup(m_services.chooseBackupToSave(Backup::suggestedFileName()));
    } else if (id == QLatin1String("importBackup")) {
        if (m_services.chooseBackupToOpen)
            importBackup(m_services.chooseBackupToOpen());
    } else if (id == QLatin1String("clearHistory")) {
        m_confirmingClear = true;
    } else if (id == QLatin1String("cancelClear")) {
        m_confirmingClear = false;
    } else if (id == QLatin1String("confirmClear")) {
        m_confirmingClear = false;
        // The store keeps what it removes for its undo; pinned entries stay.
        if (m_services.store)
            m_services.store->clear();
    } else {
        return false;
    }
    Q_EMIT linesChanged();
    return true;
}

void SettingsMoreSections::reset()
{
    m_helpMessage.reset();
    m_backupMessage.reset();
    m_connectorMessage.reset();
    m_confirmingClear = false;
    m_selfCheck->reset();
    Q_EMIT linesChanged();
}

void SettingsMoreSections::refresh()
{
    m_selfCheck->loadApps();
}

QString SettingsMoreSections::cliPath() const
{
    return m_services.cliPath ? m_services.cliPath() : QStringLiteral("larkspan-cli");
}

void SettingsMoreSections::copyOwn(const QString& text)
{
    // Through the store's own-write path: the history's next poll takes it as already seen.
    if (m_services.store)
        m_services.store->putText(text);
}

void SettingsMoreSections::changeGrant(const QUuid& id, const std::function<void(APIGrant&)>& change)
{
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
    if (grants.removeIf([&](const APIGrant& g) { return g.id == id; }) > 0)
        m_settings.setApiGrants(grants);
}

void SettingsMoreSections::reportProblem()
{
    const Diagnostics report = m_services.diagnostics ? m_services.diagnostics() : Diagnostics{};
    const std::optional<QUrl> mail = report.mailURL();
    if (mail && m_services.openUrl && m_services.openUrl(*mail)) {
        m_helpMessage.reset();
    } else {
        copyDetails();
        m_helpMessage = QStringLiteral("No mail app found. The details are copied: email them to ")
                        + Diagnostics::supportAddress + u'.';
    }
    Q_EMIT linesChanged();
}

void SettingsMoreSections::copyDetails()
{
    const Diagnostics report = m_services.diagnostics ? m_services.diagnostics() : Diagnostics{};
    copyOwn(report.text());
    m_helpMessage = QStringLiteral("Copied. Paste it into an email to ") + Diagnostics::supportAddress + u'.';
    Q_EMIT linesChanged();
}

void SettingsMoreSections::exportBackup(const QString& path)
{
    if (path.isEmpty() || !m_services.store)
        return;
    try {
        const QList<Snippet> snippets = m_services.snippets ? m_services.snippets->items() : QList<Snippet>();
        Backup::write(Backup::encoded(m_services.store->items().toList(), snippets, now()), path);
        m_backupMessage = QStringLiteral("Exported to ") + QFileInfo(path).fileName() + u'.';
    } catch (const Error& error) {
        m_backupMessage = QStringLiteral("Export failed: ") + error.errorDescription();
    }
    Q_EMIT linesChanged();
}

void SettingsMoreSections::importBackup(const QString& path)
{
    if (path.isEmpty() || !m_services.store)
        return;
    Backup backup;
    try {
        // The reader refuses files over its size limit unread.
        backup = Backup::read(path);
    } catch (const Error&) {
        m_backupMessage = QStringLiteral("Couldn't read that file.");
        Q_EMIT linesChanged();
        return;
    }
    const int entries = HistoryImport::backupEntries(*m_services.store, backup.history);
    const int snippets = m_services.snippets ? m_services.snippets->importSnippets(backup.snippets) : 0;
    m_backupMessage = QStringLiteral("Imported %1 entries and %2 snippets.").arg(entries).arg(snippets);
    Q_EMIT linesChanged();
}

} // namespace larkspan
