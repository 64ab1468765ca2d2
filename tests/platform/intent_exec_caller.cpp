// Connects to the session bus, then becomes another program while a child keeps the connection:
//   intent_exec_caller <bus name> <answer file> <calls> <program> [arguments...]
// <calls> lists Intents1 methods without arguments, separated by commas: those before a ';' the
// child makes before the parent execs, the rest after. The bus recorded this process for the
// connection when it connected. The process forks: the child makes the first calls over the
// connection it inherited and says so; the parent then execs <program> (the same process id and
// start time, now another program's file), and the child, once it sees that, makes the other calls.
// It writes one line per call, "reply:<text>" or "error:<message>", to the answer file.
#include <dbus/dbus.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace {

std::vector<std::string> split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == by) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

std::string exe(pid_t pid)
{
    char buffer[PATH_MAX] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

std::string callOnce(DBusConnection* connection, const char* bus, const std::string& method)
{
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* call = dbus_message_new_method_call(bus, "/com/maplestridedigital/Larkspan",
                                                     "com.maplestridedigital.Larkspan.Intents1", method.c_str());
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 60000, &error);
    dbus_message_unref(call);
    if (!reply) {
        std::string answer = std::string("error:") + (error.message ? error.message : "");
        dbus_error_free(&error);
        return answer;
    }
    const char* text = "";
    if (!dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        text = "";
    std::string answer = std::string("reply:") + text;
    dbus_message_unref(reply);
    return answer;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const std::vector<std::string> phases = split(argv[3], ';');
    const std::vector<std::string> before = phases.size() > 1 ? split(phases[0], ',') : std::vector<std::string>();
    const std::vector<std::string> after = split(phases.back(), ',');
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection)
        return 3;
    dbus_connection_set_exit_on_disconnect(connection, false);
    int ready[2];
    if (pipe(ready) != 0)
        return 4;
    const std::string own = exe(getpid());
    const pid_t child = fork();
    if (child < 0)
        return 4;
    if (child > 0) {
        close(ready[1]);
        char byte = 0;
        if (read(ready[0], &byte, 1) != 1)
            return 6;
        close(ready[0]);
        execvp(argv[4], argv + 4);
        return 5;
    }
    close(ready[0]);
    std::string answers;
    for (const std::string& method : before)
        if (!method.empty())
            answers += callOnce(connection, argv[1], method) + "\n";
    const pid_t parent = getppid();
    if (write(ready[1], "x", 1) != 1)
        _exit(7);
    close(ready[1]);
    // The parent is another program once its executable is no longer this one's.
    for (int i = 0; i < 6000 && exe(parent) == own; ++i)
        usleep(10 * 1000);
    for (const std::string& method : after)
        if (!method.empty())
            answers += callOnce(connection, argv[1], method) + "\n";
    // Written aside, then renamed: the test reads the answers as soon as the file is there.
    const std::string aside = std::string(argv[2]) + ".part";
    if (FILE* out = std::fopen(aside.c_str(), "w")) {
        std::fputs(answers.c_str(), out);
        std::fclose(out);
        std::rename(aside.c_str(), argv[2]);
    }
    _exit(0);
}
