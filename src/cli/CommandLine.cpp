/*
 * Turns the command-line words into one request to the application and prints the answer, either
 * as plain text or as JSON. Options before the command are consumed first, then the command word
 * picks a method that builds parameters, sends them and formats the result. Failures and usage
 * output leave through a thrown exit status, which becomes the return value of run, so no command
 * method returns a status itself. The connection object is created on first use, so help and setup
 * finish without one. The mcp command differs: it keeps answering lines from standard input until
 * that input ends.
 */
#include "cli/CommandLine.h"

#include "api/EntryText.h"
#include "api/MCPServer.h"
#include "cli/Requests.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <limits>

#ifndef LARKSPAN_CLI_INSTALLED_PATH
// A build that defines this macro itself replaces the path; the value here applies only when it
// does not.
#define LARKSPAN_CLI_INSTALLED_PATH "/usr/local/bin/larkspan-cli"
#endif

namespace larkspan::cli {

namespace {
// The application's longest request line: piped text beyond it can never be sent.
constexpr qsizetype kMaxInputBytes = 1000000;
} // namespace

// Goes to standard output with status 0 when asked for, and to standard error with status 1 after
// an unknown option or command. The default of 5 for recent is written again in dispatch, so the
// two must change together.
const QString usage = QStringLiteral(
    "Usage: larkspan-cli [--json] [--client NAME] <command>\n"
    "\n"
    "  latest                    the most recent copy\n"
    "  recent [N]                the last N copies (default 5)\n"
    "  search WORDS... [-n N]    entries that match, best first\n"
    "  get N                     entry number N (the same number as Ctrl+N in the window)\n"
    "  collections               your collections\n"
    "  collection NAME           entries filed under NAME\n"
    "  status                    whether Larkspan is reachable and unlocked\n"
    "  propose [--collection NAME] [TEXT...]\n"
    "                            suggest an entry (from standard input when no TEXT); saved only when you choose Add "
    "in Larkspan\n"
    "  propose-snippet [--keyword WORD] [TEXT...]\n"
    "                            suggest a snippet; it opens in Larkspan's snippet editor and is saved only if you "
    "save it there\n"
    "  proposal ID               what became of a suggestion: pending, added, rejected or expired\n"
    "  mcp                       run as an MCP server for AI apps (reads and writes standard input/output)\n"
    "  setup                     print the settings to paste into an AI app\n"
    "\n"
    "First turn on \"Share history with other apps\" in Larkspan's Settings.\n"
    "The first request asks you to approve this tool in Larkspan.");

QString installedPath()
{
    return QStringLiteral(LARKSPAN_CLI_INSTALLED_PATH);
}

QString runningPath()
{
    // A relative first argument means nothing to an AI app started elsewhere, and one found through
    // the search path may not be found again from another.
    const QString running = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // canonicalFilePath gives an empty string when the link cannot be resolved to an existing
    // file, and only then is the installed path used.
    return running.isEmpty() ? installedPath() : running;
}

// Reads an optional sign and then digits up to the end of the text; a space, a letter or a decimal
// point gives none. An empty text or a lone sign gives none too, so a caller can tell "no number"
// from 0.
std::optional<qint64> parseInteger(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    // Accumulate toward the sign so that the most negative value fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (negative) {
            // The limit is tested before multiplying, because signed overflow is undefined
            // behaviour. The lowest value ends in 8: after -922337203685477580 a digit 8 still
            // fits exactly, while a digit 9 moves the bound to -922337203685477579 and is refused.
            if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
                return std::nullopt;
            value = value * 10 - digit;
        } else {
            // Same test on the positive side, where the highest value ends in 7: after
            // 922337203685477580 a digit 7 is accepted and an 8 is refused.
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
                return std::nullopt;
            value = value * 10 + digit;
        }
    }
    return value;
}

namespace {

// Ends the invocation with an exit status (thrown by fail and by the usage paths).
struct Exit {
    // Becomes the return value of Program::run. Throwing it unwinds the stack, so destructors run
    // and the caller of run gets control back, which a call to exit would not allow.
    int status;
};

// Holds the state of a single invocation. m_arguments shrinks as words are consumed: the
// constructor drops the program name, readOptions the leading options, and dispatch the command
// word, which leaves the command's own arguments.
class Program {
public:
    // The console is kept by reference and must outlive this object. An empty argument list is
    // accepted: value(0) then gives an empty path, and readOptions ends by printing the usage.
    Program(const QStringList& arguments, Console& console) : m_console(console)
    {
        m_programPath = arguments.value(0);
        m_arguments = arguments.mid(1);
        // The environment only sets the starting name; a --client option, read later, replaces it.
        // A variable that is set but empty counts as set and gives an empty name.
        if (qEnvironmentVariableIsSet("LARKSPAN_CLIENT"))
            m_clientName = qEnvironmentVariable("LARKSPAN_CLIENT");
        else
            m_clientName = QStringLiteral("Terminal");
    }

