#pragma once
// Solid Notifications: how a Pod's server offers to push changes of a resource. The
// storage description (Link rel="http://www.w3.org/ns/solid/terms#storageDescription")
// names the subscription services; a subscription to a WebSocketChannel2023 service
// answers with a channel whose `receiveFrom` is a WebSocket address that carries one
// activity (Add, Remove, Update, ...) per change of the topic. Pure functions here;
// PodClient subscribes and ChangeWatch keeps the sockets.

#include "pod/turtle/turtle.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane::pod {

inline constexpr char kStorageDescriptionRel[] = "http://www.w3.org/ns/solid/terms#storageDescription";
inline constexpr char kWebSocketChannel2023[] = "http://www.w3.org/ns/solid/notifications#WebSocketChannel2023";

/// A subscription the server accepted.
struct NotificationChannel {
    QUrl id;
    QUrl topic;
    /// The WebSocket address (ws: or wss:) that carries the notifications.
    QUrl receiveFrom;
    /// When the server stops notifying on this channel; none when it named no end.
    std::optional<QDateTime> endAt;
};

/// The subscription service of a WebSocketChannel2023 among the storage description's
/// triples; none when the server offers none.
std::optional<QUrl> webSocketSubscriptionService(const QList<Triple>& storageDescription);

/// The JSON-LD body of a subscription request for `topic`, ending at `endAt` when given.
QByteArray subscriptionRequest(const QUrl& topic, const std::optional<QDateTime>& endAt);

/// The channel in the server's answer to a subscription; none when the answer is not a
/// WebSocket channel for `topic` (no ws: or wss: `receiveFrom`).
std::optional<NotificationChannel> parseSubscriptionAnswer(const QByteArray& json, const QUrl& topic);

/// One change the server reported: the activity's type and what changed.
struct ChangeNotice {
    QString type;   // "Add", "Remove", "Update", "Create", "Delete" (namespace left off)
    QUrl object;    // the resource that changed
};

/// The change in one WebSocket message; none for a message that is no activity (the
/// server also sends plain text, such as a notice that the channel expired).
std::optional<ChangeNotice> parseChangeNotice(const QByteArray& message);

} // namespace corvane::pod
