/*
 * Decides whether the app counts as offline, in two steps: the platform's report of its network
 * links, and, if one looks usable, a request to the mail service. SystemConnectivityMonitor
 * supplies the reports, ConnectivityWatch passes them to reconcileWith(), and that sets the
 * `offline` value. The work is done by free coroutines that share a State through a shared_ptr, so
 * a probe in flight stays valid after its ConnectivityWatch is gone. A generation counter in State
 * lets the newest report win.
 */
#include "mail/service/connectivity_state.h"

#include "base/app_settings.h"
#include "base/log.h"
#include "mail/service/corvane_server_api.h"
#include "pod/auth/plain_http.h"
#include "pod/pod_storage.h"

#include <QCoro/QCoroTimer>
#include <QNetworkInformation>
#include <QStringList>
#include <QTimer>

namespace corvane {
namespace {

constexpr char16_t kLog[] = u"connectivity_state";

// One usable entry is enough: [other, wifi] gives true, while [other], [none] and an empty list
// give false and so mean offline without a probe.
bool hasUsableLink(const ConnectivityResults& results)
{
    for (const ConnectivityResult result : results) {
        switch (result) {
        case ConnectivityResult::Wifi:
        case ConnectivityResult::Mobile:
        case ConnectivityResult::Ethernet:
        case ConnectivityResult::Unknown:  // the platform cannot tell: ask the service
            return true;
        case ConnectivityResult::Other:
        case ConnectivityResult::None:
            break;
        }
    }
    return false;
}

} // namespace

QString connectivityText(const ConnectivityResults& results)
{
    QStringList names;
    for (const ConnectivityResult result : results) {
        switch (result) {
        case ConnectivityResult::Wifi: names << QStringLiteral("wifi"); break;
        case ConnectivityResult::Mobile: names << QStringLiteral("mobile"); break;
        case ConnectivityResult::Ethernet: names << QStringLiteral("ethernet"); break;
        case ConnectivityResult::Other: names << QStringLiteral("other"); break;
        case ConnectivityResult::None: names << QStringLiteral("none"); break;
        case ConnectivityResult::Unknown: names << QStringLiteral("unknown"); break;
        }
    }
    return u'[' + names.join(QStringLiteral(", ")) + u']';
}

SystemConnectivityMonitor::SystemConnectivityMonitor()
{
    m_available = QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance();
    // Without a backend no change is ever reported, and current() answers Unknown, which leaves
    // the decision to the probe.
    if (!m_available)
        return;
    auto* info = QNetworkInformation::instance();
    // Both signals lead to a full new reading. One switch of network may raise both; the later
    // report then overtakes the earlier one in reconcileWith().
    const auto report = [this] { emit changed(current()); };
    connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    connect(info, &QNetworkInformation::transportMediumChanged, this, report);
}

ConnectivityResults SystemConnectivityMonitor::current() const
{
    auto* info = m_available ? QNetworkInformation::instance() : nullptr;
    if (!info)
        return {ConnectivityResult::Unknown};
    // Tested before the medium, so a link without a connection isn't reported as usable.
    if (info->supports(QNetworkInformation::Feature::Reachability)
        && info->reachability() == QNetworkInformation::Reachability::Disconnected)
        return {ConnectivityResult::None};
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet: return {ConnectivityResult::Ethernet};
    case QNetworkInformation::TransportMedium::WiFi: return {ConnectivityResult::Wifi};
    case QNetworkInformation::TransportMedium::Cellular: return {ConnectivityResult::Mobile};
    case QNetworkInformation::TransportMedium::Bluetooth: return {ConnectivityResult::Other};
    case QNetworkInformation::TransportMedium::Unknown: break;
    }
    return {ConnectivityResult::Unknown};
}

Observable<bool>& isOffline()
{
    // Online is assumed until a check says otherwise.
    static Observable<bool> value(false);
    return value;
}

struct ConnectivityWatch::State {
    // The monitor and `offline` are borrowed, not owned, and must outlive the ConnectivityWatch.
    ConnectivityMonitor* monitor;
    QUrl baseUrl;
    Observable<bool>* offline;
    ProbeSettings settings;
    pod::PlainHttp http;
    quint64 generation = 0;
    QMetaObject::Connection subscription;

