/*
 * Shows desktop notifications by sending a D-Bus method call on the session bus. Delivery is best
 * effort: failures go to the log, not to the caller, and one flag shared by both kinds of failure
 * limits them to a single line per notifier.
 */
#include "app/services/desktop_notifier.h"

#include "base/app_settings.h"
#include "base/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace corvane {
namespace {

constexpr QStringView kSource = u"desktop_notifier";

// org.freedesktop.Notifications.Notify, sent without waiting for the reply.
class FreedesktopNotifier final : public DesktopNotifier {
public:
    void notify(const QString& title, const QString& body) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            if (!m_missingLogged)
                logLine(kSource, QStringLiteral("no session bus; desktop notifications are not shown"));
            m_missingLogged = true;
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("Notify"));
        // Order and types must match the Notify signature: the 0 replaces no earlier notification,
        // and the -1 leaves the timeout to the notification server.
        call << appSettings().productName << uint(0) << QString() << title << body << QStringList() << QVariantMap()
             << int(-1);
        // A true result means only that the message was queued; an error reply from the service is
        // not seen here.
        if (!bus.send(call) && !m_missingLogged) {
            logLine(kSource, QStringLiteral("could not reach the notification service"));
            m_missingLogged = true;
        }
    }

private:
    bool m_missingLogged = false;
};

} // namespace

std::unique_ptr<DesktopNotifier> makeSystemNotifier()
{
    return std::make_unique<FreedesktopNotifier>();
}

} // namespace corvane
