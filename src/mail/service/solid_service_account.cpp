#include "mail/service/solid_service_account.h"

#include "pod/auth/solid_session.h"
#include "pod/client/pod_client.h"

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
    pod::WriteOptions options;
    options.encrypted = false;
    options.overwrite = true;
    co_await pod_.writeResource(QStringLiteral("inbox/") + fileName, turtle, options);
}

} // namespace corvane
