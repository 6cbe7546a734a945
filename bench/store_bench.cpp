// The mail store's listings against raw HTTP, side by side in one run:
//  1. cold listing of a receiving folder holding N new envelopes (default 500) against raw
//     authenticated GETs of the same files at concurrency 8 through the same HTTP client
//     (goal: ratio at most 1.15);
//  2. warm listing of a folder of M cached messages (default 5000): its requests (goal: at
//     most 3) and its time against those requests sent alone (goal: at most 2x);
//  3. peak memory of the process while listing the M messages with 4 KB bodies cold
//     (goal: at most 4x the bodies' total size above the idle process).
//
// Run against a local Community Solid Server, in a Release build:
//   node tests/fixtures/solid/start.mjs --json /tmp/solid.json
//   build/release/bench/store_bench /tmp/solid.json [N=500] [M=5000]
//   node tests/fixtures/solid/stop.mjs --json /tmp/solid.json
// The first user's Pod is used, unlocked with the test suites' made-up security key; the
// bench's folders are deleted at the end.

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

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTimer>

#include <nlohmann/json.hpp>

using namespace corvane;

namespace {

class CountingHttp final : public pod::AuthenticatedHttp {
public:
    explicit CountingHttp(pod::AuthenticatedHttp& inner) : m_inner(inner) {}
    std::optional<QString> webId() const override { return m_inner.webId(); }
    QCoro::Task<pod::HttpResponse> send(QByteArray method, QUrl url, pod::HttpHeaders headers, QByteArray body) override
    {
        ++count;
        sent.append({method, url});
        co_return co_await m_inner.send(std::move(method), std::move(url), std::move(headers), std::move(body));
    }
    int count = 0;
    QList<QPair<QByteArray, QUrl>> sent;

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
    m.date = DateTime::currentUtc();
    return m;
}

QCoro::Task<int> run(QString jsonPath, int envelopes, int messages)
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

    const QString tag = QString::number(QRandomGenerator::global()->generate64() % 1'000'000'000, 36);
    const QString inbox = accountFolder(QStringLiteral("bench") + tag);
    const QString plain = QStringLiteral("bench-") + tag;
    co_await files.ensureAccountFolder(QStringLiteral("bench") + tag);
    co_await client.createContainer(QString(), plain);

    // Setup (not timed): N envelopes, M Pod-encrypted messages of 4 KB.
    for (int i = 0; i < envelopes; ++i)
        co_await mail._writeInboxEnvelope(inbox, benchMessage(i, 400));
    for (int i = 0; i < messages; ++i)
        co_await mail.saveMessage(plain, benchMessage(i, 4096));
    co_await mail.markMessagesRead(inbox, {});

    // 1. Cold inbox listing against raw GETs at concurrency 8.
    const QStringList names = co_await files._messageFileNames(inbox);
    const QUrl inboxUrl = co_await client.containerUrl(pod::dataDirectoryPath() + QLatin1Char('/') + inbox);
    QElapsedTimer timer;
    timer.start();
    std::function<QCoro::Task<int>(QString)> rawGet = [&](QString name) -> QCoro::Task<int> {
        const pod::HttpResponse answer = co_await http.send("GET", QUrl(inboxUrl.toString() + name), {}, {});
        co_return answer.status;
    };
    co_await _mapConcurrently(names, rawGet);
    const qint64 raw = timer.restart();
    const QList<Message> listed = co_await mail.syncInboxMessages(inbox);
    const qint64 cold = timer.elapsed();
    out << "cold inbox listing of " << listed.size() << " envelopes: " << cold << " ms; raw GETs: " << raw
        << " ms; ratio " << QString::number(double(cold) / double(qMax<qint64>(raw, 1)), 'f', 2) << " (goal <= 1.15)\n";

    // 3. Peak memory of a cold listing of M messages with 4 KB bodies.
    const qint64 idle = peakKilobytes();
    resetPeak();
    const qint64 idleNow = peakKilobytes();
    timer.restart();
    const QList<Message> plainListed = co_await mail.syncMessages(plain);
    const qint64 coldPlain = timer.elapsed();
    const qint64 peak = peakKilobytes();
    const double bodiesKb = double(messages) * 4096 / 1024;
    out << "cold listing of " << plainListed.size() << " messages: " << coldPlain << " ms; peak " << peak << " kB, idle "
        << idleNow << " kB (process peak before: " << idle << " kB); above idle "
        << QString::number(double(peak - idleNow) / bodiesKb, 'f', 2) << "x the bodies (goal <= 4)\n";

    // 2. Warm listing of the same folder: its requests, then the same requests alone.
    http.sent.clear();
    http.count = 0;
    timer.restart();
    const QList<Message> warm = co_await mail.syncMessages(plain);
    const qint64 warmMs = timer.restart();
    const auto requests = http.sent;
    for (const auto& [method, url] : requests)
        co_await http.send(method, url, {}, {});
    const qint64 alone = timer.elapsed();
    out << "warm listing of " << warm.size() << " messages: " << warmMs << " ms with " << requests.size()
        << " requests (goal <= 3); those requests alone: " << alone << " ms; ratio "
        << QString::number(double(warmMs) / double(qMax<qint64>(alone, 1)), 'f', 2) << " (goal <= 2)\n";
    out.flush();

    co_await client.deleteContainer(QString(), inbox);
    co_await client.deleteContainer(QString(), plain);
    co_return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        QTextStream(stderr) << "usage: store_bench SOLID_SERVER_JSON [N=500] [M=5000]\n";
        return 2;
    }
    const int envelopes = args.size() > 1 ? args[1].toInt() : 500;
    const int messages = args.size() > 2 ? args[2].toInt() : 5000;
    QTimer::singleShot(0, [&] {
        [](QString json, int n, int m) -> QCoro::Task<void> {
            int code = 1;
            try {
                code = co_await run(json, n, m);
            } catch (const std::exception& error) {
                QTextStream(stderr) << "store_bench: " << error.what() << '\n';
            }
            QCoreApplication::exit(code);
        }(args.first(), envelopes, messages);
    });
    return QCoreApplication::exec();
}
