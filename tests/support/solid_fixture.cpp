#include "support/solid_fixture.h"

#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace corvane::test {
namespace {

QString text(const nlohmann::json& json, const char* key)
{
    if (!json.contains(key) || !json[key].is_string())
        throw std::runtime_error(std::string("solid server description: missing \"") + key + "\"");
    return QString::fromStdString(json[key].get<std::string>());
}

} // namespace

std::optional<SolidTestServer> solidTestServer()
{
    const QByteArray path = qgetenv("CORVANE_TEST_SOLID");
    if (path.isEmpty())
        return std::nullopt;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("solid server description not found: " + path.toStdString());
    const QByteArray bytes = file.readAll();
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object() || !json.contains("users") || !json["users"].is_array())
        throw std::runtime_error("solid server description is malformed: " + path.toStdString());
    SolidTestServer server;
    server.baseUrl = QUrl(text(json, "baseUrl"));
    for (const auto& user : json["users"]) {
        server.users.append({text(user, "email"), text(user, "password"), text(user, "webId"),
                             QUrl(text(user, "podUrl")), text(user, "clientId"), text(user, "clientSecret")});
    }
    return server;
}

SolidTestServer requireSolidTestServer()
{
    auto server = solidTestServer();
    if (!server) {
        ADD_FAILURE() << "CORVANE_TEST_SOLID is not set: run this suite through ctest (fixture solid_server)";
        throw std::runtime_error("no Solid test server");
    }
    if (server->users.size() < 2)
        throw std::runtime_error("the Solid test server has fewer than two users");
    return *server;
}

} // namespace corvane::test
