#pragma once
// The mail service's settings: compiled-in defaults, then an INI file (--config FILE or
// $CORVANE_SERVICE_CONFIG), then the environment (CORVANE_SERVICE_ + the key in upper
// case, e.g. CORVANE_SERVICE_DATABASE).

#include <QString>
#include <QStringList>

namespace corvane::service {

struct ServiceSettings {
    QString listenAddress = QStringLiteral("127.0.0.1");  // key: listen_address
    int port = 8025;                                      // key: port (0: a free port)
    /// "sqlite:PATH" or a bare path (SQLite, one file), or
    /// "postgresql://USER[:PASSWORD]@HOST[:PORT]/DATABASE" (several service processes may share it).
    QString database = QStringLiteral("corvane-service.sqlite");  // key: database
    QString mailDomain = QStringLiteral("corvane.app");            // key: mail_domain
    /// The client ids of the program at the Solid servers: an ID token's audience must hold one.
    QStringList clientIds{QStringLiteral("https://corvane.app/client-profile.jsonld")};  // key: client_ids (comma-separated)
    /// When not empty, only these OpenID issuers are asked for keys.
    QStringList trustedIssuers;  // key: trusted_issuers (comma-separated)
    /// Largest message `deliver` accepts, in bytes.
    qint64 maxMessageBytes = 25LL * 1024 * 1024;  // key: max_message_bytes
    /// Outgoing mail relay: "smtp+starttls://[USER:PASSWORD@]HOST[:PORT]" (STARTTLS, port 587
    /// by default), "smtps://..." (TLS from the first byte, 465) or "smtp://..." (plain, only
    /// on a trusted network); with a user, AUTH PLAIN. Empty: sending is off.
    QString smarthost;  // key: smarthost
    /// SHA-256 (64 hexadecimal digits) of the smarthost's own certificate, for a relay on a
    /// private network with a self-signed one: that exact certificate then passes although
    /// nothing vouches for it. Empty: only certificates the platform trusts.
    QString smarthostCertificateSha256;  // key: smarthost_certificate_sha256

    /// Defaults, then `configFile` (if not empty, else $CORVANE_SERVICE_CONFIG), then the environment.
    static ServiceSettings load(const QString& configFile = {});
};

} // namespace corvane::service
