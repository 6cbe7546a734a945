#pragma once
// How the TLS certificate of one connection is judged. For a host other than a loopback
// host only certificates the platform trusts pass (no callback exists, a pin is ignored).
// For a loopback host (a mail bridge on the user's own computer, with a self-signed
// certificate) a certificate that failed validation passes when it is exactly the pinned
// one, or, only while an account is being verified, any certificate, whose fingerprint is
// then learned. One policy per connection, so nothing leaks between connections.

#include "mail/net/mail_socket.h"
#include "model/mail_account.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

/// SHA-256 of a certificate's DER bytes: 64 lowercase hexadecimal digits.
QString certificateSha256(const QByteArray& der);

class CertificatePolicy : public std::enable_shared_from_this<CertificatePolicy> {
public:
    static std::shared_ptr<CertificatePolicy> make(MailServerConfig config, bool learn = false);

    const MailServerConfig& config() const { return m_config; }
    bool learning() const { return m_learn; }
    /// The fingerprint recorded while learning.
    const std::optional<QString>& learned() const { return m_learned; }
    /// A pinned fingerprint did not match.
    bool changed() const { return m_changed; }

    /// The callback for certificates that failed validation; none unless the host is a
    /// loopback host. It keeps the policy alive.
    CertificateCheck onBadCertificate();
    /// The user-facing explanation that replaces a connection error, when one applies.
    std::optional<QString> problem() const;
    /// A loopback host with STARTTLS: refused before connecting.
    bool unsupported() const;

private:
    CertificatePolicy(MailServerConfig config, bool learn) : m_config(std::move(config)), m_learn(learn) {}
    bool judge(const QByteArray& der);

    MailServerConfig m_config;
    bool m_learn;
    std::optional<QString> m_learned;
    bool m_changed = false;
};

} // namespace corvane
