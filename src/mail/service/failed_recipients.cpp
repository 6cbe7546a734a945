/*
 * Gathers the failed recipients first, so that one error names them all in the order of the
 * results; the prefix test is case-sensitive.
 */
#include "mail/service/failed_recipients.h"

#include "mail/service/mail_service_error.h"

#include <QStringList>

namespace corvane {

void throwOnFailedRecipients(const RecipientResults& results)
{
    QStringList failed;
    for (const auto& [address, status] : results) {
        if (status.startsWith(u"failed"))
            failed.append(QStringLiteral("%1 (%2)").arg(address, status));
    }
    if (!failed.isEmpty())
        throw MailServiceError(QStringLiteral("Failed to send to: %1").arg(failed.join(QStringLiteral(", "))).toStdString());
}

} // namespace corvane
