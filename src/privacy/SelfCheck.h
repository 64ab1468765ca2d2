#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

class InstalledApps;
class NameTagger;

// What Safe Paste and the paste guard would do for one application, and a trial of both on a
// sample text, for the settings window's self-check. Changes nothing: the trial masks with a
// placeholder map of its own, never the shared one.
namespace SelfCheck {

struct Known {
    QString name;
    QString bundleID; // the application's identity here (see AppIdentity)
    bool installed = false;
    QString kind; // "AI app" or "Terminal"
    bool operator==(const Known&) const = default;
};

struct AppReport {
    QString name;
    QString bundleID;
    QStringList lines;
    bool operator==(const AppReport&) const = default;
};

struct DryRun {
    QString found;                 // the summary of the personal details found
    std::optional<QString> masked; // the text as Safe Paste would send it; none when nothing was masked
    QStringList warnings;          // the paste guard's headlines, in order
    int hiddenCharacters = 0;
    bool operator==(const DryRun&) const = default;
};

// The sample text tried is cut to this many characters.
constexpr qsizetype sampleLimit = 20000;

// Every known AI application (installed or not, in table order), then the installed terminals,
// each once (one row per desktop entry, however many identities of the terminal table name it),
// ordered by the first of their identities in character-code order.
QList<Known> knownApps(const InstalledApps& apps);

// The sentences describing one application; `name` absent: named by its identity.
AppReport describe(const std::optional<QString>& name, const QString& bundleID, bool safePasteOn, bool hasOtherRule);

// Tries the sample `text` (its first `sampleLimit` characters) against a destination (absent: none
// in particular). `names`: the person-name recogniser when the user's "maskNames" setting is on
// now (none: names are left).
DryRun dryRun(const QString& text, const std::optional<QString>& destinationBundleID, bool destinationIsAI,
              const NameTagger* names);

} // namespace SelfCheck

} // namespace larkspan
