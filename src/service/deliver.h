#pragma once
// `corvane-service deliver`: one Internet message from a mail transfer agent (Postfix's
// pipe transport) for one claimed address, sealed to the owner's public key and kept
// until their program pulls it. The exit code follows sysexits.h, which the MTA reads:
// 0 stored; 67 no such address; 65 too large (refused before reading further); 75 try
// again later (the owner's key cannot be read now, the database is unreachable).

#include "service/service_settings.h"
#include "service/service_store.h"

#include <QCoro/QCoroTask>
#include <QIODevice>
#include <QString>

namespace corvane::service {

inline constexpr int kExitStored = 0;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitTooLarge = 65;  // EX_DATAERR
inline constexpr int kExitUnknownUser = 67;  // EX_NOUSER
inline constexpr int kExitTryLater = 75;  // EX_TEMPFAIL
inline constexpr int kExitConfig = 78;  // EX_CONFIG

struct DeliveryOutcome {
    int exitCode = kExitStored;
    QString message;  // for the MTA's log (standard error)
};

/// Reads one message from `input` and stores it for `recipient`.
QCoro::Task<DeliveryOutcome> deliverMessage(const ServiceSettings& settings, ServiceStore& store, QString recipient,
                                            QIODevice& input);

} // namespace corvane::service
