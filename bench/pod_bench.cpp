// Encrypted Pod files against the same requests sent raw: writes N small files with the Pod
// client's encryption (the store's message write: create-only, owner-only access control),
// one at a time, and after each write sends the very requests it made (the file, its
// access-control document, the shared index and what that needs) again raw through the same
// signed-in HTTP client, to twin files in the same folder; the same with eight files in
// flight, window by window. That replay is the floor the client cannot beat (goal: at most
// 1.15 times it). Reads: each file read back against a raw GET of its twin (the same bytes).
// Prints the requests each way sends and the Argon2id runs of the process (goal: 1).
//
// Run against a local Community Solid Server (a Release build for numbers that mean
// anything):
//   node tests/fixtures/solid/start.mjs --json /tmp/solid.json
//   build/release/bench/pod_bench /tmp/solid.json [FILES=200]
//   node tests/fixtures/solid/stop.mjs --json /tmp/solid.json
// The JSON file is the one the `solid_server` test fixture writes (CORVANE_TEST_SOLID);
// the first user's Pod is used, unlocked with the test suites' made-up security key.

#include "pod/auth/memory_secret_store.h"
#include "pod/auth/solid_session.h"
#include "pod/client/pod_client.h"
#include "pod/keys/key_manager.h"
#include "figure.h"
#include "recorded_http.h"
#include "server_bench_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <exception>
#include <vector>

using namespace corvane::pod;

