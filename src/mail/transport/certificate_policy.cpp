/*
 * Decides whether a certificate that failed platform validation may still be used, and explains a
 * refusal to the user. For a loopback host, onBadCertificate() hands out a callback that ends in
 * judge(), which learns the fingerprint or compares it with the pin. judge() leaves its outcome in
 * m_learned and m_changed, so learned() and problem() are to be read after the connection attempt.
 */
#include "mail/transport/certificate_policy.h"

#include <QCryptographicHash>

namespace corvane {

QString certificateSha256(const QByteArray& der)
{
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
}

std::shared_ptr<CertificatePolicy> CertificatePolicy::make(MailServerConfig config, bool learn)
{
    return std::shared_ptr<CertificatePolicy>(new CertificatePolicy(std::move(config), learn));
}

CertificateCheck CertificatePolicy::onBadCertificate()
{
    if (!isLoopbackHost(m_config.host))
        return {};
    return [self = shared_from_this()](const QByteArray& der) { return self->judge(der); };
}

bool CertificatePolicy::judge(const QByteArray& der)
{
    const QString fingerprint = certificateSha256(der);
    if (m_learn) {
        // Learning ignores an existing pin, so saving an account again can replace an outdated
        // one.
        m_learned = fingerprint;
        return true;
    }
    if (m_config.pinnedCertSha256 && *m_config.pinnedCertSha256 == fingerprint)
        return true;
    // Without a pin nothing has changed; problem() then says that the certificate hasn't been
    // trusted yet.
    m_changed = m_config.pinnedCertSha256.has_value();
    return false;
}

bool CertificatePolicy::unsupported() const
{
    return isLoopbackHost(m_config.host) && m_config.security == MailSecurity::starttls;
}

std::optional<QString> CertificatePolicy::problem() const
{
    const QString where = QStringLiteral("%1:%2").arg(m_config.host).arg(m_config.port);
    if (unsupported())
        return QStringLiteral("%1 uses STARTTLS, which Corvane can only use with servers that have a publicly trusted certificate. "
                              "In Proton Mail Bridge, set the IMAP and SMTP connection mode to SSL (Settings, Advanced settings), "
                              "then save this account again.")
            .arg(where);
    if (m_changed)
        return QStringLiteral("The certificate of %1 has changed (was Proton Mail Bridge reinstalled?). "
                              "Edit the account and save it to trust the new one.")
            .arg(where);
    if (isLoopbackHost(m_config.host) && !m_config.pinnedCertSha256 && !m_learn)
        return QStringLiteral("The certificate of %1 hasn't been trusted yet. Edit the account and save it to trust it.").arg(where);
    return std::nullopt;
}

} // namespace corvane
