#include "support/identity_fixture.h"

#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace corvane::test {
namespace {

QString text(const nlohmann::json& json, const char* key)
{
    if (!json.contains(key) || !json[key].is_string())
        throw std::runtime_error(std::string("identity stand-in description: missing \"") + key + "\"");
    return QString::fromStdString(json[key].get<std::string>());
}

} // namespace

std::optional<IdentityTestServer> identityTestServer()
{
    const QByteArray path = qgetenv("CORVANE_TEST_IDENTITY");
    if (path.isEmpty())
        return std::nullopt;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("identity stand-in description not found: " + path.toStdString());
    const QByteArray bytes = file.readAll();
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object())
        throw std::runtime_error("identity stand-in description is malformed: " + path.toStdString());
    return IdentityTestServer{QUrl(text(json, "baseUrl")),          text(json, "clientId"),
                              QUrl(text(json, "authorizeEndpoint")), QUrl(text(json, "tokenEndpoint")),
                              text(json, "issuer"),                  QUrl(text(json, "introspectionEndpoint")),
                              QUrl(text(json, "controlUrl"))};
}

IdentityTestServer requireIdentityTestServer()
{
    auto server = identityTestServer();
    if (!server) {
        ADD_FAILURE() << "CORVANE_TEST_IDENTITY is not set: run this suite through ctest (fixture identity_platform)";
        throw std::runtime_error("no identity stand-in");
    }
    return *server;
}

} // namespace corvane::test
