/*
 * Lets the profile's user work with the mail service from the command line: fetch mail, show or
 * claim an address, send a message. serviceCommand leaves option parsing, error texts and exit
 * codes to runProfileCommand and supplies a lambda that builds the chain from session to service
 * client. run then picks the action by the first word and prints its result.
 */
#include "cli/service_command.h"

#include "cli/session_profile.h"
#include "mail/service/corvane_server_api.h"
#include "mail/service/solid_service_account.h"
#include "model/message_id.h"
#include "pod/client/pod_client.h"

#include <QTextStream>

#include <memory>
#include <stdexcept>

namespace corvane::cli {

const char kServiceUsage[] =
    "usage: corvane-cli service pull | whoami | claim LOCAL_PART\n"
    "       | send --to ADDRESS [--to ADDRESS...] [--cc ADDRESS...] [--bcc ADDRESS...] [--reply-to ADDRESS]\n"
    "         --subject S --body B\n"
    "       [--profile DIR] [--server URL]";

namespace {

QStringList takeAll(QStringList& args, const QString& name)
{
    // takeOption removes the pair it finds, so the loop ends once none is left. `--to a --to b`
    // gives a, b in that order.
    QStringList values;
    while (const auto value = takeOption(args, name))
        values.append(*value);
    return values;
}

QCoro::Task<int> run(CorvaneServerApi& api, QStringList args, QTextStream& out)
{
    // Needs at least one word; runProfileCommand has already refused an empty list. A known verb
    // with the wrong number of words matches no branch and reaches the usage error at the end.
    const QString verb = args.takeFirst();
    if (verb == QLatin1String("pull") && args.isEmpty()) {
        out << co_await api.pullInboundMail() << " stored\n";
        co_return 0;
    }
    if (verb == QLatin1String("whoami") && args.isEmpty()) {
        const auto address = co_await api.getMyClaimedAddress();
        out << (address ? *address : QStringLiteral("(no address claimed)")) << '\n';
        co_return 0;
    }
    if (verb == QLatin1String("claim") && args.size() == 1) {
        out << co_await api.registerCorvaneAddress(args[0]) << '\n';
        co_return 0;
    }
    if (verb == QLatin1String("send")) {
        const QStringList to = takeAll(args, QStringLiteral("--to"));
        const QStringList cc = takeAll(args, QStringLiteral("--cc"));
        const QStringList bcc = takeAll(args, QStringLiteral("--bcc"));
        const auto replyTo = takeOption(args, QStringLiteral("--reply-to"));
        const auto subject = takeOption(args, QStringLiteral("--subject"));
        const auto body = takeOption(args, QStringLiteral("--body"));
        // Runs after all options are taken, so anything still in `args` is unknown. One recipient
        // of any kind is enough, and an empty subject or body passes as long as the option is
        // there.
        if ((to.isEmpty() && cc.isEmpty() && bcc.isEmpty()) || !subject || !body || !args.isEmpty())
            throw std::invalid_argument(kServiceUsage);
        const auto from = co_await api.getMyClaimedAddress();
        if (!from)
            throw std::runtime_error("Claim an address first: corvane-cli service claim LOCAL_PART");
        Message message;
        message.id = composedMessageId();
        message.from = *from;
        message.to = to;
        message.cc = cc;
        // The bcc recipients are not put in the message; they go to sendClassicMail only as a
        // separate argument.
        message.subject = *subject;
        message.body = *body;
        message.date = DateTime::currentUtc();
        // The three lists have the same type, so the compiler would not notice a swap: the order
        // here is bcc, cc, to.
        co_await api.sendClassicMail(message, bcc, cc, to, replyTo);
        out << message.id << '\n';
        co_return 0;
    }
    throw std::invalid_argument(kServiceUsage);
}

} // namespace

QCoro::Task<int> serviceCommand(QStringList args)
{
    co_return co_await runProfileCommand(
        std::move(args), kServiceUsage,
        [](ProfileOptions options, QStringList rest, QTextStream& out) -> QCoro::Task<int> {
            // Each object is built on the ones before it and destroyed in reverse order, so keep
            // this sequence. The lambda captures nothing; its parameters live in its own coroutine
            // frame.
            const auto cli = co_await openSignedInSession(std::move(options));
            pod::PodClient pod(cli->session(), cli->secrets(), cli->secretScope());
            SolidServiceAccount account(cli->session(), pod);
            CorvaneServerApi api(account);
            co_return co_await run(api, std::move(rest), out);
        },
        {QStringLiteral("pull"), QStringLiteral("whoami"), QStringLiteral("claim"), QStringLiteral("send")});
}

} // namespace corvane::cli
