#pragma once
// Microsoft sign-in (module microsoft_oauth): the interactive authorization-code flow with
// PKCE in the system browser and a loopback redirect, the token endpoint's requests and
// their error mapping, and the address in an ID token. The endpoints, client ID and scopes
// are settings (AppSettings), with the identity platform's published v2.0 values as
// defaults; tests point them at the local stand-in (tests/fixtures/identity).
//
// Tokens (access, refresh, ID), codes and PKCE verifiers never reach a log or an error
// text: texts built from the platform's answers are cleaned of every secret of the request.

#include "base/app_settings.h"
#include "mail/mail_server_exception.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

namespace pod {
class LoopbackReceiver;
class PlainHttp;
} // namespace pod

/// The result of a token request.
struct MicrosoftTokenSet {
    QString accessToken;
    QDateTime expiresAt;                 // time of the answer + "expires_in"
    std::optional<QString> refreshToken; // when the answer carried one
    std::optional<QString> email;        // from the ID token
};

/// The sign-in or a token request failed; what() is the text for the user.
class MicrosoftSignInException : public MailServerException {
public:
    using MailServerException::MailServerException;
};

/// The stored sign-in can no longer be used: the user must sign in again.
class MicrosoftReconnectNeeded : public MailServerException {
public:
    using MailServerException::MailServerException;
};

/// Where and as whom the program signs in.
struct MicrosoftIdentitySettings {
    QString clientId;
    QUrl authorizeEndpoint;
    QUrl tokenEndpoint;
    QString issuer;
    QStringList scopes;

    static MicrosoftIdentitySettings from(const AppSettings& settings);
    /// The scopes joined with single spaces, as every request sends them.
    QString scopeText() const { return scopes.join(QLatin1Char(' ')); }
};

/// "http://localhost": the loopback address with no port and no path. Each sign-in listens
/// on a port of its own and sends this address with that port.
QUrl microsoftRedirectUri();

/// The address in an ID token: "email", else "preferred_username"; none when the token is
/// malformed. The signature is not checked (the token comes straight from the token endpoint).
std::optional<QString> _emailFromIdToken(QByteArrayView idToken);

/// Form fields of a token request, in order.
using TokenForm = QList<QPair<QString, QString>>;  // as pod::FormFields

/// Talks to the token endpoint. One per process; holds one long-lived HTTP client.
class MicrosoftIdentity {
public:
    explicit MicrosoftIdentity(MicrosoftIdentitySettings settings);
    ~MicrosoftIdentity();
    MicrosoftIdentity(const MicrosoftIdentity&) = delete;
    MicrosoftIdentity& operator=(const MicrosoftIdentity&) = delete;

    const MicrosoftIdentitySettings& settings() const { return m_settings; }

    /// POSTs `form` to the token endpoint. 200 gives the token set; "invalid_grant" and
    /// "interaction_required" throw MicrosoftReconnectNeeded with the first line of the
    /// description; any other answer or failure throws MicrosoftSignInException.
    QCoro::Task<MicrosoftTokenSet> _tokenRequest(TokenForm form);

private:
    MicrosoftIdentitySettings m_settings;
    std::unique_ptr<pod::PlainHttp> m_http;
};

/// One interactive sign-in: opens the authorization page through `openBrowser` and waits
/// for the browser's redirect to a loopback listener on a port of its own, which closes
/// after the first redirect or a cancel. Failures are MicrosoftSignInExceptions with the
/// texts the user sees ("Sign-in was cancelled.", ...); no stored token is touched.
class MicrosoftSignIn : public QObject {
    Q_OBJECT
public:
    using BrowserOpener = std::function<void(const QUrl& authorizationUrl)>;

    MicrosoftSignIn(MicrosoftIdentity& identity, BrowserOpener openBrowser);
    ~MicrosoftSignIn() override;

    /// Runs the sign-in once. `loginHint`: the address typed by the user, if any.
    QCoro::Task<MicrosoftTokenSet> run(std::optional<QString> loginHint);
    /// Ends a running sign-in with "Sign-in was cancelled." (the browser never came back).
    void cancel();

private:
    QCoro::Task<MicrosoftTokenSet> finish(QUrlQuery response, QString state, QString redirect, QString verifier);

    MicrosoftIdentity& m_identity;
    BrowserOpener m_openBrowser;
    std::unique_ptr<pod::LoopbackReceiver> m_receiver;
    bool m_cancelled = false;
};

/// `signInWithMicrosoft(loginHint)`: a MicrosoftSignIn run to its end.
QCoro::Task<MicrosoftTokenSet> signInWithMicrosoft(MicrosoftIdentity& identity, MicrosoftSignIn::BrowserOpener openBrowser,
                                                   std::optional<QString> loginHint);

} // namespace corvane
