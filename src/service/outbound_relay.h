#pragma once
// Where /outbound/send hands a message: a relay that sends it on to its recipients and
// says, per recipient, "sent" or "failed: {reply}".

#include "mail/service/failed_recipients.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace corvane::service {

struct OutboundMessage {
    QString sender;         // the claimed address (the envelope sender)
    QStringList recipients;  // to, cc and bcc
    QByteArray raw;          // the Internet message as the program rendered it
};

class OutboundRelay {
public:
    virtual ~OutboundRelay() = default;
    /// One result per recipient. Throws std::runtime_error when nothing could be tried.
    virtual QCoro::Task<RecipientResults> relay(OutboundMessage message) = 0;
};

/// The relay for the `smarthost` setting, announcing `ehloDomain`; with no smarthost,
/// every send is refused as not set up. `pinnedSha256`: a certificate that fails validation
/// passes only when it is exactly this one (empty: none passes).
std::unique_ptr<OutboundRelay> makeOutboundRelay(const QString& smarthost, const QString& ehloDomain,
                                                 const QString& pinnedSha256 = {});

} // namespace corvane::service
