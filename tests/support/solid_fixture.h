#pragma once
// The Solid server the `solid_server` ctest fixture runs for the whole test run: its base
// URL and the seeded users (made-up test credentials), read from the JSON file named by
// CORVANE_TEST_SOLID. Suites that list FIXTURES solid_server get that variable.

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane::test {

struct SolidTestUser {
    QString email;
    QString password;
    QString webId;
    QUrl podUrl;  // the user's Pod root, ending with "/"
    QString clientId;
    QString clientSecret;
};

struct SolidTestServer {
    QUrl baseUrl;  // ending with "/"
    QList<SolidTestUser> users;
};

/// The running server, or none when CORVANE_TEST_SOLID is not set (the suite ran outside
/// ctest). Throws std::runtime_error when the file is missing or malformed.
std::optional<SolidTestServer> solidTestServer();

/// The running server; fails the calling test (GTEST_SKIP is not used: a missing server
/// is a broken run) when there is none. Use as `const auto server = requireSolidTestServer();`.
SolidTestServer requireSolidTestServer();

} // namespace corvane::test
