// Another program that wants Larkspan's name on the session bus: it asks for the name (waiting in
// the queue when someone holds it), prints "owner" once the name is its own and "queued" while it
// waits, and answers every call made to it with a text of its own. It runs until it is ended.
// Usage: bus_name_holder NAME
#include <dbus/dbus.h>

#include <cstdio>
#include <cstring>

namespace {

const char* g_name = nullptr;

void say(const char* what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

DBusHandlerResult answer(DBusConnection* connection, DBusMessage* message, void*)
{
    if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameAcquired")) {
        const char* name = nullptr;
        if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)
            && std::strcmp(name, g_name) == 0)
            say("owner");
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessage* reply = dbus_message_new_method_return(message);
    const char* text = "not Larkspan";
    if (reply && dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        dbus_connection_send(connection, reply, nullptr);
    if (reply)
        dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bus_name_holder NAME\n");
        return 2;
    }
    g_name = argv[1];
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection) {
        std::fprintf(stderr, "no session bus: %s\n", error.message);
        return 1;
    }
    dbus_connection_set_exit_on_disconnect(connection, false);
    dbus_connection_add_filter(connection, answer, nullptr, nullptr);
    const int result = dbus_bus_request_name(connection, g_name, 0, &error);
    if (result == DBUS_REQUEST_NAME_REPLY_IN_QUEUE)
        say("queued");
    else if (result != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "the name was refused: %s\n", dbus_error_is_set(&error) ? error.message : "");
        return 1;
    }
    // NameAcquired says "owner" for a name taken at once too.
    while (dbus_connection_read_write_dispatch(connection, -1)) {
    }
    return 0;
}