    int run()
    {
        // Only Exit is turned into a status here. Failed requests arrive as Exit because send has
        // already passed their message to fail.
        try {
            readOptions();
            dispatch();
            return 0;
        } catch (const Exit& exit) {
            return exit.status;
        }
    }

private:
    Console& m_console;
    QString m_programPath;
    QStringList m_arguments;
    bool m_wantsJSON = false;
    QString m_clientName;
    std::unique_ptr<Requests> m_requests;

    void print(const QString& text) { m_console.writeOut((text + QLatin1Char('\n')).toUtf8()); }

    [[noreturn]] void fail(const QString& message)
    {
        m_console.writeError((message + QLatin1Char('\n')).toUtf8());
        throw Exit{1};
    }

    [[noreturn]] void printUsage()
    {
        print(usage);
        throw Exit{0};
    }

    // Must run before dispatch, since it guarantees that at least one word, the command, is left
    // in m_arguments.
    void readOptions()
    {
        // Stops at the first word without a leading "--", so general options count only before the
        // command. In "--json propose --collection Work text", --json is consumed here and
        // --collection is left for propose.
        while (!m_arguments.isEmpty() && m_arguments.first().startsWith(QStringLiteral("--"))) {
            const QString option = m_arguments.takeFirst();
            if (option == QStringLiteral("--json")) {
                m_wantsJSON = true;
            } else if (option == QStringLiteral("--client") && !m_arguments.isEmpty()) {
                m_clientName = m_arguments.takeFirst();
            } else if (option == QStringLiteral("--help")) {
                printUsage();
            } else {
                fail(QStringLiteral("Unknown option ") + option + QStringLiteral("\n\n") + usage);
            }
        }
        if (m_arguments.isEmpty())
            printUsage();
    }

    // Creates the connection object at the first request and reuses it, so request numbers keep
    // counting up through a whole mcp session.
    Requests& requests()
    {
        if (!m_requests)
            m_requests =
                std::make_unique<Requests>(APIClient(APIPaths::socketPath(), APIClient::defaultTimeout), m_console);
        return *m_requests;
    }

    // Sends under the invocation's client name and ends the program with the error's sentence and
    // status 1 on failure. Commands can therefore use the returned value without checking for
    // errors; fail never returns, so the catch branch needs no result.
    JSONValue send(const QString& method, const JSONValue::Object& params)
    {
        try {
            return requests().send(method, params, m_clientName);
        } catch (const Error& error) {
            fail(error.errorDescription());
        }
    }

    // A missing, empty or unreadable number quietly becomes the fallback: "recent abc" asks for 5
    // entries, just as "recent" does.
    static qint64 numberArgument(const std::optional<QString>& text, qint64 fallback)
    {
        if (!text || text->isEmpty())
            return fallback;
        return parseInteger(*text).value_or(fallback);
    }

    // Prints a result that carries an "entries" array. Without --json, a missing member or one
    // that is not an array is formatted as an empty list.
    void show(const JSONValue& result)
    {
        if (m_wantsJSON) {
            print(result.encoded(true));
            return;
        }
        const JSONValue* entries = result.find(QStringLiteral("entries"));
        print(EntryText::plain(entries && entries->arrayPtr() ? *entries->arrayPtr() : JSONValue::Array{}));
    }

    // Prints the whole result as JSON with --json, else the plain text.
    void showOr(const JSONValue& result, const QString& plain) { print(m_wantsJSON ? result.encoded(true) : plain); }

    // The fallback covers both a missing member and one that is not a string. The key must be a
    // null-terminated UTF-16 literal, because fromUtf16 is given no length.
    static QString stringMember(const JSONValue& result, const char16_t* key, const QString& fallback)
    {
        const JSONValue* v = result.find(QString::fromUtf16(key));
        return v && v->stringPtr() ? *v->stringPtr() : fallback;
    }

