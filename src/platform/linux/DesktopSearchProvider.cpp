/*
 * Answers desktop search calls from GNOME Shell and KRunner out of one SearchableItems store.
 * registerOnBus puts the two adaptor objects on the bus and then claims the service name; after
 * that, calls arrive at the adaptor slots, which query the store through the provider. Opening a
 * result or asking for more goes back through activate and requestSearch, which emit the
 * provider's signals. The destructor takes the registration down again.
 */
#include "platform/linux/DesktopSearchProvider.h"
#include "platform/linux/DBusLimits.h"

#include "platform/linux/DesktopSearchProviderAdaptors.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>

using namespace Qt::StringLiterals;

namespace larkspan {

namespace {
constexpr auto icon = "edit-paste";
constexpr int krunnerExactMatch = 100;
constexpr int krunnerPossibleMatch = 20;
constexpr qsizetype maxResults = 50; // the shells show a handful; never flood the bus
} // namespace

// The order and types of the fields form the D-Bus signature (sssida{sv}), so reordering them or
// changing a type breaks the exchange with KRunner.
QDBusArgument& operator<<(QDBusArgument& argument, const KRunnerMatch& match)
{
    argument.beginStructure();
    argument << match.id << match.text << match.iconName << match.type << match.relevance << match.properties;
    argument.endStructure();
    return argument;
}

// Must read the fields in the order the writer above puts them.
const QDBusArgument& operator>>(const QDBusArgument& argument, KRunnerMatch& match)
{
    argument.beginStructure();
    argument >> match.id >> match.text >> match.iconName >> match.type >> match.relevance >> match.properties;
    argument.endStructure();
    return argument;
}

// Travels as three strings, signature (sss), in this order.
QDBusArgument& operator<<(QDBusArgument& argument, const KRunnerAction& action)
{
    argument.beginStructure();
    argument << action.id << action.text << action.iconName;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, KRunnerAction& action)
{
    argument.beginStructure();
    argument >> action.id >> action.text >> action.iconName;
    argument.endStructure();
    return argument;
}

namespace {
// Keeps the store's order and cuts after maxResults: 70 matches give the first 50 identifiers, and
// a shorter list passes whole.
QStringList identifiers(const QList<SearchableItems::Match>& matches)
{
    QStringList out;
    for (const auto& match : matches.mid(0, maxResults))
        out << match.item.identifier;
    return out;
}
} // namespace

QStringList GnomeSearchProviderAdaptor::GetInitialResultSet(const QStringList& terms)
{
    return identifiers(m_provider.store().search(terms));
}

// Narrows the earlier results as the user types on; the shell hands back the identifiers it was
// given, so nothing is remembered here between calls.
QStringList GnomeSearchProviderAdaptor::GetSubsearchResultSet(const QStringList& previousResults,
                                                              const QStringList& terms)
{
    return identifiers(m_provider.store().searchWithin(previousResults, terms));
}

// Describes the results the shell is about to show. The ids come from the caller, so their number
// is capped here as well.
QList<QVariantMap> GnomeSearchProviderAdaptor::GetResultMetas(const QStringList& ids)
{
    QList<QVariantMap> metas;
    for (const QString& id : ids.mid(0, maxResults)) {
        const auto item = m_provider.store().item(id);
        // An item may have left the store since the search; its id is skipped, so the answer can
        // be shorter than the request.
        if (!item)
            continue;
        metas << QVariantMap{{u"id"_s, item->identifier},
                             {u"name"_s, item->displayName},
                             {u"description"_s, m_provider.store().resultDescription(*item)},
                             {u"gicon"_s, QString::fromLatin1(icon)}};
    }
    return metas;
}

void GnomeSearchProviderAdaptor::ActivateResult(const QString& identifier, const QStringList&, uint)
{
    m_provider.activate(identifier);
}

void GnomeSearchProviderAdaptor::LaunchSearch(const QStringList& terms, uint)
{
    m_provider.requestSearch(terms);
}

// No extra actions are offered, which is why Run ignores its action id.
QList<KRunnerAction> KRunnerAdaptor::Actions()
{
    return {};
}

QList<KRunnerMatch> KRunnerAdaptor::Match(const QString& query)
{
    QList<KRunnerMatch> out;
    // Runs of spaces leave no empty terms: " tax  2024 " becomes "tax" and "2024", and a blank
    // query becomes an empty list.
    const QStringList terms = query.split(u' ', Qt::SkipEmptyParts);
    for (const auto& match : m_provider.store().search(terms).mid(0, maxResults)) {
        KRunnerMatch m;
        m.id = match.item.identifier;
        m.text = match.item.displayName;
        m.iconName = QString::fromLatin1(icon);
        // A relevance of 1.0 or more is sent as type 100, while 0.9 is sent as type 20; the
        // relevance itself goes along unchanged.
        m.type = match.relevance >= 1.0 ? krunnerExactMatch : krunnerPossibleMatch;
        m.relevance = match.relevance;
        m.properties = {{u"subtext"_s, m_provider.store().resultDescription(match.item)}};
        out << m;
    }
    return out;
}

void KRunnerAdaptor::Run(const QString& matchId, const QString&)
{
    m_provider.activate(matchId);
}

// Match keeps nothing between queries, so there is nothing to release.
void KRunnerAdaptor::Teardown() { }

DesktopSearchProvider::DesktopSearchProvider(const SearchableItems& store, QDBusConnection bus, QString serviceName,
                                             QObject* parent)
    : QObject(parent), m_store(store), m_bus(std::move(bus)), m_serviceName(std::move(serviceName)),
      m_gnome(std::make_unique<GnomeSearchProviderAdaptor>(*this)), m_krunner(std::make_unique<KRunnerAdaptor>(*this))
{
    // QtDBus can marshal these types only once they are registered, so this must happen before
    // registerOnBus exports slots that use them.
    qDBusRegisterMetaType<QList<QVariantMap>>();
    qDBusRegisterMetaType<KRunnerMatch>();
    qDBusRegisterMetaType<QList<KRunnerMatch>>();
    qDBusRegisterMetaType<KRunnerAction>();
    qDBusRegisterMetaType<QList<KRunnerAction>>();
}

DesktopSearchProvider::~DesktopSearchProvider()
{
    // A failed registerOnBus has already undone its own steps, so only a complete registration is
    // taken down. This runs before the members go, so the paths are off the bus before the
    // adaptors are deleted.
    if (!m_registered)
        return;
    m_bus.unregisterObject(QString::fromLatin1(gnomePath));
    m_bus.unregisterObject(QString::fromLatin1(krunnerPath));
    m_bus.unregisterService(m_serviceName);
}

// Calling it again after success changes nothing, and after a failure it can be tried anew. The
// objects go on the bus before the name, so whoever sees the name appear finds both paths
// answering.
bool DesktopSearchProvider::registerOnBus()
{
    if (m_registered)
        return true;
    if (!m_bus.isConnected()) {
        m_lastError = QStringLiteral("No session bus: %1").arg(m_bus.lastError().message());
        return false;
    }
    DBusLimits::apply(m_bus);
    const bool gnome =
        m_bus.registerObject(QString::fromLatin1(gnomePath), m_gnome.get(), QDBusConnection::ExportAllSlots);
    // True only when both objects are registered, because the second attempt is made only after
    // the first succeeded; the branch below therefore has at most the GNOME path to take back.
    const bool krunner =
        gnome
        && m_bus.registerObject(QString::fromLatin1(krunnerPath), m_krunner.get(), QDBusConnection::ExportAllSlots);
    if (!krunner) {
        if (gnome)
            m_bus.unregisterObject(QString::fromLatin1(gnomePath));
        m_lastError = QStringLiteral("The search objects could not be placed on the bus for %1.").arg(m_serviceName);
        return false;
    }
    if (!m_bus.registerService(m_serviceName)) {
        m_bus.unregisterObject(QString::fromLatin1(gnomePath));
        m_bus.unregisterObject(QString::fromLatin1(krunnerPath));
        // Asked only to word the error: an empty owner means the name was refused without another
        // process holding it.
        const QString owner = m_bus.interface() ? m_bus.interface()->serviceOwner(m_serviceName).value() : QString();
        m_lastError = owner.isEmpty() ? QStringLiteral("The bus refused the name %1.").arg(m_serviceName)
                                      : QStringLiteral("Another process (%1) owns %2.").arg(owner, m_serviceName);
        return false;
    }
    m_registered = true;
    return true;
}

void DesktopSearchProvider::activate(const QString& identifier)
{
    // Only results this application offered are opened; anything else on the bus is ignored.
    if (m_store.item(identifier))
        Q_EMIT activated(identifier);
}

void DesktopSearchProvider::requestSearch(const QStringList& terms)
{
    // The shell's separate terms become one text again: "tax" and "2024" give "tax 2024".
    Q_EMIT searchRequested(terms.join(u' '));
}

} // namespace larkspan
