#pragma once
// The texts of the scaffold's status notices (snack bars), built from the accounts and the
// progress values they describe.

#include "model/mail_account.h"
#include "store/mail_store_values.h"

#include <QList>
#include <QMap>
#include <QString>

namespace corvane::status_text {

QString pollFailed(); // also a failed inbound pull
QString accountsLoadFailed();
QString noInternet();
QString retry();
QString signIn();
QString reconnectNeeded(const QString& label);
QString deleteFailing(const std::optional<QString>& label);
QString pullFailing(const std::optional<QString>& label);
QString claimedAddressCheckFailed();
/// A message list could not pull new mail into its folder before listing it.
QString pullIntoFolderFailed(const QString& title, const QString& error);
/// Desktop notification of several new messages at once.
QString newMessagesTitle(int count);
QString noSubject();
QString newMailNotificationsItem(bool on);
QString donateFailed();
QString invitationCopied();

/// "Fetched new mail", or "Fetching from {names}…" with " {total} message(s)" once any came.
/// `progress` maps account folder ids to messages fetched so far.
QString fetchText(const QMap<QString, int>& progress, const QList<MailAccount>& accounts);
/// "Loading {names}… {done} of {total} messages".
QString loadText(const QMap<QString, FolderProgress>& progress, const QList<MailAccount>& accounts);
/// "Inbox", "Trash", or an account folder's label with " Sent" or " Drafts" for those roles.
QString folderDisplayName(const QString& folder, const QList<MailAccount>& accounts);

/// The label of the account with `id`, if it is known.
std::optional<QString> accountLabel(const QList<MailAccount>& accounts, const QString& id);

} // namespace corvane::status_text