namespace {

struct BenchUser {
    QUrl server;
    QString clientId;
    QString clientSecret;
};

BenchUser firstUser(const QString& jsonPath)
{
    QFile file(jsonPath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + jsonPath.toStdString());
    const auto json = nlohmann::json::parse(file.readAll().toStdString());
    const auto& user = json.at("users").at(0);
    return {QUrl(QString::fromStdString(json.at("baseUrl").get<std::string>())),
            QString::fromStdString(user.at("clientId").get<std::string>()),
            QString::fromStdString(user.at("clientSecret").get<std::string>())};
}

QString messageText(int i)
{
    return QStringLiteral(
               R"({"id":"%1","from":"alice@example.test","to":["bob@example.test"],"cc":[],"subject":"Bench %1",)"
               R"("body":"A small message body, about as long as a short reply. Grüße ✓","date":"2026-01-02T03:04:05.000000Z",)"
               R"("contentType":"text/plain","attachments":[]})")
        .arg(1700000000000000 + i);
}

QString millis(qint64 ms, int files)
{
    return QStringLiteral("%1 ms (%2 ms/file)").arg(ms).arg(double(ms) / files, 0, 'f', 2);
}

QString ratio(qint64 ours, qint64 floor)
{
    return QString::number(double(ours) / double(qMax<qint64>(floor, 1)), 'f', 2);
}

QCoro::Task<int> run(QString jsonPath, int files)
{
    QTextStream out(stdout);
    const BenchUser user = firstUser(jsonPath);
    MemorySecretStore secrets;
    SolidSession session(secrets);
    co_await session.signInWithClientCredentials(user.server, user.clientId, user.clientSecret);
    corvane::bench::RecordingHttp http(session);
    PodClient client(http, secrets);
    co_await client.podRootOf();
    co_await client.keys().initialisePodKeys(QStringLiteral("made-up test security key"));
    const QString folder = QStringLiteral("bench-") + QString::number(QRandomGenerator::global()->generate64(), 36);
    co_await client.createContainer(QString(), folder);
    const QUrl folderUrl = co_await client.containerUrl(PodClient::dataDirectoryPath() + QLatin1Char('/') + folder);
    const QString folderText = folderUrl.toString();

    // The replay's targets: the files written ("enc-", "enc8-") have twins of names as long
    // ("raw-", "raw8-"), in URLs, bodies and headers alike; a resource outside the folder
    // that the client writes (the shared index) has a twin in the folder, filled with its
    // content first; what the client only reads (the master key file) is read as it is.
    QHash<QUrl, QUrl> twins;
    const auto twinText = [](QByteArray bytes) {
        return bytes.replace("/enc-", "/raw-").replace("/enc8-", "/raw8-");
    };
    const corvane::bench::ReplayTarget target{
        [&](const QUrl& url) {
            if (url.toString().startsWith(folderText))
                return QUrl::fromEncoded(twinText(url.toEncoded()));
            return twins.value(url, url);
        },
        [&](const QByteArray& bytes) { return twinText(bytes); }};
    const auto prepareTwins = [&](const corvane::bench::Recording& recording) -> QCoro::Task<void> {
        for (const auto& request : recording.requests) {
            if (request.method != "PUT" || request.url.toString().startsWith(folderText) || twins.contains(request.url))
                continue;
            const QUrl twin = folderUrl.resolved(QUrl(QStringLiteral("twin-") + request.url.fileName()));
            const HttpResponse now = co_await http.send("GET", request.url, {}, {});
            const HttpResponse put = co_await http.send("PUT", twin, {{"Content-Type", now.header("content-type")}}, now.body);
            if (!now.isSuccess() || !put.isSuccess())
                throw std::runtime_error("cannot copy " + request.url.toString().toStdString() + " for the replay");
            twins.insert(request.url, twin);
        }
    };

    // Files are written `window` at a time (one at a time, and eight in flight as the store
    // moves and saves many messages); after each window's writes its requests go again
    // raw, so that both meet the same server state and the same load on the machine.
    // Then each window is read back, raw GETs of the twins first.
    struct Measured {
        qint64 write = 0, writeFloor = 0, read = 0, readFloor = 0;  // ms
        QString requests;
    };
    QElapsedTimer timer;
    int differing = 0;
    const auto measure = [&](int window, QString name) -> QCoro::Task<Measured> {
        Measured measured;
        const auto path = [&](int i) { return folder + QStringLiteral("/enc%1-%2.ttl").arg(name).arg(i); };
        const auto twinUrl = [&](int i) { return folderUrl.resolved(QUrl(QStringLiteral("raw%1-%2.ttl").arg(name).arg(i))); };
        corvane::bench::Recording all;
        for (int first = 0; first < files; first += window) {
            const int last = qMin(first + window, files);
            http.startRecording();
            timer.start();
            std::vector<QCoro::Task<void>> writes;
            for (int i = first; i < last; ++i)
                writes.push_back(client.writeResource(path(i), messageText(i)));
            for (auto& write : writes)
                co_await std::move(write);
            measured.write += timer.nsecsElapsed();
            corvane::bench::Recording recording = http.stopRecording();
            co_await prepareTwins(recording);
            all.requests.insert(all.requests.end(), recording.requests.begin(), recording.requests.end());
            timer.start();
            differing += co_await corvane::bench::replay(http, std::move(recording), target);
            measured.writeFloor += timer.nsecsElapsed();
        }
        measured.requests = all.describe();
        for (int first = 0; first < files; first += window) {
            const int last = qMin(first + window, files);
            timer.start();
            std::vector<QCoro::Task<HttpResponse>> gets;
            for (int i = first; i < last; ++i)
                gets.push_back(http.send("GET", twinUrl(i), {}, {}));
            for (auto& get : gets) {
                if ((co_await std::move(get)).status != 200)
                    throw std::runtime_error("raw GET failed");
            }
            measured.readFloor += timer.nsecsElapsed();
            timer.start();
            std::vector<QCoro::Task<QString>> reads;
            for (int i = first; i < last; ++i)
                reads.push_back(client.readResource(path(i)));
            for (int i = first; i < last; ++i) {
                if (co_await std::move(reads[std::size_t(i - first)]) != messageText(i))
                    throw std::runtime_error("encrypted read returned other text");
            }
            measured.read += timer.nsecsElapsed();
        }
        for (qint64* nanos : {&measured.write, &measured.writeFloor, &measured.read, &measured.readFloor})
            *nanos /= 1000000;
        co_return measured;
    };
    constexpr int kWindow = 8;
    const Measured single = co_await measure(1, QString());
    const Measured eight = co_await measure(kWindow, QStringLiteral("8"));

    const auto report = [&](const Measured& measured) {
        out << "encrypted write:     " << millis(measured.write, files) << "   [" << measured.requests << "]\n";
        out << "same requests raw:   " << millis(measured.writeFloor, files) << "   ratio "
            << ratio(measured.write, measured.writeFloor) << " (goal: at most 1.15)\n";
        out << "encrypted read:      " << millis(measured.read, files) << '\n';
        out << "raw GET of the same: " << millis(measured.readFloor, files) << "   ratio "
            << ratio(measured.read, measured.readFloor) << "\n\n";
    };
    out << "files: " << files << "\n\none at a time:\n";
    report(single);
    out << kWindow << " files in flight at a time:\n";
    report(eight);
    out << "replayed answers that differ in kind from the client's: " << differing << " (expected: 0)\n";
    out << "argon2id runs:   " << KeyManager::argon2RunCount() << "   (goal: 1)\n";
    out.flush();
    const auto row = [files](const std::string& figure, qint64 ours, qint64 floor, const char* yardstick) {
        corvane::bench::printFigure(figure + " (" + std::to_string(files) + " files)",
                                    corvane::bench::number(double(ours), "ms", 0),
                                    corvane::bench::number(double(floor), "ms", 0) + " " + yardstick,
                                    double(ours) / double(qMax<qint64>(floor, 1)), corvane::bench::Goal::atMost, 1.15);
    };
    row("encrypted writes, one at a time", single.write, single.writeFloor, "the same requests raw");
    row("encrypted writes, 8 in flight", eight.write, eight.writeFloor, "the same requests raw");
    row("encrypted reads, one at a time", single.read, single.readFloor, "raw GETs");
    row("encrypted reads, 8 in flight", eight.read, eight.readFloor, "raw GETs");

    co_await client.deleteContainer(QString(), folder);
    co_return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    return runServerBenchmark(argc, argv, "pod_bench SOLID_SERVER_JSON [FILES=200]", [](QStringList args) {
        return run(args.first(), args.size() > 1 ? args[1].toInt() : 200);
    });
}