    State(ConnectivityMonitor& m, QUrl url, Observable<bool>& o, ProbeSettings s)
        : monitor(&m), baseUrl(std::move(url)), offline(&o), settings(s), http(pod::PlainHttp::Cookies::Ignore, s.attemptTimeoutMs)
    {
    }
};

namespace {

// `state` is taken by value: the coroutine's own shared_ptr keeps State alive while it is
// suspended. Gives false when every attempt failed, and at once when `attempts` is 0.
QCoro::Task<bool> probeWith(std::shared_ptr<ConnectivityWatch::State> state)
{
    const QUrl url = serviceUrl(state->baseUrl, QStringLiteral("/inbound/whoami"));
    for (int attempt = 1; attempt <= state->settings.attempts; ++attempt) {
        try {
            co_await state->http.send("GET", url);
            co_return true;  // any HTTP answer, whatever its status
        } catch (const std::exception& error) {
            logLine(kLog, QStringLiteral("reachability check failed (attempt %1/%2): %3")
                              .arg(attempt)
                              .arg(state->settings.attempts)
                              .arg(QString::fromUtf8(error.what())));
        }
        // No pause after the last attempt: with 3 attempts there are at most two pauses.
        if (attempt < state->settings.attempts) {
            QTimer pause;
            pause.setSingleShot(true);
            // Qt's default coarse timer may be off by about 5 percent.
            pause.setTimerType(Qt::PreciseTimer);
            pause.start(state->settings.pauseMs);
            co_await pause;
        }
    }
    co_return false;
}

QCoro::Task<void> reconcileWith(std::shared_ptr<ConnectivityWatch::State> state, ConnectivityResults results)
{
    // Raised before the link check, so that a report of no link also outdates a probe still
    // running.
    const quint64 mine = ++state->generation;
    if (!hasUsableLink(results)) {
        state->offline->set(true);
        co_return;
    }
    const bool reachable = co_await probeWith(state);
    // Probes can take long and finish out of order. If this run is number 4 and a new report has
    // started number 5 meanwhile, 4 no longer equals 5 and the old result is dropped.
    if (state->generation == mine)
        state->offline->set(!reachable);
}

} // namespace

// Just builds the state; nothing is checked or subscribed to before watchConnectivity(). Without a
// given URL the one from the settings is used.
ConnectivityWatch::ConnectivityWatch(ConnectivityMonitor& monitor, std::optional<QUrl> serviceBaseUrl,
                                     Observable<bool>& offline, ProbeSettings probe)
    : d(std::make_shared<State>(monitor, serviceBaseUrl.value_or(QUrl(appSettings().serviceBaseUrl)), offline, probe))
{
}

ConnectivityWatch::~ConnectivityWatch()
{
    QObject::disconnect(d->subscription);
    // The destructor doesn't wait for a running probe. The changed number makes its result stale,
    // so `offline` isn't written after this point.
    ++d->generation;  // a probe still running writes nothing
}

void ConnectivityWatch::watchConnectivity()
{
    // Calling this again replaces the subscription, so a change isn't handled twice. On the first
    // call there is nothing to disconnect.
    QObject::disconnect(d->subscription);
    // A QCoro task starts at once and runs on when its Task object is dropped, so the first check
    // goes on in the background.
    [[maybe_unused]] auto first = reconcileWith(d, d->monitor->current());
    // A shared_ptr in the slot would keep State alive for as long as the connection exists.
    std::weak_ptr<State> weak = d;
    d->subscription = QObject::connect(d->monitor, &ConnectivityMonitor::changed, d->monitor,
                                       [weak](const ConnectivityResults& results) {
                                           auto state = weak.lock();
                                           if (!state)
                                               return;
                                           logLine(kLog, connectivityText(results));
                                           [[maybe_unused]] auto running = reconcileWith(state, results);
                                       });
}

QCoro::Task<void> ConnectivityWatch::reconcile(ConnectivityResults results)
{
    co_await reconcileWith(d, results);
}

// Re-checks without waiting for a report from the platform, for instance when the link stayed up
// but the service was away. Does nothing while online.
QCoro::Task<void> ConnectivityWatch::reconcileIfOffline()
{
    if (d->offline->value())
        co_await reconcileWith(d, d->monitor->current());
}

// Gives the bare answer: `offline` and the generation stay as they are, so a reconcile in progress
// isn't disturbed.
QCoro::Task<bool> ConnectivityWatch::probe()
{
    co_return co_await probeWith(d);
}

} // namespace corvane
