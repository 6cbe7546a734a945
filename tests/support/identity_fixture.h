#pragma once
// The identity-platform stand-in the `identity_platform` ctest fixture runs for the whole
// test run (tests/fixtures/identity/server.mjs), read from the JSON file named by
// CORVANE_TEST_IDENTITY. Suites that list FIXTURES identity_platform get that variable.
// Mail-server suites point Dovecot's oauth2 passdb at `introspectionEndpoint`.

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane::test {

struct IdentityTestServer {
    QUrl baseUrl;
    QString clientId;
    QUrl authorizeEndpoint;
    QUrl tokenEndpoint;
    QString issuer;
    QUrl introspectionEndpoint;  // RFC 7662, POST token=...; "email" names the user
    QUrl controlUrl;             // POST JSON to script answers, GET for counters
};

/// The running stand-in, or none when CORVANE_TEST_IDENTITY is not set.
std::optional<IdentityTestServer> identityTestServer();

/// The running stand-in; fails the calling test when there is none.
IdentityTestServer requireIdentityTestServer();

} // namespace corvane::test
