#include "service/outbound_relay.h"

#include "mail/net/mail_protocol_error.h"
#include "mail/smtp/smtp_client.h"
#include "mail/transport/certificate_policy.h"

#include <QUrl>

#include <stdexcept>

namespace corvane::service {
namespace {

class NoRelay final : public OutboundRelay {
public:
    QCoro::Task<RecipientResults> relay(OutboundMessage) override
    {
        throw std::runtime_error("Sending is not set up on this service.");
        co_return {};
    }
};

// One SMTP session per message with the smarthost: STARTTLS when the URL asks for it (or
// TLS from the first byte for smtps), AUTH PLAIN when it names a user, then the message to
// every recipient the smarthost accepts.
class SmtpRelay final : public OutboundRelay {
public:
    SmtpRelay(QUrl smarthost, QString ehloDomain, QString pinnedSha256)
        : m_url(std::move(smarthost)), m_ehloDomain(std::move(ehloDomain)), m_pinnedSha256(std::move(pinnedSha256))
    {
    }

    QCoro::Task<RecipientResults> relay(OutboundMessage message) override
    {
        const QString scheme = m_url.scheme();
        const bool implicitTls = scheme == u"smtps";
        const quint16 port = static_cast<quint16>(m_url.port(implicitTls ? 465 : 587));
        MailClientOptions options;
        if (!m_pinnedSha256.isEmpty())
            options.certificateCheck = [pin = m_pinnedSha256](const QByteArray& der) { return certificateSha256(der) == pin; };
        SmtpClient client(m_ehloDomain, std::move(options));
        try {
            co_await client.connectTo(m_url.host(), port, implicitTls);
            co_await client.ehlo();
            if (scheme == u"smtp+starttls")
                co_await client.startTls();
            // The user is often a whole address, written with "%40" for its "@".
            const QString user = m_url.userName(QUrl::FullyDecoded);
            if (!user.isEmpty())
                co_await client.authenticate(SmtpAuthMechanism::plain, user, m_url.password(QUrl::FullyDecoded));
        } catch (const MailProtocolError& error) {
            client.disconnect();
            throw std::runtime_error(QStringLiteral("The outgoing mail server cannot be used now: %1")
                                         .arg(QString::fromUtf8(error.what()))
                                         .toStdString());
        }
        RecipientResults results;
        try {
            const SmtpSendResult sent
                = co_await client.sendMail(message.sender, message.recipients, message.raw, SmtpRecipientPolicy::acceptPartial);
            const bool delivered = sent.dataCode >= 200 && sent.dataCode < 300;
            for (const SmtpRecipientResult& recipient : sent.recipients) {
                if (!recipient.accepted)
                    results.append({recipient.address, QStringLiteral("failed: ") + recipient.reply});
                else if (!delivered)
                    results.append({recipient.address, QStringLiteral("failed: ") + sent.dataReply});
                else
                    results.append({recipient.address, QStringLiteral("sent")});
            }
        } catch (const MailProtocolError& error) {
            // Refused as a whole (the sender, every recipient, or the message).
            for (const QString& recipient : message.recipients)
                results.append({recipient, QStringLiteral("failed: ") + QString::fromUtf8(error.what())});
        }
        try {
            co_await client.quit();
        } catch (const MailProtocolError&) {
            // Leaving quietly; what was sent is sent.
        }
        client.disconnect();
        co_return results;
    }

private:
    QUrl m_url;
    QString m_ehloDomain;
    QString m_pinnedSha256;
};

} // namespace

std::unique_ptr<OutboundRelay> makeOutboundRelay(const QString& smarthost, const QString& ehloDomain,
                                                 const QString& pinnedSha256)
{
    if (smarthost.isEmpty())
        return std::make_unique<NoRelay>();
    return std::make_unique<SmtpRelay>(QUrl(smarthost), ehloDomain, pinnedSha256);
}

} // namespace corvane::service
