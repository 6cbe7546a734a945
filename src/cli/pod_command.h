#pragma once
// corvane-cli commands on the Pod: `whoami` and `pod ls|get|put|rm PATH`, where PATH is
// relative to the data directory "corvane/data" or an absolute URL. Encrypted files are
// read and written through the key manager, unlocked with the security key from
// CORVANE_SECURITY_KEY or a prompt that does not echo (the first use of a Pod sets it).

#include <QCoro/QCoroTask>
#include <QStringList>

namespace corvane::cli {

extern const char kWhoamiUsage[];
extern const char kPodUsage[];

/// `whoami`: the signed-in WebID and its Pod root.
QCoro::Task<int> whoamiCommand(QStringList args);
/// `pod ls [PATH] | get PATH | put [--plain] [--overwrite] PATH | rm PATH`.
QCoro::Task<int> podCommand(QStringList args);

} // namespace corvane::cli
