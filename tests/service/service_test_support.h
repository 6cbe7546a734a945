#pragma once
// What the mail service's suites share: users of the test Solid server signed in through
// the browser with a client registered for this run (so they hold real ID tokens), a fresh
// database of each kind, and the service running in this process on a free port.

#include "pod/auth/memory_secret_store.h"
#include "pod/auth/plain_http.h"
#include "pod/auth/solid_session.h"
#include "pod/client/pod_client.h"
#include "service/mail_service.h"
#include "support/solid_fixture.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace corvane::test {

enum class Database { Sqlite, Postgres };

/// A new, empty database of `kind`: a file in a temporary folder, or a database of its own
/// on the run's PostgreSQL (fixture postgres_server).
QString freshDatabase(Database kind);

/// A client registered at the test server for this run, as the program's client is at a
/// real one (loopback redirect).
QString registerTestClient(const SolidTestServer& server);

/// A user of the test Solid server signed in through the browser as the program would be.
struct BrowserSignedIn {
    pod::MemorySecretStore secrets;
    std::unique_ptr<pod::SolidSession> session;
    std::unique_ptr<pod::PodClient> pod;
    SolidTestUser user;
};

/// Everything made once per test process: two client registrations and the users.
struct ServiceTestWorld {
    SolidTestServer server;
    QString clientId;       // the program's client
    QString otherClientId;  // another application at the same server
    std::unique_ptr<BrowserSignedIn> alice;       // user 0 through the program's client
    std::unique_ptr<BrowserSignedIn> bob;         // user 1 through the program's client
    std::unique_ptr<BrowserSignedIn> aliceOther;  // user 0 through the other client
};
ServiceTestWorld& serviceTestWorld();

/// Signs `user` in through the browser as client `clientId`.
std::unique_ptr<BrowserSignedIn> signInThroughBrowser(const SolidTestServer& server, const SolidTestUser& user,
                                                      const QString& clientId);

/// The service on a fresh database of `kind`, in this process, on a free loopback port.
struct RunningService {
    explicit RunningService(Database kind, service::ServiceSettings settings = {});
    QUrl url(const QString& path) const;

    service::ServiceSettings settings;
    QString database;
    std::unique_ptr<service::ServiceStore> store;
    std::unique_ptr<service::OutboundRelay> relay;
    std::unique_ptr<service::MailService> service;
    quint16 port = 0;
};

/// The settings the suites run the service with (the program's client id of this run).
service::ServiceSettings testServiceSettings();

} // namespace corvane::test
