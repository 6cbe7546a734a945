/*
 * Turns messages, with their attachments, origin records and flags, into JSON and back, and makes
 * changed copies of a message. Writing nests: a message's toJson calls toJson of its attachments
 * and location, and toJsonText dumps the result. Reading from text first tries the strict reader
 * in message_text and falls back to a full parse followed by readMessage, which fromJson uses as
 * well. The strict reader only declines a text; format errors are thrown on the general path.
 */
#include "model/message.h"

#include "model/json_fields.h"
#include "model/message_text_reader.h"

namespace corvane {
namespace {

using json_fields::Fields;
using json_fields::toStdString;

Json textArray(const QStringList& texts)
{
    Json array = Json::array();
    for (const QString& text : texts)
        array.push_back(toStdString(text));
    return array;
}

// The readers are templates over the JSON type so that fromJson, given a Json, and fromJsonText,
// given whatever parseText returns, share the same code.
template <class J>
Attachment readAttachment(const J& json)
{
    const Fields<J> fields(json, "Attachment");
    Attachment attachment;
    attachment.filename = fields.requiredText("filename");
    attachment.mimeType = fields.requiredText("mimeType");
    attachment.size = fields.requiredInteger("size");
    attachment.content = fields.requiredText("content");
    return attachment;
}

template <class J>
ExternalMessageLocation readLocation(const J& json)
{
    const Fields<J> fields(json, "ExternalMessageLocation");
    ExternalMessageLocation location;
    location.mailbox = fields.requiredText("mailbox");
    location.uidValidity = fields.optionalInteger("uidValidity");
    location.uid = fields.optionalInteger("uid");
    location.messageIdHeader = fields.optionalText("messageIdHeader");
    return location;
}

template <class J>
Message readMessage(const J& json)
{
    const Fields<J> fields(json, "Message");
    Message message;
    message.id = fields.requiredText("id");
    message.from = fields.requiredText("from");
    message.to = fields.textList("to");
    message.cc = fields.textList("cc");
    message.subject = fields.requiredText("subject");
    message.body = fields.requiredText("body");
    message.date = fields.requiredDate("date");
    // A message stored without this key keeps the member's initial "text/plain".
    if (auto contentType = fields.optionalText("contentType"))
        message.contentType = std::move(*contentType);
    if (const J* attachments = fields.optionalArray("attachments")) {
        message.attachments.reserve(attachments->size());
        for (const J& element : *attachments)
            message.attachments.push_back(readAttachment(element));
    }
    // When absent these stay unset, and toJson then leaves the keys out again, so absence survives
    // a round trip.
    message.deletedAt = fields.optionalDate("deletedAt");
    message.trashedFrom = fields.optionalText("trashedFrom");
    if (const J* location = fields.optionalObject("externalLocation"))
        message.externalLocation = readLocation(*location);
    return message;
}

// The stored text of a date, which the reader must take back: a message written with an
// unset or unreadable date would make its whole file unreadable, so it is never written.
std::string storedDate(const DateTime& date, const char* key)
{
    // The check runs on the very text that will be stored, not on the date itself.
    const QString text = date.toIso8601();
    if (!DateTime::parseIso8601(text))
        throw ModelFormatError(std::string("Message: \"") + key + "\" is not a date that can be stored");
    return toStdString(text);
}

} // namespace

Json Attachment::toJson() const
{
    Json json = Json::object();
    json["filename"] = toStdString(filename);
    json["mimeType"] = toStdString(mimeType);
    json["size"] = size;
    json["content"] = toStdString(content);
    return json;
}

Attachment Attachment::fromJson(const Json& json)
{
    return readAttachment(json);
}

Json ExternalMessageLocation::toJson() const
{
    Json json = Json::object();
    json["mailbox"] = toStdString(mailbox);
    // Unset fields are left out rather than written as null: the strict reader in message_text
    // accepts no null here, so one would send the whole text through the slower general parse.
    if (uidValidity)
        json["uidValidity"] = *uidValidity;
    if (uid)
        json["uid"] = *uid;
    if (messageIdHeader)
        json["messageIdHeader"] = toStdString(*messageIdHeader);
    return json;
}

ExternalMessageLocation ExternalMessageLocation::fromJson(const Json& json)
{
    return readLocation(json);
}

Json MessageFlags::toJson() const
{
    Json json = Json::object();
    json["read"] = read;
    json["starred"] = starred;
    return json;
}

MessageFlags MessageFlags::fromJson(const Json& json)
{
    const Fields<Json> fields(json, "MessageFlags");
    MessageFlags flags;
    // The fallbacks repeat the initial values in MessageFlags and must stay equal to them.
    // {"starred":true} gives read and starred both true.
    flags.read = fields.optionalBool("read").value_or(true);
    flags.starred = fields.optionalBool("starred").value_or(false);
    return flags;
}

Json Message::toJson() const
{
    // Json keeps insertion order, so the order of these assignments is the key order of the stored
    // text.
    Json json = Json::object();
    json["id"] = toStdString(id);
    json["from"] = toStdString(from);
    json["to"] = textArray(to);
    json["cc"] = textArray(cc);
    json["subject"] = toStdString(subject);
    json["body"] = toStdString(body);
    json["date"] = storedDate(date, "date");
    json["contentType"] = toStdString(contentType);
    // Written even when empty, as [], while the optional values below are skipped when unset.
    Json attachmentArray = Json::array();
    for (const Attachment& attachment : attachments)
        attachmentArray.push_back(attachment.toJson());
    json["attachments"] = std::move(attachmentArray);
    if (deletedAt)
        json["deletedAt"] = storedDate(*deletedAt, "deletedAt");
    if (trashedFrom)
        json["trashedFrom"] = toStdString(*trashedFrom);
    if (externalLocation)
        json["externalLocation"] = externalLocation->toJson();
    return json;
}

QByteArray Message::toJsonText() const
{
    const std::string text = json_fields::dumpCompact(toJson());
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

Message Message::fromJson(const Json& json)
{
    return readMessage(json);
}

Message Message::fromJsonText(QByteArrayView text)
{
    // No result may mean broken JSON or valid JSON in a less common form, such as one with an
    // unknown key, so it is not an error yet; the general parse decides. The explicit move is
    // needed because the local is an optional, and returning *message would copy the message.
    if (auto message = message_text::readCommonForm(text))
        return std::move(*message);
    return readMessage(json_fields::parseText(text, "Message"));
}

Message Message::withState(bool isRead, bool isStarred, std::optional<QString> source) const
{
    Message copy = *this;
    copy.read = isRead;
    copy.starred = isStarred;
    // Without a source the present one is kept, so this method cannot clear it.
    if (source)
        copy.sourceFile = std::move(source);
    return copy;
}

Message Message::withSourceFile(const QString& source) const
{
    Message copy = *this;
    copy.sourceFile = source;
    return copy;
}

Message Message::_copy(std::optional<QString> newId, std::optional<ExternalMessageLocation> location) const
{
    Message copy = *this;
    // Tests for presence, not content: an empty QString would still replace the id.
    if (newId)
        copy.id = std::move(*newId);
    if (location)
        copy.externalLocation = std::move(location);
    return copy;
}

} // namespace corvane
