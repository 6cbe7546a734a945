/*
 * Implements the subcommands that list, add, remove, sign in and verify external mail accounts.
 * accountsCommand hands the arguments to runWithMailSession with a callback into runOnAccounts,
 * which takes off the verb and picks the branch. Options are removed from the argument list as
 * they are read, so what is left over is either an id or a mistake. Bad input is thrown as
 * std::invalid_argument and other failures as std::runtime_error, while a failed server check is
 * reported through exit code 1.
 */
#include "cli/accounts_command.h"

#include "base/app_settings.h"
#include "cli/mail_session.h"
#include "cli/output.h"
#include "mail/accounts/external_accounts.h"
#include "mail/microsoft/microsoft_oauth.h"
#include "mail/microsoft/microsoft_tokens.h"
#include "mail/transport/direct_transport.h"
#include "model/json_fields.h"
#include "model/mail_providers.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace corvane::cli {

// The extern declaration in the header gives this const array external linkage; without it the
// name would be private to this source.
const char kAccountsUsage[] =
    "usage: corvane-cli accounts list [--json]\n"
    "       | add [--json-file FILE] [--id ID] [--provider KEY] --label L --email ADDRESS [--display-name N]\n"
    "             [--smtp-host H] [--smtp-port P] [--smtp-security ssl|starttls] [--smtp-username U]\n"
    "             [--incoming imap|pop3|none] [--incoming-host H] [--incoming-port P]\n"
    "             [--incoming-security ssl|starttls] [--incoming-username U] [--mailbox PATH]\n"
    "             [--delete-on-server] [--sign-in password|microsoft] [--badge-color AARRGGBB]\n"
    "             [--password-stdin]\n"
    "       | remove ID | signin-microsoft ID [--login-hint ADDRESS] | verify ID\n"
    "       [--profile DIR] [--server URL]\n"
    "Passwords: --password-stdin reads the outgoing password from the first line of standard\n"
    "input and the incoming one from the second (the first when there is none); otherwise\n"
    "CORVANE_ACCOUNT_PASSWORD, or CORVANE_OUTGOING_PASSWORD and CORVANE_INCOMING_PASSWORD.\n"
    "--provider KEY fills the servers of a known provider (fastmail, gmail, outlook,\n"
    "microsoft365, icloud, yahoo, proton).";

