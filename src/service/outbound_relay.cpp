#include "service/outbound_relay.h"

#include <stdexcept>

namespace corvane::service {
namespace {

class NoRelay final : public OutboundRelay {
public:
    explicit NoRelay(QString why) : m_why(std::move(why)) {}
    QCoro::Task<RecipientResults> relay(OutboundMessage) override
    {
        throw std::runtime_error(m_why.toStdString());
        co_return {};
    }

private:
    QString m_why;
};

} // namespace

std::unique_ptr<OutboundRelay> makeOutboundRelay(const QString& smarthost)
{
    if (smarthost.isEmpty())
        return std::make_unique<NoRelay>(QStringLiteral("Sending is not set up on this service."));
    // The SMTP relay arrives with our SMTP client; until then a configured smarthost is
    // refused the same way, so nothing is reported sent that was not.
    return std::make_unique<NoRelay>(QStringLiteral("Sending is not set up on this service (no SMTP client yet)."));
}

} // namespace corvane::service
