// Encrypted Pod files against raw HTTP: writes N small files with the Pod client's
// encryption (the store's message write: create-only, owner-only access control) and reads
// them back, alternating file by file with raw PUTs and GETs of the same bytes through the
// same signed-in HTTP client, in the same run against the same server; then the same with
// eight files in flight at a time. Prints both, their ratio (goal: at most 1.25), the
// requests each way sends, and the Argon2id runs of the process (goal: 1).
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

// Counts the requests of each method that pass through.
class CountingHttp final : public AuthenticatedHttp {
public:
    explicit CountingHttp(AuthenticatedHttp& inner) : m_inner(inner) {}
    std::optional<QString> webId() const override { return m_inner.webId(); }
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body) override
    {
        counts[method] += 1;
        co_return co_await m_inner.send(std::move(method), std::move(url), std::move(headers), std::move(body));
    }
    QCoro::Task<HttpResponse> sendPublic(QByteArray method, QUrl url, HttpHeaders headers, bool followRedirects) override
    {
        counts[method] += 1;
        co_return co_await m_inner.sendPublic(std::move(method), std::move(url), std::move(headers), followRedirects);
    }
    QMap<QByteArray, int> counts;

private:
    AuthenticatedHttp& m_inner;
};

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

QCoro::Task<int> run(QString jsonPath, int files)
{
    QTextStream out(stdout);
    const BenchUser user = firstUser(jsonPath);
    MemorySecretStore secrets;
    SolidSession session(secrets);
    co_await session.signInWithClientCredentials(user.server, user.clientId, user.clientSecret);
    CountingHttp http(session);
    PodClient client(http, secrets);
    co_await client.podRootOf();
    co_await client.keys().initialisePodKeys(QStringLiteral("made-up test security key"));
    const QString folder = QStringLiteral("bench-") + QString::number(QRandomGenerator::global()->generate64(), 36);
    co_await client.createContainer(QString(), folder);
    const QUrl folderUrl = co_await client.containerUrl(PodClient::dataDirectoryPath() + QLatin1Char('/') + folder);
    http.counts.clear();

    // Raw and encrypted alternate file by file, so that both meet the same server state
    // and the same load on the machine. Raw: the plain bytes, PUT and GET through the same
    // signed-in client. Encrypted: as the store writes messages (create-only, owner-only
    // access control).
    QElapsedTimer timer;
    qint64 rawWrite = 0, rawRead = 0, encWrite = 0, encRead = 0;
    QMap<QByteArray, int> rawWriteCounts, encWriteCounts, rawReadCounts, encReadCounts;
    const auto rawUrl = [&](int i) { return folderUrl.resolved(QUrl(QStringLiteral("raw-%1.ttl").arg(i))); };
    const auto encPath = [&](int i) { return folder + QStringLiteral("/enc-%1.ttl").arg(i); };
    const auto addCounts = [&](QMap<QByteArray, int>& into) {
        for (auto it = http.counts.cbegin(); it != http.counts.cend(); ++it)
            into[it.key()] += it.value();
        http.counts.clear();
    };
    for (int i = 0; i < files; ++i) {
        timer.start();
        const HttpResponse put = co_await http.send("PUT", rawUrl(i), {{"Content-Type", "text/turtle"}}, messageText(i).toUtf8());
        rawWrite += timer.nsecsElapsed();
        addCounts(rawWriteCounts);
        if (!put.isSuccess())
            throw std::runtime_error("raw PUT failed: HTTP " + std::to_string(put.status));
        timer.start();
        co_await client.writeResource(encPath(i), messageText(i));
        encWrite += timer.nsecsElapsed();
        addCounts(encWriteCounts);
    }
    for (int i = 0; i < files; ++i) {
        timer.start();
        const HttpResponse get = co_await http.send("GET", rawUrl(i), {}, {});
        rawRead += timer.nsecsElapsed();
        addCounts(rawReadCounts);
        if (get.body != messageText(i).toUtf8())
            throw std::runtime_error("raw GET returned other bytes");
        timer.start();
        const QString text = co_await client.readResource(encPath(i));
        encRead += timer.nsecsElapsed();
        addCounts(encReadCounts);
        if (text != messageText(i))
            throw std::runtime_error("encrypted read returned other text");
    }
    // The same again with eight files in flight at a time, as the store moves and saves
    // many messages: raw and encrypted alternate window by window.
    constexpr int kWindow = 8;
    qint64 rawWrite8 = 0, rawRead8 = 0, encWrite8 = 0, encRead8 = 0;
    QMap<QByteArray, int> encWrite8Counts;
    const auto raw8Url = [&](int i) { return folderUrl.resolved(QUrl(QStringLiteral("raw8-%1.ttl").arg(i))); };
    const auto enc8Path = [&](int i) { return folder + QStringLiteral("/enc8-%1.ttl").arg(i); };
    for (int first = 0; first < files; first += kWindow) {
        const int last = qMin(first + kWindow, files);
        timer.start();
        std::vector<QCoro::Task<HttpResponse>> puts;
        for (int i = first; i < last; ++i)
            puts.push_back(http.send("PUT", raw8Url(i), {{"Content-Type", "text/turtle"}}, messageText(i).toUtf8()));
        for (auto& put : puts) {
            if (!(co_await std::move(put)).isSuccess())
                throw std::runtime_error("raw PUT failed");
        }
        rawWrite8 += timer.nsecsElapsed();
        http.counts.clear();
        timer.start();
        std::vector<QCoro::Task<void>> writes;
        for (int i = first; i < last; ++i)
            writes.push_back(client.writeResource(enc8Path(i), messageText(i)));
        for (auto& write : writes)
            co_await std::move(write);
        encWrite8 += timer.nsecsElapsed();
        addCounts(encWrite8Counts);
    }
    for (int first = 0; first < files; first += kWindow) {
        const int last = qMin(first + kWindow, files);
        timer.start();
        std::vector<QCoro::Task<HttpResponse>> gets;
        for (int i = first; i < last; ++i)
            gets.push_back(http.send("GET", raw8Url(i), {}, {}));
        for (auto& get : gets)
            co_await std::move(get);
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
    http.counts.clear();

    const auto describe = [](const QMap<QByteArray, int>& counts) {
        QStringList parts;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            parts << QStringLiteral("%1 %2").arg(QString::fromLatin1(it.key())).arg(it.value());
        return parts.join(QStringLiteral(", "));
    };
    const QString rawWriteRequests = describe(rawWriteCounts), rawReadRequests = describe(rawReadCounts);
    const QString encWriteRequests = describe(encWriteCounts), encReadRequests = describe(encReadCounts);
    rawWrite /= 1000000;
    rawRead /= 1000000;
    encWrite /= 1000000;
    encRead /= 1000000;

    out << "files: " << files << '\n';
    out << "raw write:       " << millis(rawWrite, files) << "   [" << rawWriteRequests << "]\n";
    out << "raw read:        " << millis(rawRead, files) << "   [" << rawReadRequests << "]\n";
    out << "encrypted write: " << millis(encWrite, files) << "   [" << encWriteRequests << "]\n";
    out << "encrypted read:  " << millis(encRead, files) << "   [" << encReadRequests << "]\n";
    out << "ratio write:     " << QString::number(double(encWrite) / double(qMax<qint64>(rawWrite, 1)), 'f', 2) << '\n';
    out << "ratio read:      " << QString::number(double(encRead) / double(qMax<qint64>(rawRead, 1)), 'f', 2) << '\n';
    out << "ratio total:     "
        << QString::number(double(encWrite + encRead) / double(qMax<qint64>(rawWrite + rawRead, 1)), 'f', 2)
        << "   (goal: at most 1.25)\n";
    rawWrite8 /= 1000000;
    rawRead8 /= 1000000;
    encWrite8 /= 1000000;
    encRead8 /= 1000000;
    out << "\n" << kWindow << " files in flight at a time:\n";
    out << "raw write:       " << millis(rawWrite8, files) << '\n';
    out << "raw read:        " << millis(rawRead8, files) << '\n';
    out << "encrypted write: " << millis(encWrite8, files) << "   [" << describe(encWrite8Counts) << "]\n";
    out << "encrypted read:  " << millis(encRead8, files) << '\n';
    out << "ratio write:     " << QString::number(double(encWrite8) / double(qMax<qint64>(rawWrite8, 1)), 'f', 2) << '\n';
    out << "ratio read:      " << QString::number(double(encRead8) / double(qMax<qint64>(rawRead8, 1)), 'f', 2) << '\n';
    out << "ratio total:     "
        << QString::number(double(encWrite8 + encRead8) / double(qMax<qint64>(rawWrite8 + rawRead8, 1)), 'f', 2)
        << "   (goal: at most 1.25)\n\n";
    out << "argon2id runs:   " << KeyManager::argon2RunCount() << "   (goal: 1)\n";
    out.flush();
    // The raw side writes each file with one PUT, while an encrypted write also sends its
    // access-control document and the shared index: the whole round trip keeps the goal of 1.25.
    const auto row = [files](const char* figure, qint64 ours, qint64 raw, double goal) {
        corvane::bench::printFigure(std::string(figure) + " (" + std::to_string(files) + " files)",
                                    corvane::bench::number(double(ours), "ms", 0),
                                    corvane::bench::number(double(raw), "ms", 0) + " raw PUT+GET of each file",
                                    double(ours) / double(qMax<qint64>(raw, 1)), corvane::bench::Goal::atMost, goal);
    };
    row("encrypted write+read, one at a time", encWrite + encRead, rawWrite + rawRead, 1.25);
    row("encrypted write+read, 8 in flight", encWrite8 + encRead8, rawWrite8 + rawRead8, 1.25);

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
