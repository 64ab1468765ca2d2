/*
 * Holds the table of AI applications and answers from it whether an identity belongs to a row and
 * which rows are installed. Recognition uses a normalised set built once from the table, while the
 * installed list tries each row's identities against a test, by default a search for desktop
 * files.
 */
#include "privacy/KnownAIApp.h"

#include "privacy/AppIdentity.h"

#include <QStandardPaths>

namespace larkspan {

const QList<KnownAIApp>& KnownAIApp::all()
{
    // Claude, ChatGPT and Perplexity ship no desktop application for this system; the identities
    // listed for Claude are those of the widely used community build of its desktop application.
    static const QList<KnownAIApp> table = {
        {QStringLiteral("Claude"),
         QStringLiteral("com.anthropic.claudefordesktop"),
         true,
         {QStringLiteral("claude-desktop"), QStringLiteral("claude")}},
        {QStringLiteral("ChatGPT"), QStringLiteral("com.openai.chat"), false, {}},
        {QStringLiteral("Perplexity"), QStringLiteral("ai.perplexity.mac"), false, {}},
        {QStringLiteral("Cursor"),
         QStringLiteral("com.todesktop.230313mzl4w4u92"),
         false,
         {QStringLiteral("cursor"), QStringLiteral("co.anysphere.cursor")}},
        {QStringLiteral("Windsurf"),
         QStringLiteral("com.exafunction.windsurf"),
         false,
         {QStringLiteral("windsurf"), QStringLiteral("com.exafunction.windsurf")}},
        {QStringLiteral("LM Studio"),
         QStringLiteral("ai.elementlabs.lmstudio"),
         false,
         {QStringLiteral("lm-studio"), QStringLiteral("lm studio"), QStringLiteral("lmstudio")}},
    };
    return table;
}

namespace {

// Flattens both identifier columns into one set, where an id listed twice in a row collapses to
// one entry. Being built on first use, it does not depend on the order in which static objects are
// initialised.
const AppIdentitySet& knownIdentities()
{
    static const AppIdentitySet identities = [] {
        QStringList all;
        for (const KnownAIApp& app : KnownAIApp::all())
            all << app.bundleID << app.linuxIdentities;
        return AppIdentitySet(all);
    }();
    return identities;
}

} // namespace

// "cursor.desktop" is known, because the suffix is dropped before comparing; "Cursor" is not.
bool KnownAIApp::isKnown(const QString& identity)
{
    return knownIdentities().contains(QStringView(identity));
}

QList<KnownAIApp> KnownAIApp::installed(const std::function<bool(const QString& identity)>& isInstalled)
{
    QList<KnownAIApp> found;
    for (const KnownAIApp& app : all()) {
        const QStringList identities = QStringList{app.bundleID} + app.linuxIdentities;
        for (const QString& identity : identities) {
            if (isInstalled(identity)) {
                found.append(app);
                // One hit is enough, and stopping here keeps a row with several matching entries
                // from being listed twice.
                break;
            }
        }
    }
    return found;
}

QList<KnownAIApp> KnownAIApp::installed()
{
    return installed([](const QString& identity) {
        // The table holds bare ids, so "claude" is looked up as "claude.desktop"; locate gives an
        // empty path when no folder has it.
        return !QStandardPaths::locate(QStandardPaths::ApplicationsLocation, identity + QStringLiteral(".desktop"))
                    .isEmpty();
    });
}

} // namespace larkspan