    void dispatch()
    {
        const QString command = m_arguments.takeFirst();
        // A reference to the member, taken after takeFirst has removed the command word, so it
        // holds only the command's arguments.
        const QStringList& args = m_arguments;
        using Object = JSONValue::Object;

        if (command == QStringLiteral("latest")) {
            show(send(QStringLiteral("latest"), Object{}));
        } else if (command == QStringLiteral("recent")) {
            const qint64 count =
                numberArgument(args.isEmpty() ? std::nullopt : std::optional<QString>(args.first()), 5);
            show(send(QStringLiteral("recent"), Object{{QStringLiteral("count"), JSONValue(count)}}));
        } else if (command == QStringLiteral("search")) {
            search(args);
        } else if (command == QStringLiteral("get")) {
            // Stricter than recent: "get 3x" fails with a message instead of falling back, because
            // no default entry would be meaningful.
            const auto index = args.isEmpty() ? std::nullopt : parseInteger(args.first());
            if (!index)
                fail(QStringLiteral("Give the entry number, for example: larkspan-cli get 3"));
            show(send(QStringLiteral("get"), Object{{QStringLiteral("index"), JSONValue(*index)}}));
        } else if (command == QStringLiteral("collections")) {
            collections();
        } else if (command == QStringLiteral("collection")) {
            if (args.isEmpty())
                fail(QStringLiteral("Give the collection name."));
            // The words are joined with single spaces, so "collection Work notes" asks for "Work
            // notes" without quotes in the shell.
            show(send(QStringLiteral("collection"),
                      Object{{QStringLiteral("name"), JSONValue(args.join(QLatin1Char(' ')))}}));
        } else if (command == QStringLiteral("status")) {
            status();
        } else if (command == QStringLiteral("propose")) {
            propose(args, false);
        } else if (command == QStringLiteral("propose-snippet")) {
            propose(args, true);
        } else if (command == QStringLiteral("proposal")) {
            if (args.isEmpty())
                fail(QStringLiteral("Give the suggestion id."));
            const JSONValue result =
                send(QStringLiteral("proposal"), Object{{QStringLiteral("id"), JSONValue(args.first())}});
            showOr(result, stringMember(result, u"status", QStringLiteral("unknown")));
        } else if (command == QStringLiteral("mcp")) {
            mcp();
        } else if (command == QStringLiteral("setup")) {
            setup();
        } else if (command == QStringLiteral("help")) {
            printUsage();
        } else {
            fail(QStringLiteral("Unknown command “") + command + QStringLiteral("”.\n\n") + usage);
        }
    }

    // Takes its own copy of the words because the -n pair is cut out of it before the rest is
    // joined into the query.
    void search(QStringList words)
    {
        qint64 limit = 8;
        const qsizetype flag = words.indexOf(QStringLiteral("-n"));
        // "red car -n 3" has the flag at 2 among 4 words, so the limit becomes 3 and "red car"
        // remains. A trailing -n with nothing after it stays in the query as an ordinary word.
        if (flag >= 0 && flag + 1 < words.size()) {
            limit = numberArgument(words.at(flag + 1), 8);
            words.remove(flag, 2);
        }
        if (words.isEmpty())
            fail(QStringLiteral("Give some words to search for."));
        show(send(QStringLiteral("search"),
                  JSONValue::Object{{QStringLiteral("query"), JSONValue(words.join(QLatin1Char(' ')))},
                                    {QStringLiteral("limit"), JSONValue(limit)}}));
    }

    void collections()
    {
        const JSONValue result = send(QStringLiteral("collections"), JSONValue::Object{});
        QString plain = QStringLiteral("No collections.");
        const JSONValue* list = result.find(QStringLiteral("collections"));
        if (list && list->arrayPtr() && !list->arrayPtr()->empty()) {
            QStringList lines;
            // Each line reads like "Work (3)"; an item without a usable name shows "?", and one
            // without a usable count shows 0.
            for (const JSONValue& item : *list->arrayPtr()) {
                const JSONValue* count = item.find(QStringLiteral("count"));
                lines << stringMember(item, u"name", QStringLiteral("?")) + QStringLiteral(" (")
                             + QString::number(count ? count->toInt().value_or(0) : 0) + QStringLiteral(")");
            }
            plain = lines.join(QLatin1Char('\n'));
        }
        showOr(result, plain);
    }

    // The sentence can say that Larkspan is running because a failed request has already ended the
    // program inside send.
    void status()
    {
        const JSONValue result = send(QStringLiteral("status"), JSONValue::Object{});
        const JSONValue* entries = result.find(QStringLiteral("entries"));
        const JSONValue* locked = result.find(QStringLiteral("locked"));
        const qint64 count = entries ? entries->toInt().value_or(0) : 0;
        QString plain = QStringLiteral("Larkspan is running with ") + QString::number(count)
                        + (count == 1 ? QStringLiteral(" readable entry.") : QStringLiteral(" readable entries."));
        if (locked && locked->boolean().value_or(false))
            plain += QStringLiteral(" It is locked.");
        showOr(result, plain);
    }

