// larkspan-bench-history N [CLIENT]: prepares the current HOME (a private session's) for
// bench/cli-at-scale.sh. Writes a history of N text entries where the application keeps it, with
// the entry writer and the sealing the application uses and the key it finds in the session's
// keyring (created there when missing, as the application would); turns sharing on with an
// approved grant for CLIENT (default "Terminal", larkspan-cli's name) and saves that client's token
// where larkspan-cli looks for it; sets the history limit to N and meaning search off.
//
// The texts are sentences of 60 to 400 characters over a 4,000-word vocabulary with a Zipf-like
// frequency, so a common word matches thousands of entries and a rarer one a few; 19 in 20 entries
// name their source application (one of eight), as captured copies do. The last line of output
// names words to search for.
#include "CapturedApps.h"
#include "api/Wire.h"
#include "cli/Requests.h"
#include "settings/APIGrant.h"
#include "platform/linux/FileKeyStore.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "settings/AppDefaults.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipItem.h"
#include "support/AppPaths.h"
#include "support/EventLog.h"
#include "support/SecureFile.h"
#include "support/Vault.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>

using namespace larkspan;

namespace {

QStringList vocabulary()
{
    const char* syllables[] = {"ka", "lo", "mi", "re", "su", "ta", "ven", "dor", "pel", "qui", "zan", "bri", "o", "an"};
    QRandomGenerator rng(1);
    QStringList words;
    while (words.size() < 4000) {
        QString w;
        const int n = 2 + int(rng.bounded(3));
        for (int i = 0; i < n; ++i)
            w += QString::fromLatin1(syllables[rng.bounded(14)]);
        words << w;
    }
    return words;
}

QString sentence(QRandomGenerator& rng, const QStringList& words)
{
    const int length = 60 + int(rng.bounded(341));
    QString text;
    while (text.size() < length) {
        if (!text.isEmpty())
            text += u' ';
        text += words[qsizetype(std::pow(rng.generateDouble(), 3.0) * double(words.size() - 1))];
    }
    return text.left(length);
}

int fail(const char* what, const QString& why = {})
{
    std::fprintf(stderr, "larkspan-bench-history: %s%s%s\n", what, why.isEmpty() ? "" : ": ", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Larkspan"));
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspan"));
    const QStringList args = QCoreApplication::arguments();
    bool ok = false;
    const int n = args.size() > 1 ? args[1].toInt(&ok) : 0;
    if (!ok || n < 1 || n > 1000000)
        return fail("usage: larkspan-bench-history N [CLIENT] (1 <= N <= 1000000)");
    const QString client = args.size() > 2 ? args[2] : QStringLiteral("Terminal");

    const AppPaths paths = AppPaths::standard();
    const QString directory = paths.application;
    SecureFile::prepareDirectory(directory);
    // The same key look-up as the program's, so the program opens what this writes.
    EventLog log(std::nullopt);
    SecretServiceKeyStore secretService;
    FileKeyStore keyFile(paths.config);
    const Vault::KeyOutcome key = Vault::lookUpAndRecord({&secretService, &keyFile}, paths.keyLocationMarker(), log);
    if (!key.vault)
        return fail("no storage key", key.problem);
    const Vault* vault = &*key.vault;

    const QStringList words = vocabulary();
    QRandomGenerator rng(42);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray json;
    json.reserve(qsizetype(n) * 420);
    json.append('[');
    QRandomGenerator appRng(7); // apart from the texts' generator, which makes the same texts as before
    for (int i = 0; i < n; ++i) {
        ClipItem item;
        item.text = sentence(rng, words);
        item.date = now.addSecs(-qint64(i) * 30);
        if (const auto app = bench::capturedApp(appRng)) {
            item.setSourceApp(app->first);
            item.setSourceBundleID(app->second);
        }
        if (i)
            json.append(',');
        item.writeJson(json, ClipItem::DateForm::referenceSeconds);
    }
    json.append(']');
    if (!SecureFile::write(json, directory + QStringLiteral("/history.json"), vault))
        return fail("could not write the history");

    DefaultsStore defaults(AppDefaults::standardPath(paths.config));
    AppSettings settings(defaults, {});
    settings.setHistoryLimit(n);
    settings.setMeaningSearch(false);
    settings.setHasSeenWelcome(true);
    const std::optional<QString> token = APIGrant::makeToken();
    if (!token)
        return fail("could not make a token");
    APIGrant grant;
    grant.name = client;
    grant.tokenHash = APIGrant::hash(*token);
    grant.createdAt = now;
    settings.setApiGrants({grant});
    settings.setApiEnabled(true);
    try {
        cli::TokenFiles::saveToken(*token, client);
    } catch (const Error& e) {
        return fail("could not save the token", e.errorDescription());
    }
    std::printf("%d entries, %.1f MB of JSON, in %s\n", n, double(json.size()) / 1e6, qPrintable(directory));
    // Words to search for: a common one, and two less common ones that rarely stand side by side.
    std::printf("words: %s %s %s\n", qPrintable(words[30]), qPrintable(words[5]), qPrintable(words[400]));
    return 0;
}
