#pragma once
// What the mail service client needs from the signed-in user: the WebID, the raw ID token
// that proves it to the service, the Pod root, a way to renew the tokens once when the
// service finds the ID token expired, and where pulled envelopes are stored. The signed-in
// Solid session with its Pod client provides it (solid_service_account.h); tests their own.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

class MailServiceAccount {
public:
    virtual ~MailServiceAccount() = default;

    /// The signed-in user's WebID; none when signed out.
    virtual std::optional<QString> webId() const = 0;
    /// The raw ID token of the current sign-in; empty when there is none.
    virtual QString idToken() const = 0;
    /// The signed-in user's Pod root: the storage the WebID's profile names.
    virtual QCoro::Task<QUrl> podRoot() = 0;
    /// Fresh tokens from the Solid server now (refresh token or client credentials).
    virtual QCoro::Task<void> renewSession() = 0;
    /// Writes `turtle` unchanged as `fileName` in the inbox folder, with the Pod's file
    /// encryption off. A name that holds the same envelope already counts as stored; one
    /// that holds other mail is kept, and the envelope goes under a numbered name.
    virtual QCoro::Task<void> storeInInbox(QString fileName, QString turtle) = 0;
};

} // namespace corvane
