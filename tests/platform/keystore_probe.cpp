// A second process for the key-store tests: talks to the Secret Service of its own environment
// (DBUS_SESSION_BUS_ADDRESS) and prints one line.
//   keystore_probe lookup <account>            -> "<status> <hex>"
//   keystore_probe obtain <key-folder> <marker> [sealed-hex]
//        -> "vault <sealed sample hex> created=<0|1> opened=<plain of sealed-hex or -> store=<name>"
//           or "novault <problem>"
//   keystore_probe store <account> <file of the secret>  -> "<status>"
//   keystore_probe lock                         -> "<status>"
// KEYSTORE_PROBE_LIMIT_MS sets the Secret Service's time limit (5 s without).
#include "platform/linux/FileKeyStore.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "support/Vault.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

using namespace larkspan;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    const QString command = args.value(1);
    bool limitOk = false;
    const int limit = qEnvironmentVariableIntValue("KEYSTORE_PROBE_LIMIT_MS", &limitOk);
    SecretServiceKeyStore secrets(std::chrono::milliseconds(limitOk && limit > 0 ? limit : 5000));
    if (command == "lookup" && args.size() == 3) {
        const auto r = secrets.lookup(Vault::keyService, args[2]);
        out << toString(r.status) << ' ' << r.secret.toHex() << '\n';
        return 0;
    }
    if (command == "obtain" && (args.size() == 4 || args.size() == 5)) {
        FileKeyStore file(args[2]);
        const Vault::KeyOutcome o = Vault::lookUpOrCreate({&secrets, &file}, args[3]);
        if (o.vault) {
            const QByteArray probe = "probe";
            // The key itself is not printed: a sealed sample identifies it to the test.
            const auto opened =
                args.size() == 5 ? o.vault->open(QByteArray::fromHex(args[4].toLatin1())) : std::nullopt;
            out << "vault " << o.vault->seal(probe)->toHex() << " created=" << int(o.created)
                << " opened=" << (opened ? QString::fromUtf8(*opened) : QStringLiteral("-")) << " store=" << o.storeName
                << '\n';
        } else {
            out << "novault " << o.problem << '\n';
        }
        return 0;
    }
    if (command == "store" && args.size() == 4) {
        QFile file(args[3]);
        if (!file.open(QIODevice::ReadOnly)) {
            out << "unreadable\n";
            return 1;
        }
        const auto r = secrets.store(Vault::keyService, args[2], "Larkspan test item", file.readAll());
        out << toString(r.status) << '\n';
        return 0;
    }
    if (command == "lock") {
        out << toString(secrets.lockDefaultCollection().status) << '\n';
        return 0;
    }
    out << "usage\n";
    return 2;
}
