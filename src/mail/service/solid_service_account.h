#pragma once
// The mail service account of the signed-in Solid session and its Pod client.

#include "mail/service/mail_service_account.h"

namespace corvane::pod {
class PodClient;
class SolidSession;
} // namespace corvane::pod

namespace corvane {

class SolidServiceAccount final : public MailServiceAccount {
public:
    /// Both must outlive this object.
    SolidServiceAccount(pod::SolidSession& session, pod::PodClient& pod) : session_(session), pod_(pod) {}

    std::optional<QString> webId() const override;
    QString idToken() const override;
    QCoro::Task<QUrl> podRoot() override;
    QCoro::Task<void> renewSession() override;
    QCoro::Task<void> storeInInbox(QString fileName, QString turtle) override;

private:
    pod::SolidSession& session_;
    pod::PodClient& pod_;
};

} // namespace corvane
