// The password check through PAM, in liblarkspan-pam.so.
#include "modules/ModuleEntry.h"
#include "modules/PamModule.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace larkspan {

namespace {

// What one conversation with PAM saw.
struct Conversation {
    // Borrowed from the caller and not assumed to end in a zero byte: converse copies exactly
    // `size` bytes and adds the terminator itself.
    const char* password = nullptr;
    std::size_t size = 0;
    int maxMessages = 0;
    int maxMessageLength = 0;
    bool answered = false;    // the one hidden prompt got the password
    bool extraPrompt = false; // PAM asked for more than that
    QStringList messages;

    // Blank messages do not use up a place, and trimming comes before the cut, so leading spaces
    // do not eat into the allowed length. With maxMessages 2, a third message with text is
    // dropped.
    void note(const char* text)
    {
        if (!text || messages.size() >= maxMessages)
            return;
        const QString message = QString::fromUtf8(text).trimmed().left(maxMessageLength);
        if (!message.isEmpty())
            messages.append(message);
    }
};

// Goes through all `count` entries, filled or not; those not answered yet have a null resp and are
// skipped. The text is overwritten with explicit_bzero because an ordinary memset just before free
// may be optimised away.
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
    // The count sizes the allocation below and bounds the loop, so it is checked before either.
    if (count <= 0 || count > PAM_MAX_NUM_MSG || !messages || !replyOut)
        return PAM_CONV_ERR;
    // Zeroed, since messages that only inform get no reply and dropReplies tells filled entries by
    // a non-null resp. It comes from calloc because whoever ends up with the array releases it
    // with free.
    auto* replies = static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const pam_message* message = messages[i];
        switch (message->msg_style) {
        case PAM_PROMPT_ECHO_OFF: {
            // The flag lives in the Conversation, so a second hidden prompt is refused whether it
            // comes in the same call or a later one. On each error return the replies are still
            // ours, as replyOut has not been set, and must be dropped here.
            if (conversation->answered) {
                conversation->extraPrompt = true;
                dropReplies(replies, count);
                return PAM_CONV_ERR;
            }
            conversation->answered = true;
            // One byte more than the password: for size 8, nine bytes are allocated and copy[8]
            // takes the terminator.
            auto* copy = static_cast<char*>(std::malloc(conversation->size + 1));
            if (!copy) {
                dropReplies(replies, count);
                return PAM_BUF_ERR;
            }
            // An empty password may come with a null pointer, which memcpy must not be given even
            // for zero bytes.
            if (conversation->size > 0)
                std::memcpy(copy, conversation->password, conversation->size);
            copy[conversation->size] = '\0';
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
    // Ownership of the array and its strings passes to PAM only on this path.
    return PAM_SUCCESS;
}

class PamCheck final : public PamModule {
public:
    Check authenticate(const QByteArray& service, const QByteArray& user, const QByteArray& configDirectory,
                       const char* password, std::size_t size, int maxMessages, int maxMessageLength) override
    {
        // PAM keeps the pointer to this object and hands it to converse as `data`, so it has to
        // outlive the handle; each path below ends the handle before returning.
        Conversation conversation;
        conversation.password = password;
        conversation.size = size;
        conversation.maxMessages = maxMessages;
        conversation.maxMessageLength = maxMessageLength;
        const pam_conv conv{&converse, &conversation};
        pam_handle_t* handle = nullptr;
        int rc = PAM_SUCCESS;
        if (configDirectory.isEmpty())
            rc = pam_start(service.constData(), user.constData(), &conv, &handle);
        else
            rc = pam_start_confdir(service.constData(), user.constData(), &conv, configDirectory.constData(), &handle);
        Check check;
        // Without a handle there is nothing to ask for a message, so the reason is the bare
        // number: rc 4 gives "error 4". With one, the text is fetched first and the handle then
        // ended.
        if (rc != PAM_SUCCESS || !handle) {
            check.result = Check::Result::notStarted;
            check.reason = handle ? QString::fromUtf8(pam_strerror(handle, rc)) : QStringLiteral("error %1").arg(rc);
            if (handle)
                pam_end(handle, rc);
            return check;
        }

        // The flag makes PAM refuse an account that has no password instead of letting it through.
        rc = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
        // Must come before pam_end, which makes the handle invalid.
        check.reason = QString::fromUtf8(pam_strerror(handle, rc));
        pam_end(handle, rc);
        check.messages = conversation.messages;
        check.extraPrompt = conversation.extraPrompt;
        // Refusals are answers about this user or password; other codes mean that the check itself
        // did not work. PAM_CONV_ERR counts as a refusal because converse returns it for a prompt
        // it will not answer, and extraPrompt then tells the caller why.
        switch (rc) {
        case PAM_SUCCESS: check.result = Check::Result::passed; break;
        case PAM_AUTH_ERR:
        case PAM_CRED_INSUFFICIENT:
        case PAM_USER_UNKNOWN:
        case PAM_MAXTRIES:
        case PAM_PERM_DENIED:
        case PAM_CONV_ERR: check.result = Check::Result::refused; break;
        default: check.result = Check::Result::error; break;
        }
        return check;
    }
};

} // namespace

} // namespace larkspan

// Gives nullptr on a version mismatch, so an interface of another layout is not used. The cast to
// PamModule* comes before the conversion to void*, so that casting back to that interface yields
// the right address. The object is static and must not be deleted by the caller.
LARKSPAN_MODULE_EXPORT void* larkspan_pam_module(int version)
{
    static larkspan::PamCheck module;
    return version == LARKSPAN_MODULE_VERSION ? static_cast<larkspan::PamModule*>(&module) : nullptr;
}
