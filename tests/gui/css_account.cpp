#include "css_account.h"

#include "pod/auth/plain_http.h"

#include <QRandomGenerator>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace corvane::test {
namespace {

QCoro::Task<nlohmann::json> call(
    pod::PlainHttp& http, QByteArray method, QUrl url, QByteArray token, nlohmann::json body = nullptr)
{
    pod::HttpHeaders headers { { "Accept", "application/json" } };
    if (!token.isEmpty())
        headers.append({ "Authorization", "CSS-Account-Token " + token });
    QByteArray payload;
    if (!body.is_null()) {
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        payload = QByteArray::fromStdString(body.dump());
    }
    const auto response = co_await http.send(method, url, headers, payload);
    if (response.status != 200)
        throw std::runtime_error(method.toStdString() + " " + url.toString().toStdString() + ": HTTP "
            + std::to_string(response.status) + " " + response.body.toStdString());
    co_return nlohmann::json::parse(response.body.toStdString());
}

QUrl urlOf(const nlohmann::json& value)
{
    return QUrl(QString::fromStdString(value.get<std::string>()));
}

} // namespace

QCoro::Task<SolidTestUser> createSolidAccount(QUrl serverBase, QString podName)
{
    pod::PlainHttp http;
    const QUrl accountApi = serverBase.resolved(QUrl(QStringLiteral(".account/")));
    const auto created = co_await call(
        http, "POST", accountApi.resolved(QUrl(QStringLiteral("account/"))), {}, nlohmann::json::object());
    const QByteArray token = QByteArray::fromStdString(created["authorization"].get<std::string>());
    const auto controls = (co_await call(http, "GET", accountApi, token))["controls"];

    SolidTestUser user;
    user.email = podName + QStringLiteral("@example.test");
    user.password = QStringLiteral("gui-test-password"); // made-up test credential
    co_await call(http, "POST", urlOf(controls["password"]["create"]), token,
        { { "email", user.email.toStdString() }, { "password", user.password.toStdString() } });
    const auto pod
        = co_await call(http, "POST", urlOf(controls["account"]["pod"]), token, { { "name", podName.toStdString() } });
    user.podUrl = urlOf(pod["pod"]);
    user.webId = QString::fromStdString(pod["webId"].get<std::string>());
    // Client credentials for sign-in without a browser (made-up test secrets, never logged).
    const auto credentials = co_await call(http, "POST", urlOf(controls["account"]["clientCredentials"]), token,
        { { "name", "corvane-gui-tests" }, { "webId", user.webId.toStdString() } });
    user.clientId = QString::fromStdString(credentials["id"].get<std::string>());
    user.clientSecret = QString::fromStdString(credentials["secret"].get<std::string>());
    co_return user;
}

QString freshPodName()
{
    return QStringLiteral("gui%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

} // namespace corvane::test
