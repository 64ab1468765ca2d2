/*
 * Checks the login password through PAM without blocking the caller. check() starts run() on a
 * pool thread and lets its result race a timer; whichever comes first delivers the answer, on the
 * thread of the watcher that belongs to the caller's context. run() settles the service and the
 * account, hands the password to the PAM module and maps its result to an outcome, using only its
 * arguments so that it can run on any thread.
 */
#include "platform/linux/PamAuthenticator.h"
#include "platform/linux/Logging.h"
#include "base/Once.h"
#include "modules/PamModule.h"
#include "support/OptionalModule.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace larkspan {

namespace {

using Outcome = Authenticator::Outcome;

Authenticator::Answer unavailable(const QString& problem, QStringList messages = {})
{
    return Authenticator::Answer{Outcome::unavailable, std::move(messages), problem};
}

} // namespace

PamAuthenticator::PamAuthenticator() : m_config(Config{}) { }

PamAuthenticator::PamAuthenticator(Config config) : m_config(std::move(config)) { }

QString PamAuthenticator::serviceFor(const QString& pamConfigDirectory)
{
    return QFileInfo(pamConfigDirectory + QStringLiteral("/larkspan")).isFile() ? QStringLiteral("larkspan")
                                                                                : QStringLiteral("login");
}

Authenticator::Answer PamAuthenticator::run(const Config& config, const Password& password)
{
    // Refused before PAM is started: 511 bytes still go through, 512 count as a failed check.
    if (password.size() > maxPasswordBytes)
        return Answer{Outcome::failed, {}, {}};
    const QString service = config.service.isEmpty() ? serviceFor(QStringLiteral("/etc/pam.d")) : config.service;

    // The account this process runs as; the environment may say anything.
    std::string user;
    {
        // sysconf() gives -1 when the system names no size, and the buffer then gets 16384 bytes.
        // The strings in `entry` point into this buffer, so the name is copied out before the
        // block ends.
        const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        // A return of 0 with `found` still null means that no such account exists, so both are
        // tested.
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
            return unavailable(QStringLiteral("Your user account could not be found."));
        user = found->pw_name;
    }

    // PAM itself lives in a module of its own, opened on the first check.
    PamModule* pam = Modules::pam();
    if (!pam)
        return unavailable(Modules::problem(Modules::pamModule(), QStringLiteral("The password check")));
    const PamModule::Check check =
        pam->authenticate(service.toUtf8(), QByteArray::fromStdString(user), config.configDirectory.toUtf8(),
                          password.data(), password.size(), maxMessages, maxMessageLength);
    const QString& reason = check.reason;
    switch (check.result) {
    case PamModule::Check::Result::notStarted:
        qCWarning(lcPlatform) << "password check: PAM did not start for service" << service << ':' << reason;
        return unavailable(QStringLiteral("PAM could not start the “%1” service (%2).").arg(service, reason));
    case PamModule::Check::Result::passed:
        qCInfo(lcPlatform) << "password check passed, service" << service;
        return Answer{Outcome::passed, check.messages, {}};
    case PamModule::Check::Result::refused: {
        qCInfo(lcPlatform) << "password check failed, service" << service << ':' << reason;
        QStringList messages = check.messages;
        // Explains a refusal that may have come although the password was right.
        if (check.extraPrompt)
            messages.append(
                QStringLiteral("The system asked for more than your password, which Larkspan can't answer."));
        return Answer{Outcome::failed, messages, {}};
    }
    // Leaves the switch for the shared ending below, which keeps PAM's messages in the answer.
    case PamModule::Check::Result::error: break;
    }
    qCWarning(lcPlatform) << "password check could not run, service" << service << ':' << reason;
    return unavailable(QStringLiteral("PAM could not check it with the “%1” service (%2).").arg(service, reason),
                       check.messages);
}

void PamAuthenticator::check(const QString& reason, Password password, QObject* context,
                             std::function<void(Answer)> done)
{
    Q_UNUSED(reason) // nothing is shown by PAM itself: the lock view says why it asks
    if (!context)
        return;
    auto secret = std::make_shared<Password>(std::move(password));
    // The worker gets its own copy of the settings, so it does not depend on this object while PAM
    // runs.
    const Config config = m_config;
    // The watcher lives with the context: an answer that comes after the context is gone has
    // nowhere to go and is dropped. The worker holds the only copy of the password and wipes it.
    auto* watcher = new QFutureWatcher<Answer>(context);
    // Both the worker's result and the timer may end the check, so they share one wrapped
    // callback.
    const std::function<void(Answer)> finish = once(std::move(done));
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, finish] {
        finish(watcher->result());
        watcher->deleteLater();
    });
    // The watcher is the timer's context, so the timer is dropped once the watcher is deleted
    // after an answer. The default limit of 120,000 ms is two minutes.
    QTimer::singleShot(config.answerTimeoutMs, watcher, [watcher, finish] {
        qCWarning(lcPlatform) << "password check: PAM did not answer in time";
        finish(unavailable(QStringLiteral("The password check did not answer in time.")));
        // The worker cannot be interrupted and runs on after a time-out. Disconnecting keeps its
        // late result from being delivered while the watcher waits for deletion.
        watcher->disconnect();
        watcher->deleteLater();
    });
    // Set only after the handlers are connected, so that a quick result still reaches them.
    watcher->setFuture(QtConcurrent::run([config, secret] {
        Answer answer = run(config, *secret);
        *secret = Password(); // wiped now, not when the last shared owner happens to go
        return answer;
    }));
}

} // namespace larkspan
