#pragma once
// The mail service's five calls over HTTP: /inbound/pull, /inbound/ack, /inbound/register,
// /inbound/whoami and /outbound/send. Every call needs the caller's Solid-OIDC ID token;
// refusals answer with a status and a JSON object whose `detail` says why.

#include "service/caller_identity.h"
#include "service/http_server.h"
#include "service/outbound_relay.h"
#include "service/service_settings.h"
#include "service/service_store.h"

#include <memory>

namespace corvane::service {

class MailService {
public:
    /// `store` and `relay` must outlive the service.
    MailService(const ServiceSettings& settings, ServiceStore& store, OutboundRelay& relay);

    CallerVerifier& verifier() { return m_verifier; }

    /// Answers one request.
    QCoro::Task<HttpReply> handle(HttpRequest request);

    /// Starts answering on the settings' address and port; returns the port (0: failed).
    quint16 listen();

private:
    QCoro::Task<HttpReply> pull(const Caller& caller);
    HttpReply ack(const Caller& caller, const QByteArray& body);
    HttpReply registerAddress(const Caller& caller, const QByteArray& body);
    HttpReply whoami(const Caller& caller);
    QCoro::Task<HttpReply> send(Caller caller, QByteArray body);

    ServiceSettings m_settings;
    ServiceStore& m_store;
    OutboundRelay& m_relay;
    CallerVerifier m_verifier;
    std::unique_ptr<HttpServer> m_server;
};

/// {"detail": text}
QByteArray detailJson(const QString& text);

} // namespace corvane::service
