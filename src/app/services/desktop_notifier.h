#pragma once
// Desktop notifications through the platform's notification service. On Linux desktops that
// is the freedesktop.org notification service on the session bus; where there is none (no
// session bus, no service) notifications are dropped with one log line. Windows shows them
// through the tray when the program is built there (not written yet).

#include <QString>

#include <memory>

namespace corvane {

class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    /// Shows `title` with `body`; never throws, never waits for the service.
    virtual void notify(const QString& title, const QString& body) = 0;
};

/// The notifier of this platform.
std::unique_ptr<DesktopNotifier> makeSystemNotifier();

} // namespace corvane
