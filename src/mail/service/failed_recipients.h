#pragma once
// The failed-recipient rule of every send path (the mail service and SMTP): a recipient
// whose status begins with "failed" was not sent to; the others were.

#include <QList>
#include <QPair>
#include <QString>

namespace corvane {

/// Per-recipient outcome of one send, in the order the server reported them.
using RecipientResults = QList<QPair<QString, QString>>;  // (address, status)

/// Throws MailServiceError "Failed to send to: {address} ({status}), ..." naming every
/// recipient whose status begins with "failed"; returns when there is none.
void throwOnFailedRecipients(const RecipientResults& results);

} // namespace corvane
