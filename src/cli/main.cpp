/*
 * Finds the command named by the first argument, runs it on the Qt event loop and turns its
 * outcome into the exit status. The table in commands() drives the lookup, the general usage text
 * and each command's help. main answers missing or unknown commands and help requests directly,
 * without starting the loop. Everything else goes to runAndExit, which awaits the command, reports
 * exceptions on standard error and ends the loop with the code.
 */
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
#include <optional>
#include <stdexcept>
#include <vector>

namespace corvane::cli {
namespace {

const char kVersionUsage[] = "usage: corvane-cli version   (or corvane-cli --version)";
const char kHelpUsage[] = "usage: corvane-cli help [COMMAND]   (or corvane-cli --help, -h, COMMAND --help)";

QCoro::Task<int> version(QStringList args)
{
    if (!args.isEmpty())
        throw std::invalid_argument(kVersionUsage);
    QTextStream(stdout) << appSettings().productName << ' ' << CORVANE_VERSION << '\n';
    co_return 0;
}

// Declared ahead because the table below refers to help, while help itself looks commands up in
// that table.
QCoro::Task<int> help(QStringList args);

// Every command of the program, in the order of the usage text. Each command module adds
// its entry here.
std::vector<Command> commands()
{
    // Each row gives name, summary, usage and function, in the order of Command's fields.
    return {
        {"version", "print the program's version", kVersionUsage, version},
        {"help", "print this text, or a command's usage", kHelpUsage, help},
        {"login", "sign in to a Solid server (browser, or --client-id/--client-secret)", kLoginUsage, loginCommand},
        {"logout", "forget the saved sign-in", kLogoutUsage, logoutCommand},
        {"whoami", "print the signed-in WebID and its Pod", kWhoamiUsage, whoamiCommand},
        {"pod", "ls [--json]|get|put|rm PATH in the Pod (relative to corvane/data, or a URL); change-key", kPodUsage, podCommand},
        {"mail",
         "folders [--json] | list FOLDER [--json] | read | send | mark | delete | restore | spam | unspam | purge-trash"
         " | orphans",
         kMailUsage, mailCommand},
        {"accounts", "list [--json] | add ... | remove ID | signin-microsoft ID | verify ID: your other mail accounts",
         kAccountsUsage, accountsCommand},
        {"service", "pull | whoami | claim LOCAL_PART | send --to ADDRESS ... (the product's mail service)", kServiceUsage,
         serviceCommand},
        {"mime", "convert FILE (raw mail to Message JSON) | build FILE (Message JSON to MIME)", kMimeUsage, mimeCommand},
    };
}

// Returns a copy, since commands() builds a new vector on each call and a pointer into it would
// not outlive this function. Names must match exactly, including case.
std::optional<Command> commandNamed(const QString& name)
{
    for (const Command& command : commands()) {
        if (name == QLatin1String(command.name))
            return command;
    }
    return std::nullopt;
}

QString usageText()
{
    QString text;
    QTextStream out(&text);
    out << "usage: corvane-cli COMMAND [ARGS...]\n"
           "       corvane-cli COMMAND --help   (that command's usage)\n"
           "       corvane-cli --version\n\n"
           "Listing commands take --json (one JSON object a line). Results go to standard output;\n"
           "errors, and progress when standard error is a terminal, to standard error. Exit status:\n"
           "0 success, 1 failure, 2 usage error.\n\ncommands:\n";
    for (const Command& command : commands())
        out << "  " << QString::fromLatin1(command.name).leftJustified(10) << command.summary << '\n';
    return text;
}

/// The command's usage, without a trailing line break.
QString usageOf(const Command& command)
{
    // Some usage texts end in a line break (kMimeUsage) and some do not (kMailUsage). Trimming
    // here lets callers add exactly one.
    QString text = QString::fromUtf8(command.usage);
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

QCoro::Task<int> help(QStringList args)
{
    if (args.isEmpty()) {
        QTextStream(stdout) << usageText();
        co_return 0;
    }
    // More than one word counts as no command, so `help mail pod` is a usage error just like an
    // unknown name.
    const std::optional<Command> command = args.size() == 1 ? commandNamed(args.first()) : std::nullopt;
    if (!command)
        throw std::invalid_argument(kHelpUsage);
    QTextStream(stdout) << usageOf(*command) << '\n';
    co_return 0;
}

bool asksForHelp(const QStringList& args)
{
    return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

// Takes its parameters by value because the coroutine can outlive the timer callback that starts
// it; references would dangle at the first suspension.
QCoro::Task<void> runAndExit(Command command, QStringList args)
{
    // Stays 1 when the general handler below catches something, as that handler only prints.
    int code = 1;
    try {
        code = co_await command.run(std::move(args));
    } catch (const std::invalid_argument& error) {
        QTextStream(stderr) << QString::fromUtf8(error.what()) << '\n';
        code = 2;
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
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        QTextStream(stderr) << usageText();
        return 2;
    }
    // Rewrites only the first word, so `--help mail` becomes `help mail` and prints that command's
    // usage.
    if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h"))
        args.first() = QStringLiteral("help");
    else if (args.first() == QLatin1String("--version"))
        args.first() = QStringLiteral("version");
    const std::optional<Command> command = commandNamed(args.first());
    if (!command) {
        QTextStream(stderr) << "corvane-cli: unknown command " << args.first() << "\n\n" << usageText();
        return 2;
    }
    const QStringList rest = args.mid(1);
    // Answered before the command starts, so help needs no sign-in and no valid arguments.
    if (asksForHelp(rest)) {
        QTextStream(stdout) << usageOf(*command) << '\n';
        return 0;
    }
    // Deferred until the event loop runs: QCoreApplication::exit has no effect before exec, so a
    // command that finished at once would otherwise leave the program waiting forever.
    QTimer::singleShot(0, [run = *command, rest] { runAndExit(run, rest); });
    return QCoreApplication::exec();
}
