/*
 * Translates between the JSON and Turtle of Solid Notifications and the program's own structs,
 * keeping no state. In order of use, a service is picked from the storage description, a request
 * body is built for it, the answer is read into a NotificationChannel, and then each socket
 * message into a ChangeNotice. Input that does not fit gives an empty optional, not an exception.
 */
#include "pod/client/notifications.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::pod {
namespace {

constexpr char kChannelType[] = "http://www.w3.org/ns/solid/notifications#channelType";
constexpr char kNotificationContext[] = "https://www.w3.org/ns/solid/notification/v1";

bool isWebSocketUrl(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("ws") || url.scheme() == QLatin1String("wss"))
        && !url.host().isEmpty();
}

/// "Add" for "Add", "as:Add" or "https://www.w3.org/ns/activitystreams#Add".
QString localName(QString type)
{
    // The rightmost of the three separators wins, so a full IRI is cut at its "#" and not at the
    // colon after "https". Each search gives -1 when nothing is found, which leaves a plain "Add"
    // unchanged.
    const qsizetype cut = std::max(type.lastIndexOf(u'#'), std::max(type.lastIndexOf(u'/'), type.lastIndexOf(u':')));
    return cut >= 0 ? type.mid(cut + 1) : type;
}

} // namespace

std::optional<QUrl> webSocketSubscriptionService(const QList<Triple>& storageDescription)
{
    for (const Triple& triple : storageDescription) {
        // A subject starting with "_:" is a blank node, which has no address a subscription could
        // be sent to.
        if (triple.predicate == QLatin1String(kChannelType) && triple.objectKind == RdfTermKind::Iri
            && triple.object == QLatin1String(kWebSocketChannel2023) && !triple.subject.startsWith(u"_:"))
            return QUrl(triple.subject);
    }
    return std::nullopt;
}

QByteArray subscriptionRequest(const QUrl& topic, const std::optional<QDateTime>& endAt)
{
    QJsonObject request {
        { QStringLiteral("@context"), QJsonArray { QString::fromLatin1(kNotificationContext) } },
        { QStringLiteral("type"), QString::fromLatin1(kWebSocketChannel2023) },
        { QStringLiteral("topic"), topic.toString() },
    };
    if (endAt)
        request.insert(QStringLiteral("endAt"), endAt->toUTC().toString(Qt::ISODateWithMs));
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

std::optional<NotificationChannel> parseSubscriptionAnswer(const QByteArray& json, const QUrl& topic)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject answer = document.object();
    const QString type = answer.value(QStringLiteral("type")).toString();
    // The answer is read as plain JSON without expanding its JSON-LD context, so the full, short
    // and prefixed spellings are each compared as text.
    if (type != QLatin1String(kWebSocketChannel2023) && type != QLatin1String("WebSocketChannel2023")
        && type != QLatin1String("notify:WebSocketChannel2023"))
        return std::nullopt;
    NotificationChannel channel;
    channel.id = QUrl(answer.value(QStringLiteral("id")).toString());
    // Taken from the caller; a topic named in the answer is not looked at.
    channel.topic = topic;
    channel.receiveFrom = QUrl(answer.value(QStringLiteral("receiveFrom")).toString());
    if (!isWebSocketUrl(channel.receiveFrom))
        return std::nullopt;
    const QString endAt = answer.value(QStringLiteral("endAt")).toString();
    if (!endAt.isEmpty()) {
        const QDateTime end = QDateTime::fromString(endAt, Qt::ISODateWithMs);
        // An end that cannot be read is treated like none: the channel is still used, but without
        // a known time to renew it.
        if (end.isValid())
            channel.endAt = end;
    }
    return channel;
}

std::optional<ChangeNotice> parseChangeNotice(const QByteArray& message)
{
    const QJsonDocument document = QJsonDocument::fromJson(message);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject activity = document.object();
    QJsonValue type = activity.value(QStringLiteral("type"));
    // Only the first of several types counts; an empty array gives an undefined value, which the
    // next test refuses.
    if (type.isArray())
        type = type.toArray().first();
    if (!type.isString() || type.toString().isEmpty())
        return std::nullopt;
    // The object may be a bare IRI or an embedded object with an "id". If neither is there, the
    // notice is still returned, with an empty URL.
    QJsonValue object = activity.value(QStringLiteral("object"));
    if (object.isObject())
        object = object.toObject().value(QStringLiteral("id"));
    ChangeNotice notice;
    notice.type = localName(type.toString());
    notice.object = QUrl(object.toString());
    return notice;
}

} // namespace corvane::pod
