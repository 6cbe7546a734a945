#pragma once
// Outgoing mail: a Message rendered as an Internet message (RFC 5322 with MIME) for the
// mail service and for SMTP. Blind-copy recipients are never part of it: they travel
// beside the message.

#include "mail/mime/mail_address.h"
#include "mail/mime/mime_message.h"
#include "model/message.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace corvane {

/// The message cannot be built; `what()` says why, for the user.
class MimeBuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// multipart/mixed around a multipart/alternative (plain text first, HTML second) and the
/// attachments in base64. `cc` and `to` are e-mail address texts (WebIDs already removed);
/// `from` defaults to the message's `from` text as a bare address, `messageIdDomain` to
/// the service's mail domain. Blank recipient texts are left out. Throws MimeBuildError
/// for a message without a sender address, an address longer than mail servers take (254
/// octets), and an attachment whose content is not valid base64 or was never loaded (a stub).
MimeMessage buildMimeMessage(const Message& message, const QStringList& cc, const QStringList& to,
                             const std::optional<MailAddress>& from = std::nullopt,
                             const std::optional<QString>& messageIdDomain = std::nullopt);

} // namespace corvane