namespace {

[[noreturn]] void usageError()
{
    throw std::invalid_argument(kAccountsUsage);
}

/// Takes an environment variable out of the environment (it holds a secret).
std::optional<QString> takeSecretFromEnvironment(const char* name)
{
    // A variable that is set but empty counts as given and yields an empty string, not none.
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    const QString value = qEnvironmentVariable(name);
    // Once removed, the secret is not inherited by child processes, and a second call for the same
    // name returns none.
    qunsetenv(name);
    return value;
}

std::optional<QString> readStdinLine()
{
    std::string line;
    // End of input gives none, while an empty line gives an empty string. The --password-stdin
    // code relies on the difference.
    if (!std::getline(std::cin, line))
        return std::nullopt;
    // getline strips only the line feed, so input with Windows line endings would otherwise leave
    // a carriage return at the end of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

int portOption(QStringList& args, const QString& name, int fallback)
{
    const auto text = takeOption(args, name);
    if (!text)
        return fallback;
    bool ok = false;
    const int port = text->toInt(&ok);
    // Zero is refused when typed, yet may come back as the fallback: accountFromOptions treats
    // port 0 as not set and rejects it at the end.
    if (!ok || port < 1 || port > 65535)
        throw std::invalid_argument(QStringLiteral("%1 must be a port number (1 to 65535)").arg(name).toStdString());
    return port;
}

MailSecurity securityOption(QStringList& args, const QString& name, MailSecurity fallback)
{
    const auto text = takeOption(args, name);
    if (!text)
        return fallback;
    if (*text == QLatin1String("ssl"))
        return MailSecurity::ssl;
    if (*text == QLatin1String("starttls"))
        return MailSecurity::starttls;
    throw std::invalid_argument(QStringLiteral("%1 must be ssl or starttls").arg(name).toStdString());
}

/// The account described by the options (on top of a JSON file's account, if given).
MailAccount accountFromOptions(QStringList& args)
{
    // Values are layered, later ones winning: the JSON file, then the provider's preset, then the
    // single options. Each step takes its options out of `args`, so the caller's list is consumed,
    // and an exception leaves it partly read.
    MailAccount account;
    bool fromFile = false;
    if (const auto file = takeOption(args, QStringLiteral("--json-file"))) {
        QFile in(*file);
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("Cannot read %1").arg(*file).toStdString());
        const QByteArray text = in.readAll();
        auto json = json_fields::parseText<Json>(text, "account file");
        // A file without an id gets a new one before the conversion. An id in the file is kept
        // unless --id replaces it.
        if (json.is_object() && !json.contains("id"))
            json["id"] = newAccountId().toStdString();
        account = MailAccount::fromJson(json);
        fromFile = true;
    }

    std::optional<MailProvider> provider;
    if (const auto key = takeOption(args, QStringLiteral("--provider"))) {
        for (const MailProvider& row : mailProviders()) {
            if (row.key == *key)
                provider = row;
        }
        if (!provider)
            throw std::invalid_argument(QStringLiteral("Unknown provider %1").arg(*key).toStdString());
    }

    if (const auto id = takeOption(args, QStringLiteral("--id")))
        account.id = *id;
    if (account.id.isEmpty())
        account.id = newAccountId();
    // Tested after all sources have had their turn, so ids from the option, the file and the
    // generator meet the same rule.
    static const QRegularExpression validId(QStringLiteral("^[a-z0-9]+$"));
    if (!validId.match(account.id).hasMatch())
        throw std::invalid_argument("An account id is lowercase letters and digits only");
    if (const auto label = takeOption(args, QStringLiteral("--label")))
        account.label = *label;
    if (const auto email = takeOption(args, QStringLiteral("--email")))
        account.emailAddress = *email;
    if (const auto name = takeOption(args, QStringLiteral("--display-name")))
        account.displayName = *name;
    // The provider's sign-in method goes in first so that an explicit --sign-in can still override
    // it.
    if (provider)
        account.signIn = provider->signIn;
    if (const auto signIn = takeOption(args, QStringLiteral("--sign-in"))) {
        if (*signIn != QLatin1String("password") && *signIn != QLatin1String("microsoft"))
            throw std::invalid_argument("--sign-in must be password or microsoft");
        // Other names were refused just above, so a misspelt method stops the command instead of
        // turning into password sign-in.
        account.signIn = _enumByName(*signIn, MailSignIn::password);
    }
    if (const auto colour = takeOption(args, QStringLiteral("--badge-color"))) {
        bool ok = false;
        const quint32 argb = colour->toUInt(&ok, 16);
        // The length is tested because a shorter number parses too: "FF336699" is accepted, while
        // "336699" is valid hexadecimal but lacks the alpha digits.
        if (!ok || colour->size() != 8)
            throw std::invalid_argument("--badge-color must be 8 hexadecimal digits (AARRGGBB)");
        account.badgeColor = argb;
    }

    MailServerConfig& out = account.outgoing;
    // A provider overwrites the host, port and security that came from the file but leaves the
    // username alone.
    if (provider) {
        out.host = provider->smtp.host;
        out.port = provider->smtp.port;
        out.security = provider->smtp.security;
    }
    if (const auto host = takeOption(args, QStringLiteral("--smtp-host")))
        out.host = *host;
    // The current value is passed as the fallback, so leaving the option out keeps what the file
    // or provider set.
    out.port = portOption(args, QStringLiteral("--smtp-port"), out.port);
    out.security = securityOption(args, QStringLiteral("--smtp-security"), out.security);
    if (const auto user = takeOption(args, QStringLiteral("--smtp-username")))
        out.username = *user;
    // Relies on the address being settled above; moved before --email, this would copy an old or
    // empty address.
    if (out.username.isEmpty())
        out.username = account.emailAddress;

    const auto incoming = takeOption(args, QStringLiteral("--incoming"));
    // With "none" the other incoming options are not read, so they stay in `args` and are reported
    // as unknown. The same happens to a lone --incoming-port when nothing else asks for an
    // incoming server.
    if (incoming && *incoming == QLatin1String("none")) {
        account.incoming.reset();
    } else if (incoming || provider || account.incoming || args.contains(QStringLiteral("--incoming-host"))) {
        // Edited as a copy because the account may have no incoming server yet; it is written back
        // once complete.
        IncomingServerConfig in = account.incoming.value_or(IncomingServerConfig{});
        if (incoming) {
            if (*incoming != QLatin1String("imap") && *incoming != QLatin1String("pop3"))
                throw std::invalid_argument("--incoming must be imap, pop3 or none");
            in.protocol = _enumByName(*incoming, IncomingProtocol::imap);
        }
        if (provider) {
            // The protocol has to be settled first, since it selects the preset. A provider
            // combined with pop3 fails here if it has no POP3 preset.
            const std::optional<ServerPreset> preset = in.protocol == IncomingProtocol::imap ? provider->imap : provider->pop3;
            if (!preset)
                throw std::invalid_argument(QStringLiteral("%1 offers no POP3").arg(provider->name).toStdString());
            in.server.host = preset->host;
            in.server.port = preset->port;
            in.server.security = preset->security;
        }
        if (const auto host = takeOption(args, QStringLiteral("--incoming-host")))
            in.server.host = *host;
        in.server.port = portOption(args, QStringLiteral("--incoming-port"), in.server.port);
        in.server.security = securityOption(args, QStringLiteral("--incoming-security"), in.server.security);
        if (const auto user = takeOption(args, QStringLiteral("--incoming-username")))
            in.server.username = *user;
        if (in.server.username.isEmpty())
            in.server.username = account.emailAddress;
        if (const auto mailbox = takeOption(args, QStringLiteral("--mailbox")))
            in.mailbox = *mailbox;
        // A POP3 account ends up with a folder map even if it is empty; one read from the file is
        // kept.
        if (in.protocol == IncomingProtocol::pop3 && !in.syncFolders)
            in.syncFolders = SyncFolderMap{};
        account.incoming = in;
    }
    if (takeFlag(args, QStringLiteral("--delete-on-server"))) {
        // Must follow the incoming block: the flag is stored inside the incoming configuration,
        // which "none" has removed and an account without a server never had.
        if (!account.incoming)
            throw std::invalid_argument("--delete-on-server needs an incoming server");
        account.incoming->deleteOnServer = true;
    }

    // Secrets: never from an argument.
    std::optional<QString> outgoingPassword;
    std::optional<QString> incomingPassword;
    if (takeFlag(args, QStringLiteral("--password-stdin"))) {
        // The order of the two reads is the input format: outgoing first, incoming second. Only
        // the first line is required.
        outgoingPassword = readStdinLine();
        incomingPassword = readStdinLine();
        if (!outgoingPassword)
            throw std::invalid_argument("--password-stdin: no password on standard input");
    }
    // All three are taken even when standard input already gave the passwords, so none stays in
    // the environment.
    const auto both = takeSecretFromEnvironment("CORVANE_ACCOUNT_PASSWORD");
    const auto outgoingEnv = takeSecretFromEnvironment("CORVANE_OUTGOING_PASSWORD");
    const auto incomingEnv = takeSecretFromEnvironment("CORVANE_INCOMING_PASSWORD");
    // Standard input wins, then the variable for this server, then the shared one.
    if (!outgoingPassword)
        outgoingPassword = outgoingEnv ? outgoingEnv : both;
    // An empty second line counts as missing. The search then goes through the incoming variable,
    // the shared variable and the outgoing password: with the single line "abc" on standard input
    // and no variables set, both servers get "abc".
    if (!incomingPassword || incomingPassword->isEmpty())
        incomingPassword = incomingEnv ? incomingEnv : (both ? both : outgoingPassword);
    // When no source supplies a password, one from the JSON file stays as it was.
    if (outgoingPassword)
        out.password = *outgoingPassword;
    if (account.incoming && incomingPassword)
        account.incoming->server.password = *incomingPassword;

    // Has to come after the last option is taken, because anything still in the list counts as
    // unknown.
    if (!args.isEmpty())
        throw std::invalid_argument(QStringLiteral("Unknown argument %1\n%2").arg(args.first(), QString::fromLatin1(kAccountsUsage)).toStdString());
    if (account.label.isEmpty() || account.emailAddress.isEmpty() || out.host.isEmpty() || out.port == 0)
        throw std::invalid_argument(fromFile ? "The account needs a label, an address and an outgoing server"
                                             : "An account needs --label, --email and an outgoing server (--smtp-host, --smtp-port or --provider)");
    if (account.incoming && (account.incoming->server.host.isEmpty() || account.incoming->server.port == 0))
        throw std::invalid_argument("The incoming server needs --incoming-host and --incoming-port");
    return account;
}

/// The account's JSON without its passwords, for printing.
QString printable(const MailAccount& account)
{
    // The passwords are erased from the JSON copy, not from the account. Any further secret added
    // to toJson must be erased here too, or `list --json` would print it.
    Json json = account.toJson();
    json["outgoing"].erase("password");
    if (json.contains("incoming"))
        json["incoming"]["server"].erase("password");
    return jsonLine(json);
}

QString serverText(const MailServerConfig& server)
{
    return QStringLiteral("%1:%2/%3").arg(server.host).arg(server.port).arg(enumName(server.security));
}

// The result refers into `accounts`. Both callers pass a temporary list and copy the account
// within the same expression; keeping a reference instead would leave it dangling.
const MailAccount& findAccount(const QList<MailAccount>& accounts, const QString& id)
{
    for (const MailAccount& account : accounts) {
        if (account.id == id)
            return account;
    }
    throw std::runtime_error(QStringLiteral("No account %1").arg(id).toStdString());
}

// `args` is taken by value so that it survives suspension. `accounts` and `out` are references and
// must outlive the task, which holds because runOnAccounts awaits it.
QCoro::Task<int> signInMicrosoft(ExternalAccounts& accounts, QStringList args, QTextStream& out)
{
    // Taken before the count is tested, so that exactly the account id remains.
    const auto hint = takeOption(args, QStringLiteral("--login-hint"));
    if (args.size() != 1)
        usageError();
    const MailAccount account = findAccount(co_await accounts.loadMailAccounts(), args[0]);
    if (account.signIn != MailSignIn::microsoft)
        throw std::runtime_error(QStringLiteral("%1 does not use Sign in with Microsoft").arg(account.label).toStdString());

    MicrosoftIdentity identity(MicrosoftIdentitySettings::from(appSettings()));
    MicrosoftTokens tokens(identity, accounts);
    // Prints the address instead of starting a browser. It goes to standard error, which keeps
    // standard output for the result, and is flushed because the sign-in then waits for the user.
    const auto openBrowser = [](const QUrl& url) {
        QTextStream err(stderr);
        err << "Open this address in your browser to sign in:\n" << url.toString(QUrl::FullyEncoded) << '\n';
        err.flush();
    };
    const MicrosoftTokenSet set
        = co_await signInWithMicrosoft(identity, openBrowser, hint ? hint : std::optional<QString>(account.emailAddress));
    // Remembered under the account's id before an access token is requested for that account, so
    // the request below comes after the new sign-in is recorded.
    co_await tokens.remember(account.id, set);
    // The access token proves the sign-in works; it is never printed.
    co_await tokens.accessToken(account);
    out << "Signed in to " << account.label << " as " << set.email.value_or(QStringLiteral("(no address given)")) << '\n';
    if (set.email && set.email->compare(account.emailAddress, Qt::CaseInsensitive) != 0)
        QTextStream(stderr) << "Note: Microsoft signed in " << *set.email << ", not " << account.emailAddress << '\n';
    co_return 0;
}

// Checks the account's servers as the account editor does before saving; certificates of
// loopback servers learned on the way are stored as the account's pins.
QCoro::Task<int> verifyAccount(ExternalAccounts& accounts, QStringList args, QTextStream& out)
{
    if (args.size() != 1)
        usageError();
    const MailAccount account = findAccount(co_await accounts.loadMailAccounts(), args[0]);
    MicrosoftIdentity identity(MicrosoftIdentitySettings::from(appSettings()));
    MicrosoftTokens tokens(identity, accounts);
    // Kept as a named object so that it lives through the check below, which is not handed the
    // tokens itself. A temporary would be gone before the check starts.
    const MicrosoftTokensInUse inUse(tokens);
    const AccountVerification result = co_await verifyExternalAccount(account);
    out << "outgoing: " << result.outgoingError.value_or(QStringLiteral("ok")) << '\n';
    if (account.incoming)
        out << "incoming: " << result.incomingError.value_or(QStringLiteral("ok")) << '\n';
    // Leaves before anything is saved, so a failed check cannot change the stored certificates.
    if (!result.passed())
        co_return 1;
    const MailAccount trusted = account.withLearnedCerts(result.incomingCertSha256, result.outgoingCertSha256);
    // Comparing with the loaded account avoids a write, and the messages about trust, when the
    // check taught nothing new.
    if (trusted != account) {
        co_await accounts.saveMailAccount(trusted);
        if (result.outgoingCertSha256)
            out << "outgoing certificate trusted: " << *result.outgoingCertSha256 << '\n';
        if (result.incomingCertSha256 && account.incoming)
            out << "incoming certificate trusted: " << *result.incomingCertSha256 << '\n';
    }
    co_return 0;
}

QCoro::Task<int> runOnAccounts(MailSession& session, QStringList args, QTextStream& out)
{
    ExternalAccounts accounts(*session.pod, *session.store);
    // Expects the verb as the first element, since takeFirst needs a non-empty list.
    const QString verb = args.takeFirst();
    if (verb == QLatin1String("list")) {
        const bool json = takeFlag(args, QStringLiteral("--json"));
        if (!args.isEmpty())
            usageError();
        for (const MailAccount& account : co_await accounts.loadMailAccounts()) {
            if (json) {
                out << printable(account) << '\n';
                continue;
            }
            out << account.id << '\t' << account.label << '\t' << account.emailAddress << '\t' << enumName(account.signIn)
                << "\tsmtp " << serverText(account.outgoing);
            if (account.incoming)
                out << '\t' << enumName(account.incoming->protocol) << ' ' << serverText(account.incoming->server);
            out << '\n';
        }
        co_return 0;
    }
    if (verb == QLatin1String("add")) {
        // All parsing and validation finish before the save, so a bad option leaves the stored
        // accounts untouched.
        const MailAccount account = accountFromOptions(args);
        co_await accounts.saveMailAccount(account);
        // Only the id is printed, which lets a script pick up one that was generated here.
        out << account.id << '\n';
        co_return 0;
    }
    if (verb == QLatin1String("remove")) {
        if (args.size() != 1)
            usageError();
        const QList<MailAccount> list = co_await accounts.loadMailAccounts();
        // Starts with the id as its label too, and is replaced by the stored account when the list
        // has it.
        MailAccount account;
        account.id = args[0];
        account.label = args[0];
        for (const MailAccount& a : list) {
            if (a.id == args[0])
                account = a;
        }
        // Also for an id no longer in the list: whatever is left of it goes.
        co_await accounts.removeMailAccount(account);
        co_return 0;
    }
    // Awaited here, not passed on as a task: `accounts` lives in this coroutine's frame and the
    // helper keeps a reference to it.
    if (verb == QLatin1String("signin-microsoft"))
        co_return co_await signInMicrosoft(accounts, std::move(args), out);
    if (verb == QLatin1String("verify"))
        co_return co_await verifyAccount(accounts, std::move(args), out);
    usageError();
}

} // namespace

QCoro::Task<int> accountsCommand(QStringList args)
{
    // These verbs have to match the branches of runOnAccounts; a new subcommand needs an entry in
    // both.
    co_return co_await runWithMailSession(std::move(args), kAccountsUsage,
                                          {QStringLiteral("list"), QStringLiteral("add"), QStringLiteral("remove"),
                                           QStringLiteral("signin-microsoft"), QStringLiteral("verify")},
                                          [](MailSession& session, QStringList rest, QTextStream& out) {
        // The lambda is not a coroutine itself. `rest` moves into the parameter of runOnAccounts
        // and lives in that frame, while `session` and `out` must stay alive until the task is
        // done.
        return runOnAccounts(session, std::move(rest), out);
    });
}

} // namespace corvane::cli
