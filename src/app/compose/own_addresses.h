#pragma once
// Which addresses are the user's own: reply to all leaves them out, and a reply is sent from
// the account the message was addressed to. Addresses are compared whole (display names and
// angle brackets aside, case-insensitively), never as substrings: "bob@x.org" is not
// "bob@x.org.evil" nor "rebob@x.org".

#include "model/mail_account.h"
#include "model/message.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace corvane {

/// True when both texts name the same e-mail address ("Bob <BOB@X.org>" and "bob@x.org").
/// A text without an "@" names no e-mail address and matches nothing.
bool sameMailAddress(const QString& a, const QString& b);

/// The Cc list of a reply to all: the message's "to" then "cc" addresses, exact duplicates
/// removed (the first kept), without the user's WebID, claimed address and account addresses.
QStringList replyAllCc(const Message& message, const std::optional<QString>& webId,
    const std::optional<QString>& claimedAddress, const QStringList& accountAddresses);

/// The account a reply, reply to all or forward of `message` is sent from: the account the
/// message was imported from ("ext-{accountId}-..."), else the first account whose address
/// is among the message's recipients, else the account `preselectedId` names, else none.
std::optional<MailAccount> senderAccountFor(const Message& message, const std::vector<MailAccount>& accounts,
    const std::optional<QString>& preselectedId);

} // namespace corvane
