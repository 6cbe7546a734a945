/*
 * Turns one `mail` command line into calls on the signed-in user's PodMailStore and prints the
 * results to the stream it is handed. mailCommand passes the arguments to runWithMailSession,
 * which opens the session and then calls run with the store and the remaining words. run takes the
 * verb off the front, checks what is left and does the work itself or hands it to orphans or
 * sendThroughAccount. Verbs that act on an existing message first load its folder through
 * findMessage. Wrong arguments are thrown as std::invalid_argument carrying the usage text, and a
 * missing message or account as std::runtime_error, so the two end in different exit codes.
 */
#include "cli/mail_command.h"

#include "base/app_settings.h"
#include "cli/mail_session.h"
#include "cli/output.h"
#include "mail/accounts/external_accounts.h"
#include "mail/html/html_body.h"
#include "mail/microsoft/microsoft_tokens.h"
#include "mail/transport/direct_transport.h"
#include "model/display.h"
#include "model/message_id.h"
#include "store/mail_folders.h"

#include <QTextStream>

#include <memory>
#include <stdexcept>

namespace corvane::cli {

const char kMailUsage[] =
    "usage: corvane-cli mail folders [--json] | list FOLDER [--json] | read FOLDER ID\n"
    "       | send --to WEBID [--to WEBID...] --subject S --body B [--html]\n"
    "       | send --account ID --to ADDRESS [--to ...] [--cc ADDRESS...] [--bcc ADDRESS...] --subject S --body B\n"
    "       | mark FOLDER ID read|unread|star|unstar | delete FOLDER ID | restore ID\n"
    "       | spam FOLDER ID | unspam ID | purge-trash | orphans scan [--json]|fix|delete\n"
    "       [--profile DIR] [--server URL]";

namespace {

// Receiving folders go through syncInboxMessages and the others through syncMessages; list and
// findMessage both come through here, so a folder is loaded the same way for each.
QCoro::Task<QList<Message>> listFolder(PodMailStore& store, const QString& folder)
{
    // Has to be a named local: it lives until the awaited sync has finished, and its destructor
    // then clears the line from the terminal.
    const FolderProgressLine progress(folder);  // a cold folder can take a while
    if (isReceivingFolder(folder))
        co_return co_await store.syncInboxMessages(folder);
    co_return co_await store.syncMessages(folder);
}

// Loads the whole folder and searches it by exact ID, because the store calls that follow take a
// full Message and not just its ID. An ID that is not there is a failure (exit code 1), not a
// usage error.
QCoro::Task<Message> findMessage(PodMailStore& store, const QString& folder, const QString& id)
{
    for (const Message& message : co_await listFolder(store, folder)) {
        if (message.id == id)
            co_return message;
    }
    throw std::runtime_error(QStringLiteral("No message %1 in %2").arg(id, folder).toStdString());
}

// The body as the reading pane shows it, as text: for HTML, the visible text of the page
// the pane is given (no scripts, no hidden text).
QString bodyText(const Message& message)
{
    // Any other content type is returned as it is stored, so angle brackets in a plain text body
    // survive.
    if (message.contentType != QLatin1String("text/html"))
        return message.body;
    return stripHtmlTags(rewriteHtmlBody(message.body).html);
}

// Sends over the account's SMTP server and keeps the message in "sent".
QCoro::Task<int> sendThroughAccount(PodMailStore& store, QString accountId, QStringList args, QTextStream& out)
{
    // takeOption has to remove what it finds from args: that ends these loops, and it lets the
    // check below treat anything left over as a usage error. This is also why --html, which is not
    // taken here, is refused together with --account.
    QStringList to, cc, bcc;
    while (const auto value = takeOption(args, QStringLiteral("--to")))
        to.append(*value);
    while (const auto value = takeOption(args, QStringLiteral("--cc")))
        cc.append(*value);
    while (const auto value = takeOption(args, QStringLiteral("--bcc")))
        bcc.append(*value);
    const auto subject = takeOption(args, QStringLiteral("--subject"));
    const auto body = takeOption(args, QStringLiteral("--body"));
    // One recipient of any kind is enough, so a message with only --bcc passes. Subject and body
    // must be given, but either may be an empty string.
    if ((to.isEmpty() && cc.isEmpty() && bcc.isEmpty()) || !subject || !body || !args.isEmpty())
        throw std::invalid_argument(kMailUsage);

    ExternalAccounts accounts(store.files().pod(), store);
    std::optional<MailAccount> account;
    // The loop does not stop at a match, so if two accounts had the same ID the last one would be
    // used.
    for (const MailAccount& candidate : co_await accounts.loadMailAccounts()) {
        if (candidate.id == accountId)
            account = candidate;
    }
    if (!account)
        throw std::runtime_error(QStringLiteral("No account %1").arg(accountId).toStdString());

    // The bcc addresses are not put in the Message; they go to sendExternalMail as a separate
    // list, and so the copy saved in "sent" does not carry them.
    Message message;
    message.id = composedMessageId();
    message.from = account->fromHeader();
    message.to = to;
    message.cc = cc;
    message.subject = *subject;
    message.body = *body;
    message.date = DateTime::currentUtc();
    MicrosoftIdentity identity(MicrosoftIdentitySettings::from(appSettings()));
    MicrosoftTokens tokens(identity, accounts);
    // Declared after identity and tokens, so it is destroyed before them, and it stays alive
    // across the send below. sendExternalMail is not given the tokens itself, so keep this object
    // in scope until that call has finished.
    const MicrosoftTokensInUse inUse(tokens);
    // Three lists of the same type follow the message, in the order bcc, cc, to; swapping them
    // would still compile. The send comes before the save, so a send that throws leaves no copy in
    // "sent".
    co_await sendExternalMail(*account, message, bcc, cc, to);
    co_await store.saveMessage(QStringLiteral("sent"), message);
    out << message.id << '\n';
    co_return 0;
}

// Sets the read and starred state on top of the message's own JSON. The sourceFile key is left out
// when the message has none, so readers of the output must treat it as optional.
QString messageJsonLine(const Message& message)
{
    Json json = message.toJson();
    json["read"] = message.read;
    json["starred"] = message.starred;
    if (message.sourceFile)
        json["sourceFile"] = message.sourceFile->toStdString();
    return jsonLine(json);
}

// Every action starts from a fresh scan, and the scan decides which files it may touch: fix takes
// those with a recovered message, delete those marked deletable. The two conditions are separate,
// so a file that fix skips is not necessarily one that delete removes.
QCoro::Task<int> orphans(PodMailStore& store, const QString& action, bool json, QTextStream& out)
{
    // Only scan prints records, so --json with fix or delete is refused before the store is
    // searched.
    if (json && action != QLatin1String("scan"))
        throw std::invalid_argument(kMailUsage);
    const QList<OrphanedInboxFile> found = co_await store.findOrphanedInboxFiles();
    if (action == QLatin1String("scan")) {
        for (const OrphanedInboxFile& file : found) {
            if (json)
                out << jsonLine({{"fileName", file.fileName.toStdString()}, {"fixable", file.message.has_value()},
                                 {"reason", file.reason.toStdString()}})
                    << '\n';
            else
                out << file.fileName << '\t' << (file.message ? "fixable" : "not fixable") << '\t' << file.reason << '\n';
        }
        co_return 0;
    }
    if (action == QLatin1String("fix")) {
        int fixed = 0;
        for (const OrphanedInboxFile& file : found) {
            if (file.message) {
                co_await store.fixOrphanedInboxFile(file);
                ++fixed;
            }
        }
        out << fixed << " fixed\n";
        co_return 0;
    }
    if (action == QLatin1String("delete")) {
        QStringList names;
        for (const OrphanedInboxFile& file : found) {
            if (file.deletable)
                names.append(file.fileName);
        }
        // Prints the count the store returns, not the number of names passed in.
        out << co_await store.deleteOrphanedInboxFiles(names) << " deleted\n";
        co_return 0;
    }
    throw std::invalid_argument(kMailUsage);
}

// Expects at least the verb in args, since takeFirst needs a non-empty list; runWithMailSession
// ensures this by checking the first word against the verbs. Each branch returns by itself, and
// falling off the end means a usage error.
QCoro::Task<int> run(PodMailStore& store, QStringList args, QTextStream& out)
{
    const QString verb = args.takeFirst();
    const bool listing = verb == QLatin1String("folders") || verb == QLatin1String("list") || verb == QLatin1String("orphans");
    // The flag is taken only for the listing verbs and before any counting. `list inbox --json`
    // leaves one word, which passes need(1), while `mark inbox 7 read --json` keeps four and fails
    // need(3).
    const bool json = listing && takeFlag(args, QStringLiteral("--json"));
    // Captures args by reference, so it counts the words still there at the time of the call,
    // without the verb and any --json already taken.
    const auto need = [&](qsizetype count) {
        if (args.size() != count)
            throw std::invalid_argument(kMailUsage);
    };
    // Prints the fixed names in kBaseMailFolders without asking the store, so other folders in the
    // Pod do not appear.
    if (verb == QLatin1String("folders")) {
        need(0);
        for (const char* folder : kBaseMailFolders)
            out << (json ? jsonLine({{"id", folder}}) : QString::fromLatin1(folder)) << '\n';
        co_return 0;
    }
    if (verb == QLatin1String("list")) {
        need(1);
        for (const Message& message : co_await listFolder(store, args[0])) {
            // In the plain form the second column is always two characters wide: `*` for unread or
            // a space, then `+` for starred or a space. An unread, unstarred message gives "* "
            // and a read, starred one " +".
            if (json)
                out << messageJsonLine(message) << '\n';
            else
                out << message.id << '\t' << (message.read ? ' ' : '*') << (message.starred ? '+' : ' ') << '\t'
                    << message.date.toIso8601() << '\t' << message.from << '\t' << message.subject << '\n';
        }
        co_return 0;
    }
    if (verb == QLatin1String("read")) {
        need(2);
        const Message found = co_await findMessage(store, args[0], args[1]);
        const Message message = co_await store.hydrateAttachments(args[0], found);
        out << "From: " << message.from << "\nTo: " << message.to.join(", ") << "\nSubject: " << message.subject
            << "\nDate: " << message.date.toIso8601() << "\n\n" << bodyText(message) << '\n';
        // Marked as read only after the text has been produced, so a message whose attachments or
        // body cannot be loaded stays unread. One that is already read causes no write.
        if (!message.read)
            co_await store.setMessageRead(args[0], message, true);
        co_return 0;
    }
    if (verb == QLatin1String("send")) {
        // --account decides the route: with it the message goes out through that mail account and
        // the remaining options are parsed there; without it the recipients are WebIDs and
        // delivery is from Pod to Pod.
        if (const auto accountId = takeOption(args, QStringLiteral("--account")))
            co_return co_await sendThroughAccount(store, *accountId, std::move(args), out);
        QStringList recipients;
        while (const auto to = takeOption(args, QStringLiteral("--to")))
            recipients.append(*to);
        const auto subject = takeOption(args, QStringLiteral("--subject"));
        const auto body = takeOption(args, QStringLiteral("--body"));
        const bool html = args.removeAll(QStringLiteral("--html")) > 0;
        if (recipients.isEmpty() || !subject || !body || !args.isEmpty())
            throw std::invalid_argument(kMailUsage);
        Message message;
        if (html)
            message.contentType = QStringLiteral("text/html");
        message.id = composedMessageId();
        // The sender is the Pod's own WebID, or an empty string if the client has none.
        message.from = store.files().pod().webId().value_or(QString());
        message.to = recipients;
        message.subject = *subject;
        message.body = *body;
        message.date = DateTime::currentUtc();
        // Delivery comes first, so if it throws, "sent" gets no copy of a message that did not go
        // out.
        co_await store.sendMessage(recipients, message);
        co_await store.saveMessage(QStringLiteral("sent"), message);
        out << message.id << '\n';
        co_return 0;
    }
    if (verb == QLatin1String("mark")) {
        need(3);
        const Message message = co_await findMessage(store, args[0], args[1]);
        const QString how = args[2];
        if (how == QLatin1String("read") || how == QLatin1String("unread"))
            co_await store.setMessageRead(args[0], message, how == QLatin1String("read"));
        else if (how == QLatin1String("star") || how == QLatin1String("unstar"))
            co_await store.setMessageStarred(args[0], message, how == QLatin1String("star"));
        else
            throw std::invalid_argument(kMailUsage);
        co_return 0;
    }
    if (verb == QLatin1String("delete") || verb == QLatin1String("spam")) {
        need(2);
        // Refuses a message that is already where the verb would move it, before loading the
        // folder. `delete trash 7` and `spam spam 7` stop here, while `delete spam 7` goes on.
        if (args[0] == (verb == QLatin1String("delete") ? QLatin1String("trash") : QLatin1String("spam")))
            throw std::runtime_error(QStringLiteral("Message %1 is already in %2").arg(args[1], args[0]).toStdString());
        const Message message = co_await findMessage(store, args[0], args[1]);
        if (verb == QLatin1String("delete"))
            co_await store.deleteMessage(args[0], message);
        else
            co_await store.markAsSpam(args[0], message);
        co_return 0;
    }
    // The verb implies the folder, trash for restore and spam for unspam, so only the ID is given.
    // What the store returns for the move is printed.
    if (verb == QLatin1String("restore") || verb == QLatin1String("unspam")) {
        need(1);
        const bool restore = verb == QLatin1String("restore");
        const Message message = co_await findMessage(store, restore ? QStringLiteral("trash") : QStringLiteral("spam"), args[0]);
        out << (restore ? co_await store.restoreMessage(message) : co_await store.unmarkAsSpam(message)) << '\n';
        co_return 0;
    }
    if (verb == QLatin1String("purge-trash")) {
        need(0);
        int purged = 0;
        // The expired messages reach only the callback, which records their number; the return
        // value holds those that remain. If the callback is not called, purged stays 0.
        const QList<Message> kept = co_await store.syncTrashMessages([&](QList<Message> expired) -> QCoro::Task<void> {
            purged = static_cast<int>(expired.size());
            co_return;
        });
        out << purged << " expired, " << kept.size() << " kept\n";
        co_return 0;
    }
    if (verb == QLatin1String("orphans")) {
        need(1);
        co_return co_await orphans(store, args[0], json, out);
    }
    throw std::invalid_argument(kMailUsage);
}

} // namespace

QCoro::Task<int> mailCommand(QStringList args)
{
    // This list is checked before the session is opened, so a new verb needs an entry here as well
    // as a branch in run; with only the branch it would be rejected as a usage error.
    co_return co_await runWithMailSession(std::move(args), kMailUsage,
                                          {QStringLiteral("folders"), QStringLiteral("list"), QStringLiteral("read"),
                                           QStringLiteral("send"), QStringLiteral("mark"), QStringLiteral("delete"),
                                           QStringLiteral("restore"), QStringLiteral("spam"), QStringLiteral("unspam"),
                                           QStringLiteral("purge-trash"), QStringLiteral("orphans")},
                                          [](MailSession& session, QStringList rest, QTextStream& out) {
        return run(*session.store, std::move(rest), out);
    });
}

} // namespace corvane::cli
