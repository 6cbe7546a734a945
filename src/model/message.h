#pragma once
// The one record of a mail message, whatever its origin, with its attachment and origin
// records and the per-message flags kept in folder state files. Values: every change
// makes a copy. The JSON forms are stored in the Pod and must keep their key order.

#include "model/date_time.h"
#include "model/model_error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace corvane {

using Json = nlohmann::ordered_json;

struct Attachment {
    QString filename;
    QString mimeType;
    qint64 size = 0;
    QString content;  // standard base64 with padding; empty when left out (a stub if size > 0)

    bool isStub() const { return size >= 1 && content.isEmpty(); }

    Json toJson() const;
    static Attachment fromJson(const Json& json);  // throws ModelFormatError
    friend bool operator==(const Attachment&, const Attachment&) = default;
};

struct ExternalMessageLocation {
    QString mailbox;
    std::optional<qint64> uidValidity;
    std::optional<qint64> uid;
    std::optional<QString> messageIdHeader;

    Json toJson() const;
    static ExternalMessageLocation fromJson(const Json& json);  // throws ModelFormatError
    friend bool operator==(const ExternalMessageLocation&, const ExternalMessageLocation&) = default;
};

/// The per-message entry of a folder state file.
struct MessageFlags {
    bool read = true;
    bool starred = false;

    Json toJson() const;
    static MessageFlags fromJson(const Json& json);  // missing or null keys take the defaults
    friend bool operator==(const MessageFlags&, const MessageFlags&) = default;
};

struct Message {
    QString id;
    QString from;
    QStringList to;
    QStringList cc;
    QString subject;
    QString body;
    DateTime date;
    QString contentType = QStringLiteral("text/plain");
    std::vector<Attachment> attachments;
    std::optional<DateTime> deletedAt;
    std::optional<QString> trashedFrom;
    std::optional<ExternalMessageLocation> externalLocation;
    // Not stored:
    std::optional<QString> sourceFile;
    bool read = true;
    bool starred = false;

    /// Throws ModelFormatError when `date` (or `deletedAt`) is unset or cannot be read back:
    /// such a message is never written.
    Json toJson() const;
    /// The stored text: compact JSON of `toJson`, UTF-8.
    QByteArray toJsonText() const;
    static Message fromJson(const Json& json);  // throws ModelFormatError
    static Message fromJsonText(QByteArrayView text);  // throws ModelFormatError

    Message withState(bool isRead, bool isStarred, std::optional<QString> source = std::nullopt) const;
    Message withSourceFile(const QString& source) const;
    /// Copies with the id and/or external location replaced when given; cannot clear the location.
    Message _copy(std::optional<QString> newId = std::nullopt,
                  std::optional<ExternalMessageLocation> location = std::nullopt) const;

    friend bool operator==(const Message&, const Message&) = default;
};

} // namespace corvane
