#pragma once
// corvane-cli service: the profile's user at the product's mail service (the service base
// URL of the settings), over the program's own service client. The service needs the
// Solid ID token of a browser sign-in (`corvane-cli login`); client credentials give none.

#include <QCoro/QCoroTask>
#include <QStringList>

namespace corvane::cli {

extern const char kServiceUsage[];

/// `service pull | whoami | claim LOCAL_PART | send --to ADDRESS... [--cc A] [--bcc A]
/// [--reply-to A] --subject S --body B`.
QCoro::Task<int> serviceCommand(QStringList args);

} // namespace corvane::cli
