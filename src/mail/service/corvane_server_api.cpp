/*
 * Each operation builds a path and a JSON body and goes through `call`, which relies on `sendOnce`
 * to put the current ID token into the request. An unexpected status or a malformed envelope list
 * becomes a MailServiceError for the caller; a failed acknowledgement is only logged. Pulling is
 * the one operation with state shared between callers: `m_pull` holds the running pull, and a
 * second caller waits on it instead of starting another. Within a pull, an envelope is stored in
 * the inbox before its id is acknowledged, so an interruption between the two leaves it
 * unacknowledged rather than lost.
 */
#include "mail/service/corvane_server_api.h"

#include "base/app_settings.h"
#include "base/log.h"
#include "mail/mime/mime_build.h"
#include "mail/service/mail_service_error.h"
#include "pod/pod_storage.h"
#include "store/shared_run.h"

#include <nlohmann/json.hpp>

namespace corvane {
namespace {

constexpr char16_t kLog[] = u"mail_server_client";

// Being noreturn, it lets callers go on as if the check before it had held, and lets the catch in
// `sendOnce` end without a co_return.
[[noreturn]] void fail(const QString& text)
{
    throw MailServiceError(text.toStdString());
}

// A 503 with the body "busy" gives "503 busy". The body is filled in last, so a "%1" inside it
// stays plain text.
QString statusAndBody(const pod::HttpResponse& response)
{
    return QStringLiteral("%1 %2").arg(response.status).arg(QString::fromUtf8(response.body));
}

// With exceptions off, malformed or empty input yields a discarded value for which is_object() is
// false, so callers need only test the type.
nlohmann::json parseJson(const QByteArray& body)
{
    return nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
}

// Gives an empty string for a body that is no object, a missing member and a member that is not
// text; callers cannot tell these from an empty text.
QString textMember(const nlohmann::json& json, const char* key)
{
    if (!json.is_object())
        return {};
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The error text of a refused claim: the body's `detail` when it is text, else the body.
QString refusalText(const pod::HttpResponse& response)
{
    // {"detail":"taken"} gives "taken"; {"detail":["taken"]} is not text, so the whole body is
    // shown.
    const auto json = parseJson(response.body);
    if (json.is_object()) {
        const auto detail = json.find("detail");
        if (detail != json.end() && detail->is_string())
            return QString::fromStdString(detail->get<std::string>());
    }
    return QString::fromUtf8(response.body);
}

nlohmann::ordered_json stringList(const QStringList& list)
{
    // Starting from array() makes an empty list go out as [] and not as null.
    auto array = nlohmann::ordered_json::array();
    for (const QString& item : list)
        array.push_back(item.toStdString());
    return array;
}

} // namespace

// The base loses all its trailing slashes, so "/api//" with "/inbound/pull" ends in
// "/api/inbound/pull". None is added, so `path` must bring its own leading slash.
QUrl serviceUrl(const QUrl& base, const QString& path)
{
    QString text = base.toString();
    while (text.endsWith(u'/'))
        text.chop(1);
    return QUrl(text + path);
}

// The settings are read once, here; a later change to them does not reach an existing client.
CorvaneServerApi::CorvaneServerApi(MailServiceAccount& account, std::optional<QUrl> baseUrl,
                                   std::optional<QString> mailDomain)
    : m_account(account)
    , m_baseUrl(baseUrl.value_or(QUrl(appSettings().serviceBaseUrl)))
    , m_mailDomain(mailDomain.value_or(appSettings().mailDomain))
{
}

CorvaneServerApi::~CorvaneServerApi() = default;

QString CorvaneServerApi::corvaneIdToken() const
{
    const QString token = m_account.idToken();
    if (token.isEmpty())
        fail(QStringLiteral("Not logged in (no Solid ID token available)"));
    return token;
}

// The reference parameters stay valid across the suspension because `call` holds the values in its
// own coroutine frame and awaits this directly.
QCoro::Task<pod::HttpResponse> CorvaneServerApi::sendOnce(const QByteArray& method, const QString& path,
                                                          const QByteArray& body)
{
    // The token is read anew for each send, which is how the second attempt in `call` picks up the
    // renewed one.
    pod::HttpHeaders headers{{"Authorization", "Bearer " + corvaneIdToken().toUtf8()}, {"Accept", "application/json"}};
    if (method == "POST")
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    // Awaiting inside the try is what lets a PodError be caught here and turned into the client's
    // own error type; other exceptions pass through.
    try {
        co_return co_await m_http.send(method, serviceUrl(m_baseUrl, path), headers, body);
    } catch (const pod::PodError& error) {
        fail(QString::fromUtf8(error.what()));
    }
}

// The parameters are taken by value because callers pass temporaries and the second send may need
// them after several suspensions. The second answer is returned whatever its status, so a repeated
// 401 does not loop.
QCoro::Task<pod::HttpResponse> CorvaneServerApi::call(QByteArray method, QString path, QByteArray body)
{
    pod::HttpResponse response = co_await sendOnce(method, path, body);
    if (response.status != 401)
        co_return response;
    // The ID token may have expired: renew the sign-in once and try once more. A renewal
    // that fails leaves the service's answer to speak for itself.
    const QString before = m_account.idToken();
    try {
        co_await m_account.renewSession();
    } catch (const std::exception& error) {
        logLine(kLog, QStringLiteral("could not renew the sign-in after a 401: %1").arg(QString::fromUtf8(error.what())));
        co_return response;
    }
    // The same token would be sent again for nothing, and an empty one would make `sendOnce` throw
    // and hide the service's 401.
    if (m_account.idToken().isEmpty() || m_account.idToken() == before)
        co_return response;
    co_return co_await sendOnce(method, path, body);
}

// Shared by the caller that pulls and those that wait; `stored` has its final value before `run`
// is finished.
struct CorvaneServerApi::PullRun {
    std::shared_ptr<SharedRun> run = std::make_shared<SharedRun>();
    int stored = 0;
};

QCoro::Task<int> CorvaneServerApi::pullInboundMail()
{
    // The local copy keeps the run alive after the pulling caller has cleared `m_pull`, so
    // `stored` can still be read.
    if (auto running = m_pull) {
        co_await SharedRun::wait(running->run);
        co_return running->stored;
    }
    auto pull = std::make_shared<PullRun>();
    // There is no suspension between the test of `m_pull` and this line, so two callers on one
    // thread cannot both start a pull.
    m_pull = pull;
    // The error is held back until the slot is cleared and the run finished; letting it escape
    // earlier would leave waiters without an end.
    std::exception_ptr error;
    try {
        pull->stored = co_await pullWork();
    } catch (...) {
        error = std::current_exception();
    }
    // The slot is free again whatever the outcome; the next call pulls anew.
    if (m_pull == pull)
        m_pull.reset();
    // Finishing after the slot is cleared means a resumed waiter that pulls again starts a new
    // pull instead of joining this ended one.
    pull->run->finish(error);
    if (error)
        std::rethrow_exception(error);
    co_return pull->stored;
}

// A failed request or a malformed list throws, while a bad envelope is logged and skipped. If 7 is
// stored, 8 fails to write and a third has no number, the service gets {"ids":[7]} and the result
// is 1.
QCoro::Task<int> CorvaneServerApi::pullWork()
{
    const pod::HttpResponse response = co_await call("GET", QStringLiteral("/inbound/pull"));
    if (response.status != 200)
        fail(QStringLiteral("Failed to pull inbound mail: %1").arg(statusAndBody(response)));
    const auto json = parseJson(response.body);
    const auto envelopes = json.is_object() ? json.find("envelopes") : json.end();
    // The type test comes first, so the iterator is dereferenced only when it points at a member.
    if (!json.is_object() || envelopes == json.end() || !envelopes->is_array())
        fail(QStringLiteral("Failed to pull inbound mail: %1").arg(statusAndBody(response)));

    QList<qint64> stored;
    for (const auto& envelope : *envelopes) {
        const auto id = envelope.is_object() ? envelope.find("id") : envelope.end();
        // The id must be a JSON integer: "7" as text or 7.5 is skipped, and with no usable id
        // there is nothing to acknowledge.
        if (!envelope.is_object() || id == envelope.end() || !id->is_number_integer()) {
            logLine(kLog, QStringLiteral("failed to write pulled envelope ?: it has no number"));
            continue;
        }
        const qint64 number = id->get<qint64>();
        try {
            const auto turtle = envelope.find("turtle");
            if (turtle == envelope.end() || !turtle->is_string())
                throw MailServiceError("the envelope has no text");
            // The name follows from the id, 7 giving "pulled-7.ttl", so an envelope pulled again
            // asks for the same name and storeInInbox can recognise it.
            co_await m_account.storeInInbox(QStringLiteral("pulled-%1.ttl").arg(number),
                                            QString::fromStdString(turtle->get<std::string>()));
            // Reached only once the write has finished, which keeps failed envelopes out of the
            // acknowledgement.
            stored.append(number);
        } catch (const std::exception& error) {
            logLine(kLog, QStringLiteral("failed to write pulled envelope %1: %2").arg(number).arg(QString::fromUtf8(error.what())));
        }
    }
    if (stored.isEmpty())
        co_return 0;
    nlohmann::ordered_json ack;
    ack["ids"] = nlohmann::ordered_json::array();
    for (const qint64 number : stored)
        ack["ids"].push_back(number);
    // The mail is already in the inbox at this point, so a failure here does not fail the pull and
    // the count still covers it.
    try {
        const pod::HttpResponse answer = co_await call("POST", QStringLiteral("/inbound/ack"), QByteArray::fromStdString(ack.dump()));
        if (answer.status != 200)
            throw MailServiceError(statusAndBody(answer).toStdString());
    } catch (const std::exception& error) {
        logLine(kLog, QStringLiteral("failed to ack pulled envelopes: %1").arg(QString::fromUtf8(error.what())));
    }
    co_return static_cast<int>(stored.size());
}

QCoro::Task<QString> CorvaneServerApi::registerCorvaneAddress(QString localPart)
{
    if (!m_account.webId())
        fail(QStringLiteral("Not logged in"));
    QUrl podRoot;
    try {
        podRoot = co_await m_account.podRoot();
    } catch (const pod::PodError& error) {
        fail(QString::fromUtf8(error.what()));
    }
    nlohmann::ordered_json body;
    body["local_part"] = localPart.toStdString();
    body["pod_root"] = podRoot.toString().toStdString();
    const pod::HttpResponse response
        = co_await call("POST", QStringLiteral("/inbound/register"), QByteArray::fromStdString(body.dump()));
    // The refusal is shown without a prefix, unlike the other operations.
    if (response.status != 200)
        fail(refusalText(response));
    co_return textMember(parseJson(response.body), "address");
}

// No address is reported for a 404 and also for a 200 whose "address" is missing, empty or not
// text; other statuses throw.
QCoro::Task<std::optional<QString>> CorvaneServerApi::getMyClaimedAddress()
{
    const pod::HttpResponse response = co_await call("GET", QStringLiteral("/inbound/whoami"));
    if (response.status == 404)
        co_return std::nullopt;
    if (response.status != 200)
        fail(QStringLiteral("Failed to look up own address: %1").arg(statusAndBody(response)));
    const QString address = textMember(parseJson(response.body), "address");
    if (address.isEmpty())
        co_return std::nullopt;
    co_return address;
}

QCoro::Task<void> CorvaneServerApi::sendClassicMail(Message message, QStringList bcc, QStringList cc, QStringList to,
                                                    std::optional<QString> replyTo)
{
    // Called only for its exception: a signed-out user is told so before the message is rendered.
    corvaneIdToken();
    QByteArray raw;
    try {
        // `bcc` is not handed to buildMimeMessage; it reaches the service only as its own list in
        // the body.
        raw = buildMimeMessage(message, cc, to, std::nullopt, m_mailDomain).render();
    } catch (const MimeBuildError& error) {
        fail(QString::fromUtf8(error.what()));
    }
    nlohmann::ordered_json body;
    body["to"] = stringList(to);
    body["cc"] = stringList(cc);
    body["bcc"] = stringList(bcc);
    if (replyTo && !replyTo->isEmpty())
        body["reply_to"] = replyTo->toStdString();
    // Base64 keeps the JSON valid whatever bytes the mail holds; dump() throws on text that is not
    // UTF-8.
    body["raw_message_b64"] = raw.toBase64().toStdString();
    const pod::HttpResponse response
        = co_await call("POST", QStringLiteral("/outbound/send"), QByteArray::fromStdString(body.dump()));
    if (response.status != 200)
        fail(QStringLiteral("Failed to send: %1").arg(statusAndBody(response)));
    // Parsed as ordered_json, not through `parseJson`, because plain json sorts its keys and
    // RecipientResults promises the server's order.
    const auto json = nlohmann::ordered_json::parse(response.body.begin(), response.body.end(), nullptr, false);
    RecipientResults results;
    if (json.is_object()) {
        const auto found = json.find("results");
        if (found != json.end() && found->is_object()) {
            for (auto it = found->begin(); it != found->end(); ++it)
                results.append({QString::fromStdString(it.key()),
                                it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString()});
        }
    }
    // A 200 can still carry refusals: {"a":"sent","b":"failed: full"} throws and names only b.
    throwOnFailedRecipients(results);
}

} // namespace corvane
