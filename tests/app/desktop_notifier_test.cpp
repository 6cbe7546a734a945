// The desktop notifier against a real session bus (the suite runs under dbus-run-session),
// where this test plays the desktop's notification service.

#include "app/services/desktop_notifier.h"
#include "support/async.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::runTask;

namespace {

// Plays the desktop's side of the notification protocol. The class info sets the D-Bus interface
// name its slots are exported under; without it, calls addressed to the standard interface would
// not reach `Notify`.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList received; // "app | title | body"

public slots:
    // D-Bus matches calls by signature, so the unused parameters and their types have to stay.
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(replacesId)
        Q_UNUSED(icon)
        Q_UNUSED(actions)
        Q_UNUSED(hints)
        Q_UNUSED(timeout)
        received << appName + QStringLiteral(" | ") + summary + QStringLiteral(" | ") + body;
        emit notified();
        // The size after appending gives ids from 1 upwards; the protocol does not allow 0 as an
        // id.
        return static_cast<uint>(received.size());
    }

signals:
    void notified();
};

} // namespace

TEST(DesktopNotifier, ShowsSenderAndSubjectThroughTheNotificationService)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "run under dbus-run-session";
    NotificationService service;
    // The object is exported before the name is claimed, so whoever finds the name also finds the
    // object.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    const auto notifier = makeSystemNotifier();
    notifier->notify(QStringLiteral("Ann Lee"), QStringLiteral("Lunch on Friday?"));
    // The list is checked first because a signal that has already fired is not repeated, and
    // waiting for it then would not end.
    runTask([](NotificationService& s) -> QCoro::Task<void> {
        if (s.received.isEmpty())
            co_await qCoro(&s, &NotificationService::notified);
    }(service));
    EXPECT_EQ(service.received, QStringList { "Corvane | Ann Lee | Lunch on Friday?" });
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

#include "desktop_notifier_test.moc"
