#include "platform/linux/PamAuthenticator.h"
#include "platform/linux/Logging.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace larkspan {

namespace {

using Outcome = Authenticator::Outcome;

// What one conversation with PAM saw.
struct Conversation {
    const Password* password = nullptr;
    bool answered = false;    // the one hidden prompt got the password
    bool extraPrompt = false; // PAM asked for more than that
    QStringList messages;

    void note(const char* text)
    {
        if (!text || messages.size() >= PamAuthenticator::maxMessages)
            return;
        const QString message = QString::fromUtf8(text).trimmed().left(PamAuthenticator::maxMessageLength);
        if (!message.isEmpty())
            messages.append(message);
    }
};

void dropReplies(pam_response* replies, int count)
{
    for (int i = 0; i < count; ++i) {
        if (replies[i].resp) {
            explicit_bzero(replies[i].resp, std::strlen(replies[i].resp));
            std::free(replies[i].resp);
        }
    }
    std::free(replies);
}

// PAM frees the replies (and, for the password, overwrites its copy when the handle ends).
extern "C" int converse(int count, const struct pam_message** messages, struct pam_response** replyOut, void* data)
{
    auto* conversation = static_cast<Conversation*>(data);
    if (count <= 0 || count > PAM_MAX_NUM_MSG || !messages || !replyOut)
        return PAM_CONV_ERR;
    auto* replies = static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const pam_message* message = messages[i];
        switch (message->msg_style) {
        case PAM_PROMPT_ECHO_OFF: {
            if (conversation->answered) {
                conversation->extraPrompt = true;
                dropReplies(replies, count);
                return PAM_CONV_ERR;
            }
            conversation->answered = true;
            const Password& password = *conversation->password;
            auto* copy = static_cast<char*>(std::malloc(password.size() + 1));
            if (!copy) {
                dropReplies(replies, count);
                return PAM_BUF_ERR;
            }
            if (password.size() > 0)
                std::memcpy(copy, password.data(), password.size());
            copy[password.size()] = '\0';
            replies[i].resp = copy;
            break;
        }
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO: conversation->note(message->msg); break;
        default: // a visible prompt (a user name, a one-time code) or a binary one
            conversation->extraPrompt = true;
            dropReplies(replies, count);
            return PAM_CONV_ERR;
        }
    }
    *replyOut = replies;
    return PAM_SUCCESS;
}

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
    if (password.size() > maxPasswordBytes)
        return Answer{Outcome::failed, {}, {}};
    const QString service = config.service.isEmpty() ? serviceFor(QStringLiteral("/etc/pam.d")) : config.service;

    // The account this process runs as; the environment may say anything.
    std::string user;
    {
        const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
            return unavailable(QStringLiteral("Your user account could not be found."));
        user = found->pw_name;
    }

    Conversation conversation;
    conversation.password = &password;
    const pam_conv conv{&converse, &conversation};
    pam_handle_t* handle = nullptr;
    const QByteArray serviceName = service.toUtf8();
    int rc = PAM_SUCCESS;
    if (config.configDirectory.isEmpty()) {
        rc = pam_start(serviceName.constData(), user.c_str(), &conv, &handle);
    } else {
        const QByteArray folder = config.configDirectory.toUtf8();
        rc = pam_start_confdir(serviceName.constData(), user.c_str(), &conv, folder.constData(), &handle);
    }
    if (rc != PAM_SUCCESS || !handle) {
        const QString reason =
            handle ? QString::fromUtf8(pam_strerror(handle, rc)) : QStringLiteral("error %1").arg(rc);
        if (handle)
            pam_end(handle, rc);
        qCWarning(lcPlatform) << "password check: PAM did not start for service" << service << ':' << reason;
        return unavailable(QStringLiteral("PAM could not start the “%1” service (%2).").arg(service, reason));
    }

    rc = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
    const QString reason = QString::fromUtf8(pam_strerror(handle, rc));
    pam_end(handle, rc);

    switch (rc) {
    case PAM_SUCCESS:
        qCInfo(lcPlatform) << "password check passed, service" << service;
        return Answer{Outcome::passed, conversation.messages, {}};
    case PAM_AUTH_ERR:
    case PAM_CRED_INSUFFICIENT:
    case PAM_USER_UNKNOWN:
    case PAM_MAXTRIES:
    case PAM_PERM_DENIED:
    case PAM_CONV_ERR: {
        qCInfo(lcPlatform) << "password check failed, service" << service << ':' << reason;
        QStringList messages = conversation.messages;
        if (conversation.extraPrompt)
            messages.append(
                QStringLiteral("The system asked for more than your password, which Larkspan can't answer."));
        return Answer{Outcome::failed, messages, {}};
    }
    default:
        qCWarning(lcPlatform) << "password check could not run, service" << service << ':' << reason;
        return unavailable(QStringLiteral("PAM could not check it with the “%1” service (%2).").arg(service, reason),
                           conversation.messages);
    }
}

void PamAuthenticator::check(const QString& reason, Password password, QObject* context,
                             std::function<void(Answer)> done)
{
    Q_UNUSED(reason) // nothing is shown by PAM itself: the lock view says why it asks
    if (!context)
        return;
    auto secret = std::make_shared<Password>(std::move(password));
    const Config config = m_config;
    // The watcher lives with the context: an answer that comes after the context is gone has
    // nowhere to go and is dropped. The worker holds the only copy of the password and wipes it.
    auto* watcher = new QFutureWatcher<Answer>(context);
    auto finish = std::make_shared<std::function<void(Answer)>>(std::move(done));
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, finish] {
        if (*finish)
            std::exchange(*finish, nullptr)(watcher->result());
        watcher->deleteLater();
    });
    QTimer::singleShot(config.answerTimeoutMs, watcher, [watcher, finish] {
        qCWarning(lcPlatform) << "password check: PAM did not answer in time";
        if (*finish)
            std::exchange(*finish, nullptr)(unavailable(QStringLiteral("The password check did not answer in time.")));
        watcher->disconnect();
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([config, secret] {
        Answer answer = run(config, *secret);
        *secret = Password(); // wiped now, not when the last shared owner happens to go
        return answer;
    }));
}

} // namespace larkspan
