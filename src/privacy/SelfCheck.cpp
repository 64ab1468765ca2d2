/*
 * Answers questions about how the privacy features would behave here, without pasting anything.
 * knownApps() lists AI applications and installed terminals, describe() explains how one of them
 * is treated, and dryRun() sends a sample through the same finder, masking and paste guard that a
 * paste relies on. The identity in a row from knownApps() is meant to be handed to describe(),
 * which looks it up in the same tables. Nothing is kept between calls.
 */
#include "privacy/SelfCheck.h"

#include "base/Clock.h"
#include "base/TextUnits.h"
#include "platform/InstalledApps.h"
#include "privacy/AppIdentity.h"
#include "privacy/InvisibleText.h"
#include "privacy/KnownAIApp.h"
#include "privacy/PasteGuard.h"
#include "privacy/PlaceholderMap.h"
#include "privacy/SafePaste.h"
#include "privacy/SensitiveFinder.h"

#include <QSet>

#include <algorithm>

namespace larkspan::SelfCheck {

namespace {

const KnownAIApp* knownAIApp(const QString& identity)
{
    // The identity is normalised before comparing, so the table has to hold its identities in
    // normalised form.
    const QString normalized = AppIdentity::normalized(identity);
    for (const KnownAIApp& app : KnownAIApp::all()) {
        if (app.bundleID == normalized || app.linuxIdentities.contains(normalized))
            return &app;
    }
    return nullptr;
}

} // namespace

QList<Known> knownApps(const InstalledApps& apps)
{
    QList<Known> known;
    for (const KnownAIApp& app : KnownAIApp::all()) {
        // Listed under the identity that found it here, so that describing the row finds it again.
        Known row{app.name, app.bundleID, false, QStringLiteral("AI app")};
        // The bundle identity is tried first, then the others in their listed order, and the first
        // one located wins. An application that isn't located still gets a row, with its bundle
        // identity and installed left false.
        for (const QString& identity : QStringList{app.bundleID} + app.linuxIdentities) {
            if (apps.locate(identity)) {
                row.bundleID = identity;
                row.installed = true;
                break;
            }
        }
        known.append(row);
    }

    QStringList terminals(PasteGuard::terminalApps().identities().cbegin(),
                          PasteGuard::terminalApps().identities().cend());
    // A set has no dependable order. Sorting makes the list come out the same each time.
    std::sort(terminals.begin(), terminals.end()); // QString orders by UTF-16 code units
    QSet<QString> seen;
    for (const QString& identity : std::as_const(terminals)) {
        const std::optional<InstalledApps::App> app = apps.locate(identity);
        // Several identities can lead to one installed application; the desktop ID seen first gets
        // the row and the rest are skipped. Unlike AI applications, terminals that aren't
        // installed are left out.
        if (!app || seen.contains(app->desktopId))
            continue;
        seen.insert(app->desktopId);
        known.append(
            Known{app->name.isEmpty() ? app->desktopId : app->name, app->desktopId, true, QStringLiteral("Terminal")});
    }
    return known;
}

AppReport describe(const std::optional<QString>& name, const QString& bundleID, bool safePasteOn, bool hasOtherRule)
{
    AppReport report{name.value_or(bundleID), bundleID, {}};
    // The AI, terminal and Safe Paste answers are worked out separately, so an application can be
    // both an AI application and a terminal.
    if (const KnownAIApp* app = knownAIApp(bundleID)) {
        report.lines << QStringLiteral("Larkspan knows this as an AI app (") + app->name + QStringLiteral(").");
        report.lines << (app->confirmed ? QStringLiteral("Its ID was confirmed on a real computer.")
                                        : QStringLiteral("Its ID came from the app's public listing and matches this "
                                                         "computer, so it is now confirmed here."));
    } else {
        report.lines << QStringLiteral(
            "Larkspan doesn't know this as an AI app, so it won't ask about Safe Paste here. You can still turn it "
            "on by hand in “Paste rules for apps”.");
    }
    report.lines << (PasteGuard::terminalApps().contains(QStringView(bundleID))
                         ? QStringLiteral("Larkspan treats this as a terminal: Paste Guard checks commands pasted "
                                          "into it.")
                         : QStringLiteral("Larkspan doesn't treat this as a terminal, so Paste Guard won't check "
                                          "commands pasted into it."));
    // Safe Paste being on takes precedence: hasOtherRule matters only when it is off.
    if (safePasteOn)
        report.lines << QStringLiteral("Safe Paste is on for this app.");
    else if (hasOtherRule)
        report.lines << QStringLiteral("This app has a different paste rule, so Safe Paste won't ask.");
    else
        report.lines << QStringLiteral("Safe Paste is off for this app.");
    return report;
}

DryRun dryRun(const QString& text, const std::optional<QString>& destinationBundleID, bool destinationIsAI,
              const NameTagger* names)
{
    // The cut falls between whole visible characters, so an emoji or accented letter isn't split.
    // Everything below uses this sample, so the summary, masked text and counts all describe the
    // same piece.
    const QString sample = TextUnits::graphemePrefix(text, sampleLimit);
    const QList<Finding> findings = SensitiveFinder::findings(sample, names);
    DryRun run;
    {
        // Placeholders made here never reach the shared map, so they can never be put back.
        PlaceholderMap privateMap(PlaceholderMap::defaultLifetime, Clock::system());
        // A fresh map starts each kind at 1, so the numbers shown needn't match those of a real
        // paste. With nothing to mask, run.masked keeps its initial value.
        if (const std::optional<SafePaste::Masked> masked = SafePaste::mask(sample, privateMap, names))
            run.masked = masked->text;
    }
    // No source is given, as the sample has no application it was copied from. Only the headlines
    // are kept, not the matched pieces.
    for (const GuardWarning& warning : PasteGuard::warnings(sample, std::nullopt, destinationBundleID, destinationIsAI))
        run.warnings << warning.headline;
    run.found = SafePasteAdvice::summary(findings);
    run.hiddenCharacters = InvisibleText::count(sample);
    return run;
}

} // namespace larkspan::SelfCheck
