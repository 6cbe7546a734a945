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

    // One at a time: each write, then its requests raw, file by file, so that both meet
    // the same server state and the same load on the machine.
    QElapsedTimer timer;
    qint64 encWrite = 0, rawWrite = 0, encRead = 0, rawRead = 0;
    int differing = 0;
    QString writeRequests;
    const auto encPath = [&](int i) { return folder + QStringLiteral("/enc-%1.ttl").arg(i); };
    const auto rawUrl = [&](int i) { return folderUrl.resolved(QUrl(QStringLiteral("raw-%1.ttl").arg(i))); };
    corvane::bench::Recording all;
    for (int i = 0; i < files; ++i) {
        http.startRecording();
        timer.start();
        co_await client.writeResource(encPath(i), messageText(i));
        encWrite += timer.nsecsElapsed();
        corvane::bench::Recording recording = http.stopRecording();
        co_await prepareTwins(recording);
        for (const auto& request : recording.requests)
            all.requests.push_back(request);
        timer.start();
        differing += co_await corvane::bench::replay(http, std::move(recording), target);
        rawWrite += timer.nsecsElapsed();
    }
    writeRequests = all.describe();
    for (int i = 0; i < files; ++i) {
        timer.start();
        const HttpResponse get = co_await http.send("GET", rawUrl(i), {}, {});
        rawRead += timer.nsecsElapsed();
        if (get.status != 200)
            throw std::runtime_error("raw GET failed: HTTP " + std::to_string(get.status));
        timer.start();
        const QString text = co_await client.readResource(encPath(i));
        encRead += timer.nsecsElapsed();
        if (text != messageText(i))
            throw std::runtime_error("encrypted read returned other text");
    }

    // Eight files in flight at a time, as the store moves and saves many messages: the
    // window's writes, then their requests raw, window by window.
    constexpr int kWindow = 8;
    qint64 encWrite8 = 0, rawWrite8 = 0, encRead8 = 0, rawRead8 = 0;
    corvane::bench::Recording all8;
    const auto enc8Path = [&](int i) { return folder + QStringLiteral("/enc8-%1.ttl").arg(i); };
    const auto raw8Url = [&](int i) { return folderUrl.resolved(QUrl(QStringLiteral("raw8-%1.ttl").arg(i))); };
    for (int first = 0; first < files; first += kWindow) {
        const int last = qMin(first + kWindow, files);
        http.startRecording();
        timer.start();
        std::vector<QCoro::Task<void>> writes;
        for (int i = first; i < last; ++i)
            writes.push_back(client.writeResource(enc8Path(i), messageText(i)));
        for (auto& write : writes)
            co_await std::move(write);
        encWrite8 += timer.nsecsElapsed();
        corvane::bench::Recording recording = http.stopRecording();
        co_await prepareTwins(recording);
        for (const auto& request : recording.requests)
            all8.requests.push_back(request);
        timer.start();
        differing += co_await corvane::bench::replay(http, std::move(recording), target);
        rawWrite8 += timer.nsecsElapsed();
    }
    for (int first = 0; first < files; first += kWindow) {
        const int last = qMin(first + kWindow, files);
        timer.start();
        std::vector<QCoro::Task<HttpResponse>> gets;
        for (int i = first; i < last; ++i)
            gets.push_back(http.send("GET", raw8Url(i), {}, {}));
        for (auto& get : gets) {
            if ((co_await std::move(get)).status != 200)
                throw std::runtime_error("raw GET failed");
        }
        rawRead8 += timer.nsecsElapsed();
        timer.start();
        std::vector<QCoro::Task<QString>> reads;
        for (int i = first; i < last; ++i)
            reads.push_back(client.readResource(enc8Path(i)));
        for (int i = first; i < last; ++i) {
            if (co_await std::move(reads[i - first]) != messageText(i))
                throw std::runtime_error("encrypted read returned other text");
        }
        encRead8 += timer.nsecsElapsed();
    }

    for (qint64* nanos : {&encWrite, &rawWrite, &encRead, &rawRead, &encWrite8, &rawWrite8, &encRead8, &rawRead8})
        *nanos /= 1000000;
    out << "files: " << files << "\n\none at a time:\n";
    out << "encrypted write:     " << millis(encWrite, files) << "   [" << writeRequests << "]\n";
    out << "same requests raw:   " << millis(rawWrite, files) << "   ratio " << ratio(encWrite, rawWrite)
        << " (goal: at most 1.15)\n";
    out << "encrypted read:      " << millis(encRead, files) << "   [GET " << files << "]\n";
    out << "raw GET of the same: " << millis(rawRead, files) << "   ratio " << ratio(encRead, rawRead) << '\n';
    out << '\n' << kWindow << " files in flight at a time:\n";
    out << "encrypted write:     " << millis(encWrite8, files) << "   [" << all8.describe() << "]\n";
    out << "same requests raw:   " << millis(rawWrite8, files) << "   ratio " << ratio(encWrite8, rawWrite8)
        << " (goal: at most 1.15)\n";
    out << "encrypted read:      " << millis(encRead8, files) << '\n';
    out << "raw GET of the same: " << millis(rawRead8, files) << "   ratio " << ratio(encRead8, rawRead8) << "\n\n";
    out << "replayed answers that differ in kind from the client's: " << differing << " (expected: 0)\n";
    out << "argon2id runs:   " << KeyManager::argon2RunCount() << "   (goal: 1)\n";
    out.flush();
    const auto row = [files](const std::string& figure, qint64 ours, qint64 floor, const char* yardstick) {
        corvane::bench::printFigure(figure + " (" + std::to_string(files) + " files)",
                                    corvane::bench::number(double(ours), "ms", 0),
                                    corvane::bench::number(double(floor), "ms", 0) + " " + yardstick,
                                    double(ours) / double(qMax<qint64>(floor, 1)), corvane::bench::Goal::atMost, 1.15);
    };
    row("encrypted writes, one at a time", encWrite, rawWrite, "the same requests raw");
    row("encrypted writes, 8 in flight", encWrite8, rawWrite8, "the same requests raw");
    row("encrypted reads, one at a time", encRead, rawRead, "raw GETs");
    row("encrypted reads, 8 in flight", encRead8, rawRead8, "raw GETs");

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
