// The mail store's listings against raw HTTP, side by side in one run:
//  1. cold listing of a receiving folder holding N new envelopes (default 500) against raw
//     authenticated GETs of the same files at concurrency 8 through the same HTTP client
//     (goal: ratio at most 1.15), in alternating rounds;
//  2. warm listing of a folder of M cached messages (default 5000): its requests (goal: at
//     most 3) and its time against those requests sent alone (goal: at most 2x);
//  3. peak memory of the process while listing the M messages with 4 KB bodies cold, up to
//     the stored cache (goal: at most 4x the bodies' total size above the idle process).
//
// Run against a local Community Solid Server, in a Release build:
//   node tests/fixtures/solid/start.mjs --json /tmp/solid-bench.json [--data-dir DIR]
//   build/store-release/bench/store_bench /tmp/solid-bench.json [N=500] [M=5000] [ROUNDS=3]
//   node tests/fixtures/solid/stop.mjs --json /tmp/solid-bench.json
// The first user's Pod is used, unlocked with the test suites' made-up security key. The
// bench's folders ("account-bench{N}", "bench-messages-{M}") stay, so later runs on the
// same server (or data directory) skip the slow set-up.

#include "figure.h"
#include "base/preference_store.h"
#include "pod/auth/memory_secret_store.h"
#include "pod/auth/solid_session.h"
#include "pod/client/pod_client.h"
#include "store/cache/mail_cache.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/pod_client_key_access.h"
#include "store/mail_folders.h"
#include "store/map_concurrently.h"
#include "store/pod_mail_files.h"
#include "store/pod_mail_store.h"
#include "server_bench_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

using namespace corvane;

namespace {

class CountingHttp final : public pod::AuthenticatedHttp {
public:
    /// When a request was sent and answered, in ms of `clock`.
    struct Timed {
        QByteArray method;
        QUrl url;
        qint64 sent = 0;
        qint64 answered = 0;
    };

