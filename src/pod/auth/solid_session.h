#pragma once
// The signed-in Solid session: Solid-OIDC sign-in (browser authorization-code flow with
// PKCE, or client credentials), DPoP-bound access tokens, refresh, and sign-out. Every
// Pod request of the program goes through `send`, which adds the access token and a fresh
// DPoP proof, answers a DPoP-Nonce challenge once, and never follows redirects, so
// credentials reach only the URL the program asked for.
//
// One object lives for the whole process (one signed-in user per process); it starts
// signed out and its sign-in operations fill it in. Failures throw `SignInError` (or one
// of its kinds, sign_in_error.h) whose what() is the one-line text shown to the user.

#include "pod/auth/sign_in_error.h"
#include "pod/http/http_types.h"
#include "pod/secret_store.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::pod {

struct SolidSessionOptions {
    /// Where the browser returns after sign-in (a loopback http URL). Port 0 picks a free
    /// port when the sign-in starts (tests, and a second program instance).
    QUrl loopbackRedirectUri;
    /// The client identifier document; used when the issuer can fetch it (not a loopback issuer).
    QUrl clientProfileDocument;
    /// The SecretStore key under which the session is kept for "Continue".
    QString storeKey = QStringLiteral("corvane.solid.session");
    /// A public client registered beforehand at the server, used by browser sign-ins
    /// instead of the profile document or a new registration. Empty: none.
    QString registeredClientId;

    /// Values from the product-wide settings.
    static SolidSessionOptions fromAppSettings();
};

class SolidSession final : public AuthenticatedHttp {
public:
    /// `secrets` must outlive the session; it keeps the sign-in for "Continue".
    explicit SolidSession(SecretStore& secrets, SolidSessionOptions options = SolidSessionOptions::fromAppSettings());
    ~SolidSession() override;
    SolidSession(const SolidSession&) = delete;
    SolidSession& operator=(const SolidSession&) = delete;

    // --- Signing in (each replaces any previous sign-in of this object) ---

    /// Browser sign-in at `server` (the OIDC issuer): `openUrl` is called once with the
    /// authorization URL for the user's browser; completes when the browser comes back to
    /// the loopback redirect. Keeps the session in the SecretStore (when it can).
    QCoro::Task<void> signInWithBrowser(QUrl server, std::function<void(const QUrl&)> openUrl);
    /// Cancels a browser sign-in under way; it then throws SignInCancelled. While nobody is
    /// signed in it also aborts the requests in flight, so a sign-in step waiting for the
    /// server (a kept session being continued, too) fails at once.
    void cancelBrowserSignIn();
    /// Sign-in with a client id and secret issued by the server's account page (command
    /// line, automation, tests). `remember` keeps the credentials in the SecretStore.
    QCoro::Task<void> signInWithClientCredentials(QUrl server, QString clientId, QString clientSecret,
                                                  bool remember = false);
    /// "Continue": restores the session kept in the SecretStore. Returns false when none is
    /// kept, or it belongs to another server than `server` (when given; it is then kept, for
    /// only a new sign-in replaces it). Throws StoredSessionExpired when the server refuses it.
    QCoro::Task<bool> continueStoredSession(std::optional<QUrl> server = std::nullopt);
    /// Forgets the tokens in memory and in the SecretStore.
    QCoro::Task<void> signOut();

    // --- The signed-in user ---

    bool isSignedIn() const;
    /// The `webid` claim of the sign-in; none when signed out.
    std::optional<QString> webId() const override;
    /// The OIDC issuer the user signed in with (ends with "/"); empty when signed out.
    QUrl issuer() const;
    /// The raw ID token of the last sign-in or refresh; empty when the grant gave none
    /// (client credentials) or when signed out.
    QString idToken() const;
    /// Asks the server for fresh tokens now (the refresh token of a browser sign-in, or
    /// the client credentials), for when another service refused our ID token as expired.
    /// A caller arriving while a refresh runs shares it. Throws like `send`.
    QCoro::Task<void> renewTokens();

    /// Sends one request as the signed-in user (see AuthenticatedHttp). Refreshes an
    /// expired access token first. Throws SignInError when signed out.
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body) override;
    QCoro::Task<HttpResponse> sendPublic(QByteArray method, QUrl url, HttpHeaders headers, bool followRedirects) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane::pod
