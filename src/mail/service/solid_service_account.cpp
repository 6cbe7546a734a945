#include "mail/service/solid_service_account.h"

#include "pod/auth/solid_session.h"
#include "pod/client/pod_client.h"
#include "store/envelope/mail_envelope.h"
#include "store/safe_file_names.h"

namespace corvane {

std::optional<QString> SolidServiceAccount::webId() const
{
    return session_.webId();
}

QString SolidServiceAccount::idToken() const
{
    return session_.idToken();
}

QCoro::Task<QUrl> SolidServiceAccount::podRoot()
{
    co_return co_await pod_.podRootOf();
}

QCoro::Task<void> SolidServiceAccount::renewSession()
{
    co_await session_.renewTokens();
}

QCoro::Task<void> SolidServiceAccount::storeInInbox(QString fileName, QString turtle)
{
    // Create-only, so that a name the service gives out a second time (its database started
    // again, or another service) never replaces other mail. The same envelope found under a
    // name counts as stored: a pull whose acknowledgement was lost gets it again.
    constexpr int kMaxNames = 100;
    pod::WriteOptions options;
    options.encrypted = false;
    options.overwrite = false;
    const std::optional<store::MailEnvelope> envelope = store::MailEnvelope::fromTurtle(turtle);
    for (int n = 1; n <= kMaxNames; ++n) {
        const QString path = QStringLiteral("inbox/") + (n == 1 ? fileName : numberedFileName(fileName, n));
        bool taken = false;
        try {
            co_await pod_.writeResource(path, turtle, options);
        } catch (const pod::PreconditionFailed&) {
            taken = true;
        }
        if (!taken)
            co_return;
        const QString existing = QString::fromUtf8(co_await pod_.fetchRaw(co_await pod_.resolve(path)));
        if (existing == turtle || (envelope && store::MailEnvelope::fromTurtle(existing) == envelope))
            co_return;
    }
    throw pod::PodError(QStringLiteral("No free file name for %1 in the inbox").arg(fileName).toStdString());
}

} // namespace corvane