    explicit CountingHttp(pod::AuthenticatedHttp& inner) : m_inner(inner) { clock.start(); }
    std::optional<QString> webId() const override { return m_inner.webId(); }
    QCoro::Task<pod::HttpResponse> send(QByteArray method, QUrl url, pod::HttpHeaders headers, QByteArray body) override
    {
        ++count;
        sent.append({method, url});
        const qsizetype at = timeline.size();
        timeline.append({method, url, clock.elapsed(), -1});
        pod::HttpResponse answer =
            co_await m_inner.send(std::move(method), std::move(url), std::move(headers), std::move(body));
        timeline[at].answered = clock.elapsed();
        co_return answer;
    }
    QCoro::Task<pod::HttpResponse> sendPublic(QByteArray method, QUrl url, pod::HttpHeaders headers,
                                              bool followRedirects) override
    {
        ++count;
        sent.append({method, url});
        co_return co_await m_inner.sendPublic(std::move(method), std::move(url), std::move(headers), followRedirects);
    }
    int count = 0;
    QList<QPair<QByteArray, QUrl>> sent;
    QElapsedTimer clock;
    QList<Timed> timeline;

private:
    pod::AuthenticatedHttp& m_inner;
};

qint64 peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

Message benchMessage(int i, int bodyBytes)
{
    Message m;
    m.id = QString::number(1'700'000'000'000'000LL + i);
    m.from = QStringLiteral("bob@example.test");
    m.to = {QStringLiteral("alice@example.test")};
    m.subject = QStringLiteral("Bench %1").arg(i);
    m.body = QString(bodyBytes, QLatin1Char('b'));
    m.date = DateTime::fromMicrosSinceEpoch(1'700'000'000'000'000LL + qint64(i) * 1'000'000, true);
    return m;
}

QString ratio(qint64 a, qint64 b)
{
    return QString::number(double(a) / double(qMax<qint64>(b, 1)), 'f', 2);
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Fills `folder` up to `count` files (8 writes in flight). The folders are kept between
// runs (named after their size), so only the first run on a server pays for this.
QCoro::Task<void> fill(pod::PodClient& client, PodMailFiles& files, QString folder, int count,
                       std::function<QString(int)> text, bool encrypted)
{
    const QStringList present = co_await files._messageFileNames(folder);
    QList<int> missing;
    for (int i = 0; i < count; ++i) {
        if (!present.contains(benchMessage(i, 0).id + QStringLiteral(".ttl")))
            missing.append(i);
    }
    if (missing.isEmpty())
        co_return;
    QTextStream err(stderr);
    err << "setup: writing " << missing.size() << " files into " << folder << "...\n" << Qt::flush;
    int written = 0;
    std::function<QCoro::Task<bool>(int)> write = [&](int i) -> QCoro::Task<bool> {
        pod::WriteOptions options;
        options.encrypted = encrypted;
        options.overwrite = true;
        options.createAcl = false;  // the folder's document covers them
        co_await client.writeResource(folder + QLatin1Char('/') + benchMessage(i, 0).id + QStringLiteral(".ttl"), text(i),
                                      options);
        if (++written % 500 == 0)
            err << "setup: " << written << "/" << missing.size() << '\n' << Qt::flush;
        co_return true;
    };
    co_await _mapConcurrently(missing, write);
}

QCoro::Task<int> run(QString jsonPath, int envelopes, int messages, int rounds)
{
    QTextStream out(stdout);
    QFile file(jsonPath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + jsonPath.toStdString());
    const auto json = nlohmann::json::parse(file.readAll().toStdString());
    const auto& user = json.at("users").at(0);
    pod::MemorySecretStore secrets;
    pod::SolidSession session(secrets);
    co_await session.signInWithClientCredentials(QUrl(QString::fromStdString(json.at("baseUrl").get<std::string>())),
                                                 QString::fromStdString(user.at("clientId").get<std::string>()),
                                                 QString::fromStdString(user.at("clientSecret").get<std::string>()));
    CountingHttp http(session);
    pod::PodClient client(http, secrets);
    co_await client.podRootOf();
    co_await client.keys().initialisePodKeys(QStringLiteral("made-up test security key"));
    const auto access = store::makePodClientKeyAccess(client);
    const auto preferences = makeMemoryPreferenceStore();
    store::MailCrypto crypto(access);
    store::MailCache cache(preferences.get(), access);
    PodMailFiles files(client);
    PodMailStore mail(files, crypto, cache);

    const QString accountId = QStringLiteral("bench%1").arg(envelopes);
    const QString inbox = accountFolder(accountId);
    const QString plain = QStringLiteral("bench-messages-%1").arg(messages);
    co_await files.ensureAccountFolder(accountId);
    if (co_await client.status(co_await client.containerUrl(pod::dataDirectoryPath() + QLatin1Char('/') + plain))
        == pod::ResourceStatus::NotFound)
        co_await client.createContainer(QString(), plain);
    const store::RsaPublicKey ownKey = co_await crypto.ownPublicKey();
    co_await fill(client, files, inbox, envelopes,
                  [&](int i) { return store::encryptForRecipient(benchMessage(i, 400), ownKey).toTurtle(); }, false);
    co_await fill(client, files, plain, messages,
                  [](int i) { return QString::fromUtf8(benchMessage(i, 4096).toJsonText()); }, true);
    co_await mail.markMessagesRead(inbox, {});  // a state file, so listings do not create one

    // 1. Cold inbox listing against raw GETs of the same files at concurrency 8, in
    //    alternating rounds (the server's own caches and the machine's load move).
    const QStringList names = co_await files._messageFileNames(inbox);
    const QUrl inboxUrl = co_await client.containerUrl(pod::dataDirectoryPath() + QLatin1Char('/') + inbox);
    std::function<QCoro::Task<int>(QString)> rawGet = [&](QString name) -> QCoro::Task<int> {
        const pod::HttpResponse answer = co_await http.send("GET", QUrl(inboxUrl.toString() + name), {}, {});
        co_return answer.status;
    };
    co_await _mapConcurrently(names, rawGet);  // warm-up of both sides' connections
    QList<qint64> raws;
    QList<qint64> colds;
    qsizetype listedCount = 0;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        timer.start();
        co_await _mapConcurrently(names, rawGet);
        raws.append(timer.restart());
        cache.clearAll();
        http.count = 0;
        http.timeline.clear();
        timer.restart();
        const qint64 started = http.clock.elapsed();
        listedCount = (co_await mail.syncInboxMessages(inbox)).size();
        colds.append(timer.elapsed());
        out << "  round " << round + 1 << ": raw GETs " << raws.last() << " ms, cold listing " << colds.last() << " ms ("
            << http.count << " requests), ratio " << ratio(colds.last(), raws.last()) << '\n';
        // Where the listing's time went: each request that is not a file's GET, the span of
        // the files' GETs, and the time after the last answer (decoding, the cache, flags).
        qint64 filesFrom = -1;
        qint64 filesTo = -1;
        qint64 lastAnswer = 0;
        QStringList steps;
        for (const CountingHttp::Timed& request : http.timeline) {
            lastAnswer = std::max(lastAnswer, request.answered - started);
            const bool file = request.method == "GET" && request.url.path().startsWith(inboxUrl.path())
                && request.url.path() != inboxUrl.path() && !request.url.path().endsWith(QStringLiteral("/.state.ttl"));
            if (file) {
                filesFrom = filesFrom < 0 ? request.sent - started : std::min(filesFrom, request.sent - started);
                filesTo = std::max(filesTo, request.answered - started);
            } else {
                steps.append(QStringLiteral("%1 %2 %3-%4").arg(QString::fromLatin1(request.method), request.url.path().section(u'/', -2),
                                                               QString::number(request.sent - started),
                                                               QString::number(request.answered - started)));
            }
        }
        out << "    in ms from the start: " << steps.join(QStringLiteral("; ")) << "; file GETs " << filesFrom << '-'
            << filesTo << "; after the last answer " << colds.last() - lastAnswer << '\n';
        co_await cache.waitForStores();
    }
    out << "cold listing of " << listedCount << " envelopes: median " << median(colds) << " ms; raw GETs of "
        << names.size() << " files: median " << median(raws) << " ms; ratio " << ratio(median(colds), median(raws))
        << " (goal <= 1.15)\n"
        << Qt::flush;
    bench::printFigure("cold inbox listing (" + std::to_string(listedCount) + " envelopes)",
                       bench::number(double(median(colds)), "ms", 0), bench::number(double(median(raws)), "ms", 0) + " raw GETs",
                       double(median(colds)) / double(qMax<qint64>(median(raws), 1)), bench::Goal::atMost, 1.15);

    // 3. Peak memory of a cold listing of M messages with 4 KB bodies, until its cache is stored.
    cache.clearAll();
    const qint64 before = peakKilobytes();
    resetPeak();
    const qint64 idle = peakKilobytes();
    timer.restart();
    const QList<Message> plainListed = co_await mail.syncMessages(plain);
    const qint64 coldPlain = timer.elapsed();
    const qint64 listedPeak = peakKilobytes();
    co_await cache.waitForStores();
    const qint64 peak = peakKilobytes();
    const double bodiesKb = double(plainListed.size()) * 4096 / 1024;
    const auto above = [&](qint64 kb) {
        return QString::number(double(kb - idle) / 1024, 'f', 1) + QStringLiteral(" MB above idle = ")
            + QString::number(double(kb - idle) / bodiesKb, 'f', 2) + QStringLiteral("x the bodies");
    };
    out << "cold listing of " << plainListed.size() << " messages (" << QString::number(bodiesKb / 1024, 'f', 1)
        << " MB of bodies): " << coldPlain << " ms; idle " << idle << " kB (process peak before: " << before
        << " kB); peak until the listing returned: " << above(listedPeak)
        << "; peak until its cache was stored: " << above(peak) << " (goal <= 4)\n"
        << Qt::flush;
    bench::printFigure("memory of a cold listing (" + std::to_string(plainListed.size()) + " x 4 KB)",
                       bench::number(double(peak - idle) / 1024, "MB above idle"), bench::number(bodiesKb / 1024, "MB of bodies"),
                       double(peak - idle) / bodiesKb, bench::Goal::atMost, 4.0);

    // 2. Warm listing of the same folder: its requests, then the same requests alone.
    QList<qint64> warms;
    QList<qint64> alones;
    QList<QPair<QByteArray, QUrl>> requests;
    qsizetype warmCount = 0;
    for (int round = 0; round < rounds; ++round) {
        http.sent.clear();
        timer.restart();
        warmCount = (co_await mail.syncMessages(plain)).size();
        warms.append(timer.restart());
        requests = http.sent;
        for (const auto& [method, url] : requests)
            co_await http.send(method, url, {}, {});
        alones.append(timer.elapsed());
    }
    QStringList shown;
    for (const auto& [method, url] : requests)
        shown.append(QString::fromLatin1(method) + u' ' + url.path().section(u'/', -2));
    out << "warm listing of " << warmCount << " messages: median " << median(warms) << " ms with " << requests.size()
        << " requests (" << shown.join(QStringLiteral(", ")) << "; goal <= 3); those requests alone: median "
        << median(alones) << " ms; ratio " << ratio(median(warms), median(alones)) << " (goal <= 2)\n";
    out.flush();
    bench::printFigure("warm listing (" + std::to_string(warmCount) + " messages, " + std::to_string(requests.size()) + " requests)",
                       bench::number(double(median(warms)), "ms", 0), bench::number(double(median(alones)), "ms", 0) + " requests alone",
                       double(median(warms)) / double(qMax<qint64>(median(alones), 1)), bench::Goal::atMost, 2.0);
    co_return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    return runServerBenchmark(argc, argv, "store_bench SOLID_SERVER_JSON [N=500] [M=5000] [ROUNDS=3]",
                              [](QStringList args) {
                                  return run(args.first(), args.size() > 1 ? args[1].toInt() : 500,
                                             args.size() > 2 ? args[2].toInt() : 5000,
                                             args.size() > 3 ? args[3].toInt() : 3);
                              });
}
