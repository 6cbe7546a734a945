#pragma once
// The signed-in user's mail store for a corvane-cli command, with everything it needs kept
// alive together: the profile's session, the Pod client with its keys unlocked (security
// key from CORVANE_SECURITY_KEY), the mail files and store.

#include "cli/session_profile.h"
#include "pod/client/pod_client.h"
#include "store/pod_mail_files.h"
#include "store/pod_mail_store.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTextStream>

#include <functional>

#include <memory>

namespace corvane::cli {

struct MailSession {
    std::unique_ptr<CliSession> cli;
    std::unique_ptr<pod::PodClient> pod;
    std::unique_ptr<PodMailFiles> files;
    std::unique_ptr<PodMailStore> store;
};

QCoro::Task<std::unique_ptr<MailSession>> openMailSession(ProfileOptions options);

using MailSessionCommand = std::function<QCoro::Task<int>(MailSession& session, QStringList args, QTextStream& out)>;

/// Runs a command on the user's mail store: takes the profile options from `args`, opens
/// the session and waits for the local cache's writes. A usage error (std::invalid_argument,
/// or a first word that is none of `verbs`: `usage`, before anything is opened) gives exit
/// code 2, any other failure 1, each as its text on standard error.
QCoro::Task<int> runWithMailSession(QStringList args, const char* usage, QStringList verbs, MailSessionCommand command);

} // namespace corvane::cli
