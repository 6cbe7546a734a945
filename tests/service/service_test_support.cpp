/*
 * Builds what the service tests run against. The costly part, two registered applications and
 * three browser sign-ins at the Solid server, is made once per process by the first call of
 * serviceTestWorld() and then shared. Each RunningService, by contrast, gets a new database and a
 * port of its own, so claims and envelopes do not pass from one to the next. testServiceSettings()
 * joins the two by accepting only tokens issued to the first application.
 */
#include "service_test_support.h"

#include "pod_auth/css_browser.h"
#include "pod/auth/client_identity.h"
#include "pod/auth/provider_discovery.h"
#include "pod_client/signed_in_pod.h"
#include "support/async.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace corvane::test {
namespace {

// Throws when the variable is unset or the file cannot be read, so the PostgreSQL tests fail
// loudly and are not skipped.
QString postgresUrl()
{
    QFile file(qEnvironmentVariable("CORVANE_TEST_POSTGRES"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no PostgreSQL for this run (CORVANE_TEST_POSTGRES)");
    const auto json = nlohmann::json::parse(file.readAll().toStdString());
    return QString::fromStdString(json.at("url").get<std::string>());
}

} // namespace

QString registerTestClient(const SolidTestServer& server)
{
    pod::PlainHttp http;
    const auto provider = runTask(pod::discoverProvider(http, server.baseUrl));
    return runTask(pod::registerClient(http, provider, QUrl(QStringLiteral("http://localhost:4400/redirect.html")))).clientId;
}

QString freshDatabase(Database kind)
{
    // Static, so the folder lasts until the program ends; a local one would be deleted on return,
    // along with the path just given out.
    static QTemporaryDir folder;
    // Base 36 gives only digits and small letters. PostgreSQL folds unquoted names to small
    // letters, so the name in CREATE DATABASE and the one in the URL stay the same.
    const QString name = QStringLiteral("corvane_%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
    if (kind == Database::Sqlite)
        return folder.filePath(name + QStringLiteral(".sqlite"));
    const QUrl admin(postgresUrl());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        db.setHostName(admin.host());
        db.setPort(admin.port());
        db.setUserName(admin.userName());
        // CREATE DATABASE needs a connection to a database that already exists.
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open())
            throw std::runtime_error("cannot reach PostgreSQL: " + db.lastError().text().toStdString());
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("CREATE DATABASE ") + name))
            throw std::runtime_error("cannot create a database: " + query.lastError().text().toStdString());
        db.close();
    }
    // Must follow the block above: Qt wants every QSqlDatabase and QSqlQuery of a connection gone
    // before it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    QUrl url = admin;
    url.setPath(u'/' + name);
    return url.toString();
}

std::unique_ptr<BrowserSignedIn> signInThroughBrowser(const SolidTestServer& server, const SolidTestUser& user,
                                                      const QString& clientId)
{
    auto signedIn = std::make_unique<BrowserSignedIn>();
    pod::SolidSessionOptions options;
    options.loopbackRedirectUri = QUrl(QStringLiteral("http://localhost:0/redirect.html"));
    options.clientProfileDocument = QUrl(QStringLiteral("https://corvane.invalid/client-profile.jsonld"));
    options.registeredClientId = clientId;
    signedIn->user = user;
    signedIn->session = std::make_unique<pod::SolidSession>(signedIn->secrets, options);
    signedIn->pod = std::make_unique<pod::PodClient>(*signedIn->session, signedIn->secrets);
    CssBrowser browser(user);
    browserSignIn(*signedIn->session, server.baseUrl, browser);
    // Waits for the Pod root here, since the tests later read podRoot() without waiting.
    runTask(signedIn->pod->podRootOf());
    return signedIn;
}

ServiceTestWorld& serviceTestWorld()
{
    static std::unique_ptr<ServiceTestWorld> world = [] {
        auto made = std::make_unique<ServiceTestWorld>();
        made->server = requireSolidTestServer();
        made->clientId = registerTestClient(made->server);
        made->otherClientId = registerTestClient(made->server);
        made->alice = signInThroughBrowser(made->server, made->server.users.at(0), made->clientId);
        made->bob = signInThroughBrowser(made->server, made->server.users.at(1), made->clientId);
        // The same person as alice through the other application, so the token differs in whom it
        // was issued to.
        made->aliceOther = signInThroughBrowser(made->server, made->server.users.at(0), made->otherClientId);
        // Both Pods publish their key (the same made-up security key every suite uses).
        runTask(made->alice->pod->keys().initialisePodKeys(kTestSecurityKey));
        runTask(made->bob->pod->keys().initialisePodKeys(kTestSecurityKey));
        return made;
    }();
    return *world;
}

service::ServiceSettings testServiceSettings()
{
    service::ServiceSettings settings;
    // Port 0 lets the system choose a free one; RunningService keeps the number that listen()
    // returns. No smarthost is set, so sending answers 503 unless a test adds one.
    settings.port = 0;
    settings.mailDomain = QStringLiteral("mail.test");
    settings.clientIds = {serviceTestWorld().clientId};
    return settings;
}

RunningService::RunningService(Database kind, service::ServiceSettings s) : settings(std::move(s))
{
    // Replaces any database the caller had set. Store and relay have to exist before the service
    // that is built on them.
    database = freshDatabase(kind);
    settings.database = database;
    store = std::make_unique<service::ServiceStore>(database);
    relay = service::makeOutboundRelay(settings.smarthost, settings.mailDomain, settings.smarthostCertificateSha256);
    service = std::make_unique<service::MailService>(settings, *store, *relay);
    port = service->listen();
    if (port == 0)
        throw std::runtime_error("the service could not listen");
}

QUrl RunningService::url(const QString& path) const
{
    // The path goes in last, so a percent sign in it is not taken for a placeholder. It has to
    // start with a slash, as it follows the port directly.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
}

} // namespace corvane::test
