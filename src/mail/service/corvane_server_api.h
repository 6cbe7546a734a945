#pragma once
// The client of the product's mail service (module mail_server_client): pulling the mail
// it holds for the claimed address into the Pod inbox, claiming and looking up that
// address, and sending to e-mail addresses through it. JSON over HTTP(S) under the service
// base URL, with the Solid ID token as bearer. No call has a time-out or retry of its own,
// except one: a 401 makes us renew the Solid session once and send the call once more with
// the new ID token (an ID token lasts about an hour).
//
// Failures throw MailServiceError with the text the screens show.

#include "mail/service/failed_recipients.h"
#include "mail/service/mail_service_account.h"
#include "model/message.h"
#include "pod/auth/plain_http.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace corvane {

class SharedRun;

class CorvaneServerApi {
public:
    /// `account` must outlive the client. `baseUrl` and `mailDomain` default to the settings.
    explicit CorvaneServerApi(MailServiceAccount& account, std::optional<QUrl> baseUrl = std::nullopt,
                              std::optional<QString> mailDomain = std::nullopt);
    ~CorvaneServerApi();
    CorvaneServerApi(const CorvaneServerApi&) = delete;
    CorvaneServerApi& operator=(const CorvaneServerApi&) = delete;

    QUrl baseUrl() const { return m_baseUrl; }

    /// The ID token of the current sign-in; throws "Not logged in (no Solid ID token available)".
    QString corvaneIdToken() const;

    /// Stores the envelopes the service holds as "pulled-{id}.ttl" in the inbox and
    /// acknowledges the ones stored; returns how many were stored. Callers that arrive
    /// while a pull runs share its outcome.
    QCoro::Task<int> pullInboundMail();
    /// Claims `localPart` under the service's mail domain; returns the full address.
    QCoro::Task<QString> registerCorvaneAddress(QString localPart);
    /// The claimed address, or none when the user has claimed none.
    QCoro::Task<std::optional<QString>> getMyClaimedAddress();
    /// Sends `message` to the e-mail recipients `to`, `cc` and `bcc` through the service.
    /// Fails with "Failed to send to: ..." when the service could not send to some.
    QCoro::Task<void> sendClassicMail(Message message, QStringList bcc, QStringList cc, QStringList to,
                                      std::optional<QString> replyTo = std::nullopt);

private:
    QCoro::Task<int> pullWork();
    QCoro::Task<pod::HttpResponse> call(QByteArray method, QString path, QByteArray body = {});
    QCoro::Task<pod::HttpResponse> sendOnce(const QByteArray& method, const QString& path, const QByteArray& body);

    MailServiceAccount& m_account;
    QUrl m_baseUrl;
    QString m_mailDomain;
    pod::PlainHttp m_http;
    struct PullRun;
    std::shared_ptr<PullRun> m_pull;
};

/// "{base}{path}" with exactly one "/" between them.
QUrl serviceUrl(const QUrl& base, const QString& path);

} // namespace corvane
