#pragma once
// Received Internet messages turned into the program's Message record. Never fails: a
// message that cannot be read becomes a Message showing its raw text, so no mail is lost.

#include "mail/mime/mime_limits.h"
#include "mail/mime/mime_message.h"
#include "model/message.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

/// The largest body plus attachments a converted message keeps with its attachments.
inline constexpr qint64 kMessageSizeLimit = 15'728'640;

/// `id` becomes the Message id; `receivedAt` is the time the server says the message
/// arrived, used when the message carries no readable Date.
Message convertMimeMessage(const MimeMessage& mime, const QString& id, const std::optional<DateTime>& receivedAt);

/// Parses and converts raw bytes as a mail server sent them.
Message convertRawMessage(QByteArray raw, const QString& id, const std::optional<DateTime>& receivedAt,
                          const MimeLimits& limits = {});

/// An address as received mail shows it: the bare address without a name, else the name
/// (in double quotes, backslash-escaped, when it holds one of ()<>@,;:\".[]) and the
/// address in angle brackets.
QString _formatAddress(const QString& displayName, const QString& address);

} // namespace corvane
