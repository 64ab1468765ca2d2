// Connects to the session bus, then becomes another program while a child keeps the connection:
//   intent_exec_caller <bus name> <answer file> <program> [arguments...]
// The bus recorded this process for the connection when it connected. The process then forks: the
// parent execs <program> (the same process id and start time, now another program's file), and the
// child, once that happened, calls LatestCopy over the connection it inherited and writes
// "reply:<text>" or "error:<message>" to the answer file.
#include <dbus/dbus.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/types.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection)
        return 3;
    dbus_connection_set_exit_on_disconnect(connection, false);
    const pid_t child = fork();
    if (child < 0)
        return 4;
    if (child > 0) {
        execvp(argv[3], argv + 3);
        return 5;
    }
    usleep(500 * 1000); // the parent has become <program> by now
    DBusMessage* call = dbus_message_new_method_call(argv[1], "/com/maplestridedigital/Larkspan",
                                                     "com.maplestridedigital.Larkspan.Intents1", "LatestCopy");
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 30000, &error);
    std::string answer;
    if (!reply) {
        answer = std::string("error:") + (error.message ? error.message : "");
    } else {
        const char* text = "";
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        answer = std::string("reply:") + text;
    }
    // Written aside, then renamed: the test reads the answer as soon as the file is there.
    const std::string aside = std::string(argv[2]) + ".part";
    if (FILE* out = std::fopen(aside.c_str(), "w")) {
        std::fputs(answer.c_str(), out);
        std::fclose(out);
        std::rename(aside.c_str(), argv[2]);
    }
    _exit(0);
}
