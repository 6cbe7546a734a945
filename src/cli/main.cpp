#include "base/app_settings.h"
#include "base/log.h"
#include "cli/accounts_command.h"
#include "cli/auth_command.h"
#include "cli/command.h"
#include "cli/mail_command.h"
#include "cli/service_command.h"
#include "cli/mime_command.h"
#include "cli/pod_command.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <exception>
#include <vector>

namespace corvane::cli {
namespace {

QCoro::Task<int> version(QStringList)
{
    QTextStream(stdout) << appSettings().productName << ' ' << CORVANE_VERSION << '\n';
    co_return 0;
}

// Every command of the program, in the order of the usage text. Each command module adds
// its entry here.
std::vector<Command> commands()
{
    return {
        {"version", "print the program's version", version},
        {"login", "sign in to a Solid server (browser, or --client-id/--client-secret)", loginCommand},
        {"logout", "forget the saved sign-in", logoutCommand},
        {"whoami", "print the signed-in WebID and its Pod", whoamiCommand},
        {"pod", "ls|get|put|rm PATH in the Pod (relative to corvane/data, or a URL)", podCommand},
        {"mail", "folders | list FOLDER [--json] | read | send | mark | delete | restore | spam | unspam | purge-trash | orphans",
         mailCommand},
        {"accounts", "list [--json] | add ... | remove ID | signin-microsoft ID: your other mail accounts", accountsCommand},
        {"service", "pull | whoami | claim LOCAL_PART | send --to ADDRESS ... (the product's mail service)", serviceCommand},
        {"mime", "convert FILE (raw mail to Message JSON) | build FILE (Message JSON to MIME)", mimeCommand},
    };
}

int usage()
{
    QTextStream err(stderr);
    err << "usage: corvane-cli COMMAND [ARGS...]\n\ncommands:\n";
    for (const Command& command : commands())
        err << "  " << QString::fromLatin1(command.name).leftJustified(14) << command.summary << '\n';
    return 2;
}

QCoro::Task<void> runAndExit(Command command, QStringList args)
{
    int code = 1;
    try {
        code = co_await command.run(std::move(args));
    } catch (const std::exception& error) {
        QTextStream(stderr) << "error: " << QString::fromUtf8(error.what()) << '\n';
    }
    QCoreApplication::exit(code);
}

} // namespace
} // namespace corvane::cli

int main(int argc, char* argv[])
{
    using namespace corvane::cli;
    corvane::useSydneyTimestampedDebugPrint();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-cli"));
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage();
    for (const Command& command : commands()) {
        if (args.first() == QString::fromLatin1(command.name)) {
            QTimer::singleShot(0, [command, rest = args.mid(1)] { runAndExit(command, rest); });
            return QCoreApplication::exec();
        }
    }
    return usage();
}
