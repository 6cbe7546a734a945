/*
 * Decides which mail addresses belong to the user and which account should send an answer.
 * sameMailAddress reduces both texts to their bare addresses and is the shared test behind the
 * other two functions. replyAllCc uses it to drop the user's own addresses from the recipients,
 * and senderAccountFor uses it to match recipients to accounts.
 */
#include "app/compose/own_addresses.h"

#include "mail/mime/mail_address.h"

#include <QRegularExpression>

namespace corvane {

bool sameMailAddress(const QString& a, const QString& b)
{
    const QString left = parseMailAddress(a).address;
    const QString right = parseMailAddress(b).address;
    // Without this check, two texts that both parse to an empty address would compare as equal.
    if (!left.contains(QLatin1Char('@')) || !right.contains(QLatin1Char('@')))
        return false;
    return left.compare(right, Qt::CaseInsensitive) == 0;
}

QStringList replyAllCc(const Message& message, const std::optional<QString>& webId,
    const std::optional<QString>& claimedAddress, const QStringList& accountAddresses)
{
    QStringList candidates;
    for (const QStringList* list : { &message.to, &message.cc })
        for (const QString& address : *list)
            if (!candidates.contains(address))
                candidates.append(address);
    QStringList kept;
    for (const QString& candidate : candidates) {
        // The WebID is compared as plain text, because sameMailAddress matches nothing that lacks
        // an "@".
        if (webId && candidate.trimmed() == *webId)
            continue;
        if (claimedAddress && sameMailAddress(candidate, *claimedAddress))
            continue;
        if (std::any_of(accountAddresses.begin(), accountAddresses.end(),
                [&](const QString& own) { return sameMailAddress(candidate, own); }))
            continue;
        kept.append(candidate);
    }
    return kept;
}

std::optional<MailAccount> senderAccountFor(const Message& message, const std::vector<MailAccount>& accounts,
    const std::optional<QString>& preselectedId)
{
    const auto withId = [&](const QString& id) -> std::optional<MailAccount> {
        for (const MailAccount& account : accounts)
            if (account.id == id)
                return account;
        return std::nullopt;
    };
    // An id such as "ext-ab12-77" gives the account id "ab12". If no account has that id any more,
    // the search goes on with the recipients.
    static const QRegularExpression importedId(QStringLiteral("^ext-([a-z0-9]+)-"));
    if (const auto match = importedId.match(message.id); match.hasMatch())
        if (auto account = withId(match.captured(1)))
            return account;
    // Accounts form the outer loop, so when several are among the recipients the order of the
    // accounts decides, not the order of the addresses.
    for (const MailAccount& account : accounts)
        for (const QStringList* list : { &message.to, &message.cc })
            for (const QString& address : *list)
                if (sameMailAddress(address, account.emailAddress))
                    return account;
    if (preselectedId)
        return withId(*preselectedId);
    return std::nullopt;
}

} // namespace corvane
