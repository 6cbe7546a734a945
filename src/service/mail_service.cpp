#include "service/mail_service.h"

#include "service/local_part.h"

#include <QDateTime>
#include <QTextStream>

#include <nlohmann/json.hpp>

namespace corvane::service {
namespace {

HttpReply refusal(int status, const QString& detail)
{
    return {status, detailJson(detail)};
}

HttpReply ok(const nlohmann::ordered_json& body)
{
    return {200, QByteArray::fromStdString(body.dump())};
}

nlohmann::json parseObject(const QByteArray& body)
{
    auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    return json.is_object() ? json : nlohmann::json();
}

QString addressOf(const Claim& claim, const QString& domain)
{
    return claim.localPart + u'@' + domain;
}

void logLine(const QString& line)
{
    QTextStream(stderr) << QDateTime::currentDateTimeUtc().toString(Qt::ISODate) << " corvane-service: " << line << "\n";
}

} // namespace

QByteArray detailJson(const QString& text)
{
    nlohmann::ordered_json body;
    body["detail"] = text.toStdString();
    return QByteArray::fromStdString(body.dump());
}

MailService::MailService(const ServiceSettings& settings, ServiceStore& store, OutboundRelay& relay)
    : m_settings(settings), m_store(store), m_relay(relay), m_verifier(settings.clientIds, settings.trustedIssuers)
{
}

quint16 MailService::listen()
{
    m_server = std::make_unique<HttpServer>([this](HttpRequest request) { return handle(std::move(request)); });
    return m_server->listen(QHostAddress(m_settings.listenAddress), static_cast<quint16>(m_settings.port));
}

QCoro::Task<HttpReply> MailService::handle(HttpRequest request)
{
    const QString& path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    const bool known = path == u"/inbound/pull" || path == u"/inbound/ack" || path == u"/inbound/register"
        || path == u"/inbound/whoami" || path == u"/outbound/send";
    if (!known)
        co_return refusal(404, QStringLiteral("There is nothing at %1.").arg(path));
    const bool wantsGet = path == u"/inbound/pull" || path == u"/inbound/whoami";
    if ((wantsGet && !get) || (!wantsGet && !post))
        co_return refusal(405, QStringLiteral("%1 takes %2.").arg(path, wantsGet ? QStringLiteral("GET") : QStringLiteral("POST")));

    Caller caller;
    try {
        caller = co_await m_verifier.verify(request.header("Authorization"));
    } catch (const CallerRefused& refused) {
        co_return refusal(refused.status, QString::fromUtf8(refused.what()));
    }
    try {
        if (path == u"/inbound/pull")
            co_return co_await pull(caller);
        if (path == u"/inbound/ack")
            co_return ack(caller, request.body);
        if (path == u"/inbound/register")
            co_return registerAddress(caller, request.body);
        if (path == u"/inbound/whoami")
            co_return whoami(caller);
        co_return co_await send(caller, request.body);
    } catch (const StoreError& error) {
        logLine(QStringLiteral("database failure on %1: %2").arg(path, QString::fromUtf8(error.what())));
        co_return refusal(503, QStringLiteral("The service cannot reach its database; try again later."));
    }
}

QCoro::Task<HttpReply> MailService::pull(const Caller& caller)
{
    nlohmann::ordered_json body;
    body["envelopes"] = nlohmann::ordered_json::array();
    for (const StoredEnvelope& envelope : m_store.envelopesOf(caller.webId)) {
        nlohmann::ordered_json item;
        item["id"] = envelope.id;
        item["turtle"] = envelope.turtle.toStdString();
        body["envelopes"].push_back(item);
    }
    co_return ok(body);
}

HttpReply MailService::ack(const Caller& caller, const QByteArray& body)
{
    const auto json = parseObject(body);
    const auto ids = json.is_object() ? json.find("ids") : json.end();
    if (!json.is_object() || ids == json.end() || !ids->is_array())
        return refusal(400, QStringLiteral("Send {\"ids\": [numbers]}."));
    QList<qint64> numbers;
    for (const auto& id : *ids) {
        if (!id.is_number_integer())
            return refusal(400, QStringLiteral("Every id must be a number."));
        numbers.append(id.get<qint64>());
    }
    nlohmann::ordered_json answer;
    answer["removed"] = m_store.acknowledge(caller.webId, numbers);
    return ok(answer);
}

HttpReply MailService::registerAddress(const Caller& caller, const QByteArray& body)
{
    const auto json = parseObject(body);
    if (!json.is_object() || !json.contains("local_part") || !json["local_part"].is_string() || !json.contains("pod_root")
        || !json["pod_root"].is_string())
        return refusal(400, QStringLiteral("Send {\"local_part\": text, \"pod_root\": text}."));
    const QString localPart = QString::fromStdString(json["local_part"].get<std::string>());
    const QUrl podRoot(QString::fromStdString(json["pod_root"].get<std::string>()));
    if (!caller.storage)
        return refusal(403, QStringLiteral("Your WebID profile names no Pod storage."));
    if (podRoot != *caller.storage)
        return refusal(403, QStringLiteral("%1 is not the Pod your WebID names (%2).")
                                .arg(podRoot.toString(), caller.storage->toString()));
    if (const auto problem = localPartProblem(localPart))
        return refusal(400, *problem);
    const Claim wanted{localPart.toLower(), caller.webId, podRoot.toString()};
    switch (m_store.claim(wanted)) {
    case ServiceStore::ClaimOutcome::Claimed:
        break;
    case ServiceStore::ClaimOutcome::TakenByOther:
        return refusal(409, QStringLiteral("%1 is already taken.").arg(addressOf(wanted, m_settings.mailDomain)));
    case ServiceStore::ClaimOutcome::WebIdHasAnother:
        return refusal(409, QStringLiteral("You have already claimed %1.")
                                .arg(addressOf(*m_store.claimOfWebId(caller.webId), m_settings.mailDomain)));
    }
    logLine(QStringLiteral("%1 claimed %2").arg(caller.webId, addressOf(wanted, m_settings.mailDomain)));
    nlohmann::ordered_json answer;
    answer["address"] = addressOf(wanted, m_settings.mailDomain).toStdString();
    return ok(answer);
}

HttpReply MailService::whoami(const Caller& caller)
{
    const auto claim = m_store.claimOfWebId(caller.webId);
    if (!claim)
        return refusal(404, QStringLiteral("You have not claimed an address."));
    nlohmann::ordered_json answer;
    answer["address"] = addressOf(*claim, m_settings.mailDomain).toStdString();
    return ok(answer);
}

QCoro::Task<HttpReply> MailService::send(Caller caller, QByteArray body)
{
    const auto claim = m_store.claimOfWebId(caller.webId);
    if (!claim)
        co_return refusal(403, QStringLiteral("Claim an address before sending."));
    const auto json = parseObject(body);
    if (!json.is_object() || !json.contains("raw_message_b64") || !json["raw_message_b64"].is_string())
        co_return refusal(400, QStringLiteral("Send the message as raw_message_b64."));
    OutboundMessage message;
    message.sender = addressOf(*claim, m_settings.mailDomain);
    for (const char* key : {"to", "cc", "bcc"}) {
        const auto list = json.find(key);
        if (list == json.end())
            continue;
        if (!list->is_array())
            co_return refusal(400, QStringLiteral("%1 must be a list of addresses.").arg(QLatin1String(key)));
        for (const auto& address : *list) {
            if (!address.is_string())
                co_return refusal(400, QStringLiteral("%1 must be a list of addresses.").arg(QLatin1String(key)));
            message.recipients.append(QString::fromStdString(address.get<std::string>()));
        }
    }
    if (message.recipients.isEmpty())
        co_return refusal(400, QStringLiteral("The message has no recipient."));
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(json["raw_message_b64"].get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        co_return refusal(400, QStringLiteral("raw_message_b64 is not base64."));
    if (decoded.decoded.size() > m_settings.maxMessageBytes)
        co_return refusal(413, QStringLiteral("The message is larger than this service accepts."));
    message.raw = decoded.decoded;
    RecipientResults results;
    try {
        results = co_await m_relay.relay(message);
    } catch (const std::exception& error) {
        co_return refusal(503, QString::fromUtf8(error.what()));
    }
    nlohmann::ordered_json answer;
    answer["results"] = nlohmann::ordered_json::object();
    for (const auto& [address, status] : results)
        answer["results"][address.toStdString()] = status.toStdString();
    co_return ok(answer);
}

} // namespace corvane::service
