// New mail from another Pod until the inbox lists it, as the main window shows it: with
// the Pod's server pushing the change (the window refreshes when told) against polling
// alone (the window's poll schedule: 15 s plus up to 5 s of jitter, the delivery falling
// at a random moment of a poll's wait), in one run. Goal with push: at most 1 s.
//
// Run against a local Community Solid Server, in a Release build:
//   node tests/fixtures/solid/start.mjs --json /tmp/solid-bench.json
//   build/release/bench/push_bench /tmp/solid-bench.json [PUSHED=10] [POLLED=3]
//   node tests/fixtures/solid/stop.mjs --json /tmp/solid-bench.json
// The first user receives and the second sends, both unlocked with the test suites'
// made-up security key. Each polled delivery takes 15 to 20 seconds at most.

#include "figure.h"
#include "app/scaffold/poll_schedule.h"
#include "base/preference_store.h"
#include "pod/auth/memory_secret_store.h"
#include "pod/auth/solid_session.h"
#include "pod/client/change_watch.h"
#include "pod/client/pod_client.h"
#include "store/cache/mail_cache.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/pod_client_key_access.h"
#include "store/pod_mail_files.h"
#include "store/pod_mail_store.h"
#include "server_bench_main.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// One signed-in user with the store the program would use.
struct User {
    pod::MemorySecretStore secrets;
    pod::SolidSession session { secrets };
    pod::PodClient client { session, secrets };
    std::unique_ptr<PreferenceStore> preferences = makeMemoryPreferenceStore();
    std::shared_ptr<store::MailKeyAccess> access = store::makePodClientKeyAccess(client);
    store::MailCrypto crypto { access };
    store::MailCache cache { preferences.get(), access };
    PodMailFiles files { client };
    PodMailStore mail { files, crypto, cache };
    QString webId;

    QCoro::Task<void> signIn(const nlohmann::json& server, const nlohmann::json& user)
    {
        co_await session.signInWithClientCredentials(QUrl(QString::fromStdString(server.at("baseUrl").get<std::string>())),
            QString::fromStdString(user.at("clientId").get<std::string>()),
            QString::fromStdString(user.at("clientSecret").get<std::string>()));
        co_await client.podRootOf();
        co_await client.keys().initialisePodKeys(QStringLiteral("made-up test security key"));
        webId = QString::fromStdString(user.at("webId").get<std::string>());
    }
};

Message benchMessage(const QString& id)
{
    Message m;
    m.id = id;
    m.from = QStringLiteral("Bench Sender <bob@example.test>");
    m.subject = QStringLiteral("Push bench ") + id;
    m.body = QStringLiteral("Sent from another Pod.");
    m.date = DateTime::currentUtc();
    return m;
}

QCoro::Task<bool> listed(PodMailStore& mail, QString id)
{
    const QList<Message> messages = co_await mail.syncInboxMessages(QStringLiteral("inbox"));
    co_return std::any_of(messages.begin(), messages.end(), [&](const Message& m) { return m.id == id; });
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

QString uniqueId(int i)
{
    return QStringLiteral("push%1x%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(i);
}

QCoro::Task<int> run(QString jsonPath, int pushed, int polled)
{
    QTextStream out(stdout);
    QFile file(jsonPath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + jsonPath.toStdString());
    const auto json = nlohmann::json::parse(file.readAll().toStdString());
    User alice;
    User bob;
    co_await alice.signIn(json, json.at("users").at(0));
    co_await bob.signIn(json, json.at("users").at(1));
    co_await alice.files.ensureMailFolders();
    co_await alice.mail.syncInboxMessages(QStringLiteral("inbox")); // what is there now is cached

    // With push: the inbox is listed again whenever the server reports a change of it.
    const QUrl inbox = co_await alice.client.containerUrl(pod::dataDirectoryPath() + QStringLiteral("/inbox"));
    pod::ChangeWatch watch([&](QUrl topic, std::optional<QDateTime> endAt) {
        return alice.client.subscribeToChanges(topic, endAt);
    });
    int changes = 0;
    QObject::connect(&watch, &pod::ChangeWatch::changed, [&] { ++changes; });
    watch.setTopics({ inbox });
    while (!watch.isConnected(inbox))
        co_await QCoro::sleepFor(50ms);
    QList<qint64> pushTimes;
    QElapsedTimer clock;
    for (int i = 0; i < pushed; ++i) {
        const QString id = uniqueId(i);
        clock.start();
        co_await bob.mail.sendMessage({ alice.webId }, benchMessage(id));
        // A change reported while the send still ran counts: only without one is there a wait.
        int seen = 0;
        while (true) {
            if (changes == seen)
                co_await qCoro(&watch, &pod::ChangeWatch::changed);
            seen = changes;
            if (co_await listed(alice.mail, id))
                break;
        }
        changes = 0;
        pushTimes.append(clock.elapsed());
    }
    watch.setTopics({});

    // Polling alone: the delivery falls at a random moment of the wait before the next poll.
    QList<qint64> pollTimes;
    const JitterSource jitter = systemJitter();
    for (int i = 0; i < polled; ++i) {
        const QString id = uniqueId(1000 + i);
        int wait = pollDelayMs(0, jitter());
        const int before = QRandomGenerator::global()->bounded(wait);
        co_await QCoro::sleepFor(std::chrono::milliseconds(before));
        clock.start();
        co_await bob.mail.sendMessage({ alice.webId }, benchMessage(id));
        co_await QCoro::sleepFor(std::chrono::milliseconds(std::max<qint64>(0, wait - before - clock.elapsed())));
        while (!(co_await listed(alice.mail, id)))
            co_await QCoro::sleepFor(std::chrono::milliseconds(pollDelayMs(0, jitter())));
        pollTimes.append(clock.elapsed());
    }

    const qint64 push = median(pushTimes);
    out << "delivery -> listed in the inbox: with push median " << push << " ms over " << pushTimes.size()
        << " deliveries; polling alone median " << median(pollTimes) << " ms over " << pollTimes.size() << "\n";
    out.flush();
    bench::printFigure("new mail listed, push (goal 1 s)", bench::number(double(push), "ms", 0), "1000 ms",
        double(push) / 1000.0, bench::Goal::atMost, 1.0);
    if (!pollTimes.isEmpty())
        bench::printFigure("new mail listed, push vs polling alone", bench::number(double(push), "ms", 0),
            bench::number(double(median(pollTimes)), "ms", 0) + " polling",
            double(push) / double(std::max<qint64>(median(pollTimes), 1)), bench::Goal::atMost, 1.0);
    co_return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    return runServerBenchmark(argc, argv, "push_bench SOLID_SERVER_JSON [PUSHED=10] [POLLED=3]", [](QStringList args) {
        return run(args.first(), args.size() > 1 ? args[1].toInt() : 10, args.size() > 2 ? args[2].toInt() : 3);
    });
}