    // Builds the suggestion from an optional leading option and then the text, taken from the
    // remaining words or else from standard input. The option is recognised only as the first
    // argument; anywhere later it is part of the text.
    void propose(QStringList args, bool snippet)
    {
        JSONValue::Object params;
        if (snippet)
            params[QStringLiteral("kind")] = JSONValue(QStringLiteral("snippet"));
        const QString optionWord = snippet ? QStringLiteral("--keyword") : QStringLiteral("--collection");
        const QString parameter = snippet ? QStringLiteral("keyword") : QStringLiteral("collection");
        if (!args.isEmpty() && args.first() == optionWord) {
            args.removeFirst();
            if (args.isEmpty())
                fail(QStringLiteral("Give a value after ") + optionWord + QStringLiteral("."));
            params[parameter] = JSONValue(args.takeFirst());
        }
        QString text = args.join(QLatin1Char(' '));
        // The terminal check keeps a bare "propose" typed by hand from silently waiting for input;
        // it goes on to the message below instead.
        if (text.isEmpty() && !m_console.inputIsTerminal()) {
            // Input beyond what one request can carry is refused unread and undecoded, so that a
            // character cut at the limit never reads as "no text".
            const QByteArray input = m_console.readUpTo(kMaxInputBytes + 1);
            // One byte more than the limit was requested, which separates input of exactly 1000000
            // bytes, accepted, from longer input, which shows up as 1000001.
            if (input.size() > kMaxInputBytes)
                fail(QStringLiteral("That is longer than 20000 characters."));
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // The decoder converts only when its result is assigned to a QString, so hasError must
            // be asked after this line. The Stateless flag makes an incomplete last character
            // count as an error.
            text = decoder(input);
            if (decoder.hasError())
                text.clear();
        }
        // Trimming serves only this test; the text is sent with its surrounding white space
        // intact.
        if (text.trimmed().isEmpty())
            fail(QStringLiteral("Give the text to suggest, or pipe it in."));
        params[QStringLiteral("text")] = JSONValue(text);
        const JSONValue result = send(QStringLiteral("propose"), params);
        const QString id = stringMember(result, u"id", QStringLiteral("?"));
        showOr(result, snippet ? QStringLiteral("Suggested. Review it in Larkspan's Snippets tab to save it. Id: ") + id
                               : QStringLiteral("Suggested. Choose Add in the Larkspan window to save it. Id: ") + id);
    }

    // Serves one message per input line until input ends. Standard output carries nothing but
    // replies; the notice about waiting for approval goes to standard error and so cannot disturb
    // the client reading them.
    void mcp()
    {
        MCPServer server(QStringLiteral("1.0"),
                         [this](const QString& method, const JSONValue::Object& params, const QString& clientName) {
                             // Calls Requests directly rather than this class's send, which would
                             // print the error and throw Exit, ending the whole session over one
                             // failed request. The suffix gives the app a name of its own,
                             // distinct from the same name used on the command line.
                             return requests().send(method, params, clientName + QStringLiteral(" (MCP)"));
                         });
        while (auto line = m_console.readLine()) {
            if (line->tooLong) {
                // Far beyond any message the application accepts: answered as unreadable.
                m_console.writeOut((server.handle(QString()).value_or(QString()) + QLatin1Char('\n')).toUtf8());
                continue;
            }
            const QString text = QString::fromUtf8(line->bytes);
            bool blank = true;
            for (const QChar c : text) {
                if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) {
                    blank = false;
                    break;
                }
            }
            if (blank)
                continue;
            // No reply means nothing is written, not even an empty line.
            if (auto reply = server.handle(text))
                m_console.writeOut((*reply + QLatin1Char('\n')).toUtf8());
        }
    }

    // Prints a configuration that starts this same program with the argument "mcp". It needs no
    // running application, since nothing is sent.
    void setup()
    {
        // An absolute path is kept exactly as typed, links included; only other forms are replaced
        // by the resolved path of the running program.
        const QString command = m_programPath.startsWith(QLatin1Char('/')) ? m_programPath : runningPath();
        const JSONValue server(
            JSONValue::Object{{QStringLiteral("command"), JSONValue(command)},
                              {QStringLiteral("args"), JSONValue(JSONValue::Array{JSONValue(QStringLiteral("mcp"))})}});
        const JSONValue document(JSONValue::Object{
            {QStringLiteral("mcpServers"), JSONValue(JSONValue::Object{{QStringLiteral("larkspan"), server}})}});
        print(document.encoded(true));
    }
};

} // namespace

int run(const QStringList& arguments, Console& console)
{
    return Program(arguments, console).run();
}

} // namespace larkspan::cli
