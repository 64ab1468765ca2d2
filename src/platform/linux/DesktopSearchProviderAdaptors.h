/*
 * Gives each desktop shell an object with the D-Bus methods it expects and turns those calls into
 * calls on a shared DesktopSearchProvider. Searches read the provider's store, while activation
 * and launch requests go to the provider, which emits the signals. The adaptors hold no search
 * state of their own.
 */
#pragma once

#include "platform/linux/DesktopSearchProvider.h"

#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace larkspan {

// org.gnome.Shell.SearchProvider2: the method names are the interface's own.
class GnomeSearchProviderAdaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public:
    explicit GnomeSearchProviderAdaptor(DesktopSearchProvider& provider) : m_provider(provider) { }

public Q_SLOTS:
    // Public slots are exported by name and parameter types, so renaming one or changing its
    // signature breaks the shell's calls.
    QStringList GetInitialResultSet(const QStringList& terms);
    QStringList GetSubsearchResultSet(const QStringList& previousResults, const QStringList& terms);
    QList<QVariantMap> GetResultMetas(const QStringList& identifiers);
    void ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp);
    void LaunchSearch(const QStringList& terms, uint timestamp);

private:
    // The provider owns this adaptor, so the reference stays valid for the adaptor's whole life.
    DesktopSearchProvider& m_provider;
};

// org.kde.krunner1.
class KRunnerAdaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
public:
    explicit KRunnerAdaptor(DesktopSearchProvider& provider) : m_provider(provider) { }

public Q_SLOTS:
    QList<KRunnerAction> Actions();
    QList<KRunnerMatch> Match(const QString& query);
    void Run(const QString& matchId, const QString& actionId);
    void Teardown();

private:
    DesktopSearchProvider& m_provider;
};

} // namespace larkspan
