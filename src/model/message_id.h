#pragma once
// Message ids. Composed messages are numbered by their creation time; messages copied from
// an external account get "ext-{accountId}-{key}" (inbox) or "ext-{accountId}-{role}-{key}"
// (sent, drafts). The store names account-folder files after these ids, so their shape is
// part of the Pod layout and must never change.

#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

class DateTime;

struct ExternalMessageIdParts {
    QString accountId;
    QString key;
    QString role;  // "inbox", "sent" or "drafts"

    friend bool operator==(const ExternalMessageIdParts&, const ExternalMessageIdParts&) = default;
};

/// The id of a message composed now (or at `now`): microseconds since the Unix epoch, in decimal.
QString composedMessageId();
QString composedMessageId(const DateTime& now);

/// "ext-{accountId}-{key}" for the role "inbox", "ext-{accountId}-{role}-{key}" for any other.
QString externalMessageId(const QString& accountId, const QString& role, const QString& key);

/// The parts of an external message id, or none when `id` is not one. Only "sent" and
/// "drafts" are recognised as roles; anything else after the account id is part of the key.
std::optional<ExternalMessageIdParts> parseExternalMessageId(QStringView id);

/// The key of an IMAP message: "{uidValidity}-{uid}".
QString imapMessageKey(qint64 uidValidity, qint64 uid);

/// The key of a POP3 message: the first 32 lowercase hex digits of SHA-256 over the UTF-8
/// bytes of its UIDL (UIDLs may hold characters that are not safe in file names).
QString pop3MessageKey(const QString& uidl);

} // namespace corvane
