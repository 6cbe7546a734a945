// PodClient: subscriptions to the changes a Pod's server pushes.
#include "pod/client/link_header.h"
#include "pod/client/pod_client_impl.h"

namespace corvane::pod {

// Reads the root through `podRoot()`, which does not fetch it, so `podRootOf()` must have
// completed first; until then every topic is refused as outside the Pod.
QCoro::Task<NotificationChannel> PodClient::subscribeToChanges(QUrl topic, std::optional<QDateTime> endAt)
{
    d->requireWebId(kNotSignedIn);
    const QUrl root = podRoot();
    if (root.isEmpty() || !pathInPod(root, topic))
        throwText(QStringLiteral("Not subscribed: %1 is outside your Pod").arg(shown(topic)));

    // The service is looked up once per Pod root: HEAD on the topic names the storage description,
    // and that Turtle document names the service. Later calls go straight to the POST.
    QUrl service = d->subscriptionServices.value(root.toString());
    if (service.isEmpty()) {
        const HttpResponse head = co_await d->send("HEAD", topic);
        if (!head.isSuccess())
            throwForStatus(head, topic);
        const std::optional<QUrl> description = linkTarget(head, topic, QString::fromLatin1(kStorageDescriptionRel));
        if (!description || !sameOrigin(*description, root))
            throwText(QStringLiteral("The Pod at %1 offers no notifications").arg(shown(root)));
        const HttpResponse answer = co_await d->send("GET", *description, {{"Accept", kTurtle}});
        if (answer.status != 200)
            throwForStatus(answer, *description);
        std::optional<QUrl> found;
        try {
            // Unreadable Turtle leaves `found` empty and so ends in the same error as a
            // description without a service.
            found = webSocketSubscriptionService(parseTurtle(answer.body, *description));
        } catch (const TurtleError&) {
        }
        // The user's credentials go with the subscription: only to a service on the Pod's
        // own origin.
        if (!found || !sameOrigin(*found, root))
            throwText(QStringLiteral("The Pod at %1 offers no WebSocket notifications").arg(shown(root)));
        service = *found;
        // Stored only after the origin check, which is why a remembered service can be used
        // without repeating it.
        d->subscriptionServices.insert(root.toString(), service);
    }

    // Plain `send` adds credentials only for URLs inside the user's Pod, and the service may lie
    // outside that path on the same origin.
    const HttpResponse answer = co_await d->sendAsUser(
        "POST", service, {{"Content-Type", "application/ld+json"}, {"Accept", "application/ld+json"}},
        subscriptionRequest(topic, endAt));
    if (!answer.isSuccess())
        throwText(QStringLiteral("The Pod refused notifications for %1 (HTTP %2)").arg(shown(topic)).arg(answer.status));
    std::optional<NotificationChannel> channel = parseSubscriptionAnswer(answer.body, topic);
    if (!channel)
        throwText(QStringLiteral("The Pod's notification channel for %1 cannot be used").arg(shown(topic)));
    co_return *channel;
}

} // namespace corvane::pod
