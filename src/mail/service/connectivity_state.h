#pragma once
// The reachability watch (module connectivity_state): the platform's connectivity monitor
// says which links the machine has; whether the mail service answers decides `isOffline`.
// Only the newest reconcile may write `isOffline`. While offline, each poll tick and the
// "Retry" action reconcile again (`reconcileIfOffline`), so one failed probe does not keep
// the program offline for good.

#include "base/observable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>

namespace corvane {

/// One link the platform reports. `Unknown`: the platform cannot tell (no monitor backend).
enum class ConnectivityResult { Wifi, Mobile, Ethernet, Other, None, Unknown };
using ConnectivityResults = QList<ConnectivityResult>;

/// "wifi", "mobile", "ethernet", "other", "none", "unknown" joined by ", " in brackets.
QString connectivityText(const ConnectivityResults& results);

/// The platform's connectivity monitor.
class ConnectivityMonitor : public QObject {
    Q_OBJECT
public:
    virtual ConnectivityResults current() const = 0;
signals:
    void changed(corvane::ConnectivityResults results);
};

/// The monitor of this machine through QNetworkInformation; where the platform has no
/// backend, it always reports Unknown (and the watch then asks the service).
class SystemConnectivityMonitor final : public ConnectivityMonitor {
    Q_OBJECT
public:
    SystemConnectivityMonitor();
    ConnectivityResults current() const override;

private:
    bool m_available = false;
};

/// The process-wide offline value (initially false).
Observable<bool>& isOffline();

struct ProbeSettings {
    int attempts = 5;
    int attemptTimeoutMs = 3000;
    int pauseMs = 500;
};

class ConnectivityWatch {
public:
    /// `monitor` must outlive the watch. `serviceBaseUrl` defaults to the settings' one.
    explicit ConnectivityWatch(ConnectivityMonitor& monitor, std::optional<QUrl> serviceBaseUrl = std::nullopt,
                               Observable<bool>& offline = isOffline(), ProbeSettings probe = {});
    ~ConnectivityWatch();
    ConnectivityWatch(const ConnectivityWatch&) = delete;
    ConnectivityWatch& operator=(const ConnectivityWatch&) = delete;

    /// Starts (or restarts) the watch: reconciles with the monitor's current state, then on
    /// every change it reports.
    void watchConnectivity();
    /// Sets `isOffline` from `results`, probing the service when a usable link is there
    /// (or the platform cannot tell). Finishes when this reconcile's answer is known.
    QCoro::Task<void> reconcile(ConnectivityResults results);
    /// While offline: reconcile again with the monitor's current state. Otherwise nothing.
    QCoro::Task<void> reconcileIfOffline();
    /// Up to `attempts` unauthenticated GETs of /inbound/whoami; any HTTP answer means reachable.
    QCoro::Task<bool> probe();

    struct State;

private:
    std::shared_ptr<State> d;
};

} // namespace corvane
