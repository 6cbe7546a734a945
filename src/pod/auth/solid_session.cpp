/*
 * Signs in to a Solid server, holds the resulting session with its tokens, and sends requests with
 * DPoP credentials. Both kinds of new sign-in run discovery, a token request, acceptTokens and
 * establish; continueStoredSession rebuilds a session from the SecretStore and sets it without
 * establish. send first renews a stale access token, and refreshGate keeps such refreshes from
 * overlapping. Other calls can run during each co_await, so a refresh works on a copy of the
 * session and compares generation before putting it back.
 */
#include "pod/auth/solid_session.h"

#include "base/app_settings.h"
#include "base/log.h"
#include "pod/auth/client_identity.h"
#include "pod/auth/dpop_nonces.h"
#include "pod/auth/dpop_proof.h"
#include "pod/auth/id_token.h"
#include "pod/auth/jose.h"
#include "pod/auth/loopback_receiver.h"
#include "pod/auth/pkce.h"
#include "pod/auth/plain_http.h"
#include "pod/auth/provider_discovery.h"
#include "pod/auth/random_token.h"
#include "pod/auth/refresh_gate.h"
#include "pod/auth/stored_session.h"
#include "pod/auth/token_endpoint.h"
#include "pod/auth/webid_issuers.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QUrlQuery>

namespace corvane::pod {
namespace {

constexpr char16_t kLog[] = u"solid_session";
// Refresh a little before the server's expiry, so a request never arrives with a token
// that expires on the way.
constexpr qint64 kRefreshMarginSecs = 30;

const char kNotSignedIn[] = "Not signed in to a Solid server.";
const char kExpired[] = "The saved sign-in has expired. Please log in again.";
const char kCancelled[] = "The sign-in was cancelled in the browser.";

qint64 nowSecs()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Servers' OAuth error codes are short ASCII words; nothing else goes into a message.
QString printableCode(const QString& code)
{
    QString out;
    // At most 64 characters are looked at; a code made only of other characters gives an empty
    // string.
    for (QChar c : code.left(64)) {
        if (c.isLetterOrNumber() || c == u'_' || c == u'-')
            out += c;
    }
    return out;
}

// The provider no longer honours the grant or the client: only a new sign-in helps.
bool meansSignInIsOver(const TokenRequestRefused& refused)
{
    // On other refusals the callers pass the error on and leave the session and its stored entry
    // alone, so a later try can still succeed.
    return refused.error() == u"invalid_grant" || refused.error() == u"invalid_client"
        || refused.error() == u"unauthorized_client";
}

// Deletes through the event loop, since the receiver may be released while a call it started is
// still on the stack.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

SolidSessionOptions SolidSessionOptions::fromAppSettings()
{
    const AppSettings settings = appSettings();
    SolidSessionOptions options;
    options.loopbackRedirectUri = QUrl(settings.loopbackRedirectUri);
    options.clientProfileDocument = QUrl(settings.clientProfileDocument());
    options.registeredClientId = settings.solidClientId;
    return options;
}

// Everything a signed-in session holds. Replaced whole on each sign-in; refreshes update
// the tokens in place.
struct SignedIn {
    SignInGrant grant = SignInGrant::AuthorizationCode;
    ProviderConfiguration provider;
    // Fetched at sign-in or continuation; a refresh checks new tokens against this same set
    // without fetching it again.
    nlohmann::json providerKeys;
    // DPoP binds the access token to this key, so token requests and resource requests of one
    // session have to use the same one.
    PKey dpopKey;
    ClientIdentity client;
    // Empty until acceptTokens reads it from a verified token, or filled beforehand from the
    // stored session. Once set, tokens for another WebID are refused.
    QString webId;
    QString accessToken;
    qint64 accessExpiresAt = 0;  // 0: the server did not say
    QString idToken;
    // Used by browser sessions only; client credentials ask for a new access token with their
    // secret.
    QString refreshToken;
    bool remember = false;  // keep in the SecretStore for "Continue"
};

struct SolidSession::Impl {
    Impl(SecretStore& store, SolidSessionOptions opts) : secrets(store), options(std::move(opts)) {}

    // Held by reference: the store has to outlive the session.
    SecretStore& secrets;
    SolidSessionOptions options;
    PlainHttp http;
    // Shared by token requests and send; emptied on sign-out.
    DpopNonces nonces;
    std::optional<SignedIn> session;
    // Bumped by every sign-in and sign-out, so a refresh that started before cannot write
    // its tokens into a session that is no longer there.
    quint64 generation = 0;
    // Set from the opening of the loopback port until that browser sign-in ends.
    std::unique_ptr<LoopbackReceiver, DeleteLater> receiver;
    bool browserSignInCancelled = false;  // cancelled before the loopback was listening
    RefreshGate refreshGate;

    QCoro::Task<TokenResponse> grantTokens(const SignedIn& state);
    void acceptTokens(SignedIn& state, const TokenResponse& tokens);
    QCoro::Task<void> refresh();
    QCoro::Task<void> ensureFreshAccessToken();
    QCoro::Task<void> establish(SignedIn state);
    QCoro::Task<bool> persist(const SignedIn& state);
    QCoro::Task<void> forget();
};

// Asks for tokens without involving the user: client credentials ask anew, while a browser session
// spends its refresh token. A client with a secret identifies itself in the Basic header; in the
// refresh request a client without one puts client_id into the form instead. `state` is not
// changed here, so the caller must hand the response to acceptTokens.
QCoro::Task<TokenResponse> SolidSession::Impl::grantTokens(const SignedIn& state)
{
    const QUrl endpoint = state.provider.tokenEndpoint;
    const QByteArray basic = state.client.clientSecret.isEmpty()
        ? QByteArray()
        : clientBasicAuthorization(state.client.clientId, state.client.clientSecret);
    if (state.grant == SignInGrant::ClientCredentials)
        co_return co_await requestToken(http, state.dpopKey.get(), nonces, endpoint,
                                        {{QStringLiteral("grant_type"), QStringLiteral("client_credentials")}}, basic);
    if (state.refreshToken.isEmpty())
        throw StoredSessionExpired(kExpired);
    FormFields fields{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                      {QStringLiteral("refresh_token"), state.refreshToken}};
    if (basic.isEmpty())
        fields.append({QStringLiteral("client_id"), state.client.clientId});
    co_return co_await requestToken(http, state.dpopKey.get(), nonces, endpoint, fields, basic);
}

// Checks what the token endpoint returned and takes it into `state`. The WebID comes from
// the verified ID token (browser sign-in) or the verified access token (client
// credentials, which gives no ID token); a refresh must not change it.
void SolidSession::Impl::acceptTokens(SignedIn& state, const TokenResponse& tokens)
{
    // Every check comes before the first assignment, so a throw leaves `state` as it was. webId
    // stays empty when a refresh brings no ID token, and the WebID already known is then kept.
    QString webId;
    if (!tokens.idToken.isEmpty()) {
        const auto claims = verifyProviderToken(tokens.idToken.toUtf8(), state.providerKeys,
                                                {state.provider.issuer, state.client.clientId, nowSecs()});
        webId = webIdClaim(claims);
    } else if (state.grant == SignInGrant::ClientCredentials) {
        // An ID token names the client as its audience; an access token need not, so no client id
        // is given for the check.
        const auto claims
            = verifyProviderToken(tokens.accessToken.toUtf8(), state.providerKeys, {state.provider.issuer, {}, nowSecs()});
        webId = webIdClaim(claims);
    } else if (state.webId.isEmpty()) {
        throw SignInError("The Solid server gave no ID token.");
    }
    if (!webId.isEmpty()) {
        if (!state.webId.isEmpty() && webId != state.webId)
            throw SignInError("The Solid server answered for another WebID.");
        state.webId = webId;
    }
    state.accessToken = tokens.accessToken;
    // An expiresIn of 300 received at second 1000 gives 1300, and with the margin of 30 the token
    // counts as stale from 1270 on. Without a positive lifetime the value is 0, and the token
    // never goes stale by time.
    state.accessExpiresAt = tokens.expiresIn > 0 ? nowSecs() + tokens.expiresIn : 0;
    if (!tokens.idToken.isEmpty())
        state.idToken = tokens.idToken;
    if (!tokens.refreshToken.isEmpty())
        state.refreshToken = tokens.refreshToken;  // providers may rotate it on every use
}

// Fetches new tokens into a copy and swaps it in at the end, so a failed request leaves the
// current tokens untouched. The caller must have checked that a session exists and must have
// entered refreshGate.
QCoro::Task<void> SolidSession::Impl::refresh()
{
    const quint64 started = generation;
    SignedIn next = *session;
    const QString oldRefreshToken = next.refreshToken;
    bool refused = false;
    try {
        acceptTokens(next, co_await grantTokens(next));
    } catch (const TokenRequestRefused& error) {
        if (!meansSignInIsOver(error))
            throw;
        // C++ allows no co_await inside a catch block, so the handler only notes the refusal and
        // forget is awaited below.
        refused = true;
    }
    if (refused) {
        // After a sign-out or a new sign-in during the request, this refusal concerns a session
        // that is gone; forgetting now would wipe its successor and the stored entry.
        if (generation == started) {
            logLine(kLog, QStringLiteral("the server refused the saved sign-in; signed out"));
            co_await forget();
        }
        throw StoredSessionExpired(kExpired);
    }
    if (generation != started || !session)
        throw SignInError(kNotSignedIn);  // signed out (or in again) meanwhile
    session = next;
    // The stored form holds no access token, so it goes out of date only when the refresh token
    // was replaced.
    if (session->refreshToken != oldRefreshToken && session->remember)
        co_await persist(*session);
}

// Returns once there is a session whose access token is not about to expire, and throws if there
// is no session or the refresh fails. The loop looks at everything again after each wait: a caller
// that waited for another's successful refresh finds a fresh token and leaves without a request of
// its own.
QCoro::Task<void> SolidSession::Impl::ensureFreshAccessToken()
{
    for (;;) {
        if (!session)
            throw SignInError(kNotSignedIn);
        const bool stale = session->accessToken.isEmpty()
            || (session->accessExpiresAt > 0 && nowSecs() + kRefreshMarginSecs >= session->accessExpiresAt);
        if (!stale)
            co_return;
        if (refreshGate.busy()) {
            co_await qCoro(&refreshGate, &RefreshGate::left);
            continue;  // look again: the refresh may have failed or signed out
        }
        // No co_await lies between the busy check and this line, so two callers cannot both get
        // in.
        refreshGate.enter();
        try {
            co_await refresh();
        } catch (...) {
            // A failed refresh must open the gate too, or the callers waiting for `left` would
            // never resume.
            refreshGate.leave();
            throw;
        }
        refreshGate.leave();
    }
}

// Takes a freshly signed-in state: the WebID must name the issuer, then it becomes the
// session and is kept for "Continue" when wanted.
QCoro::Task<void> SolidSession::Impl::establish(SignedIn state)
{
    // Comes before any change: if it throws, the former session stays in force.
    co_await requireIssuerNamedByWebId(http, state.webId, state.provider.issuer);
    // A refresh still running for the former session now finds another number and drops its
    // tokens.
    ++generation;
    session = state;
    logLine(kLog, QStringLiteral("signed in as %1 at %2").arg(state.webId, state.provider.issuer));
    // A browser sign-in without a refresh token (the user did not choose to stay signed
    // in) has nothing that "Continue" could use later.
    const bool resumable = state.grant == SignInGrant::ClientCredentials || !state.refreshToken.isEmpty();
    // The store is left alone here, so an entry from an earlier sign-in stays in it.
    if (!state.remember)
        co_return;
    if (!resumable) {
        // An older entry would make "Continue" bring back a different sign-in from the one just
        // made.
        co_await secrets.remove(options.storeKey);
        logLine(kLog, QStringLiteral("the server gave no refresh token; the sign-in lasts until the program ends"));
    } else if (!co_await persist(state)) {
        logLine(kLog, QStringLiteral("the sign-in could not be kept on this device; it lasts until the program ends"));
    }
}

// Saves what continueStoredSession needs to ask for new tokens; the provider's configuration and
// keys are left out and fetched again then. The DPoP key goes along because the refresh token may
// be bound to it. The text contains this private key and any client secret, so it must go nowhere
// but the SecretStore.
QCoro::Task<bool> SolidSession::Impl::persist(const SignedIn& state)
{
    StoredSession stored;
    stored.grant = state.grant;
    stored.issuer = state.provider.issuer;
    stored.webId = state.webId;
    stored.clientId = state.client.clientId;
    stored.clientSecret = state.client.clientSecret;
    stored.refreshToken = state.grant == SignInGrant::AuthorizationCode ? state.refreshToken : QString();
    stored.dpopKeyPem = privateKeyPem(state.dpopKey.get());
    co_return co_await secrets.write(options.storeKey, stored.toJson());
}

QCoro::Task<void> SolidSession::Impl::forget()
{
    // Everything in memory is cleared before the first suspension, so other calls see the sign-out
    // at once, even while the store is still removing the entry.
    ++generation;
    session.reset();
    nonces.clear();
    co_await secrets.remove(options.storeKey);
}

SolidSession::SolidSession(SecretStore& secrets, SolidSessionOptions options)
    : d(std::make_unique<Impl>(secrets, std::move(options)))
{
}

SolidSession::~SolidSession() = default;

// Runs the authorization code flow with PKCE: discover the provider, open the loopback port, send
// the browser off, check its answer and trade the code for tokens. openUrl is called at most once,
// when the port is already listening. An existing session stays in use until establish replaces
// it.
QCoro::Task<void> SolidSession::signInWithBrowser(QUrl server, std::function<void(const QUrl&)> openUrl)
{
    // Ends an earlier browser sign-in that still waits for its redirect. This also sets the flag,
    // so it has to be cleared afterwards for the new attempt.
    cancelBrowserSignIn();
    d->browserSignInCancelled = false;
    ProviderConfiguration provider;
    nlohmann::json keys;
    try {
        provider = co_await discoverProvider(d->http, server);
        keys = co_await fetchProviderKeys(d->http, provider.jwksUri);
    } catch (const std::exception&) {
        // A cancel aborts these requests; the sign-in ends as cancelled, not as unreachable.
        if (d->browserSignInCancelled)
            throw SignInCancelled(kCancelled);
        throw;
    }
    // While a session exists, a cancel aborts no requests, so discovery may succeed in spite of it
    // and only the flag shows it.
    if (d->browserSignInCancelled)
        throw SignInCancelled(kCancelled);

    // The port has to be open before the client identity and the authorization address are made:
    // with port 0 the redirect URI is not known earlier.
    d->receiver.reset(new LoopbackReceiver(d->options.loopbackRedirectUri));
    LoopbackReceiver* receiver = d->receiver.get();
    // However this sign-in ends, the loopback port is given back at once.
    struct StopListening {
        Impl* impl;
        LoopbackReceiver* receiver;
        ~StopListening()
        {
            // A newer sign-in may have put its own receiver here, and the end of this one must not
            // stop it. The old pointer is then only compared, not used.
            if (impl->receiver.get() != receiver)
                return;
            // reset only schedules the deletion, so the port is closed here explicitly. After a
            // received redirect this does nothing, as finish has already run.
            receiver->cancel();
            impl->receiver.reset();
        }
    } stopListening{d.get(), receiver};
    const QUrl redirectUri = receiver->redirectUri();
    // An id from the settings is used without a secret; otherwise the choice depends on the
    // provider and on the redirect URI with its real port.
    const ClientIdentity client = !d->options.registeredClientId.isEmpty()
        ? ClientIdentity{d->options.registeredClientId, {}}
        : co_await chooseClientIdentity(d->http, provider, d->options.clientProfileDocument, redirectUri);

    // Only the challenge passes through the browser; the verifier stays here until the token
    // request.
    const Pkce pkce = makePkce();
    const QString state = QString::fromLatin1(randomUrlToken(24));
    // The provider grants offline_access (a refresh token) only with an explicit consent.
    const QByteArray parameters = formEncode({{QStringLiteral("response_type"), QStringLiteral("code")},
                                              {QStringLiteral("client_id"), client.clientId},
                                              {QStringLiteral("redirect_uri"), redirectUri.toString(QUrl::FullyEncoded)},
                                              {QStringLiteral("scope"), QString::fromLatin1(kSignInScope)},
                                              {QStringLiteral("state"), state},
                                              {QStringLiteral("code_challenge"), QString::fromLatin1(pkce.challenge)},
                                              {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                                              {QStringLiteral("prompt"), QStringLiteral("consent")}});
    QUrl authorization = provider.authorizationEndpoint;
    // An endpoint may carry a query of its own, which has to survive: "a=1" becomes
    // "a=1&response_type=code" and so on.
    const QString existing = authorization.query(QUrl::FullyEncoded);
    authorization.setQuery((existing.isEmpty() ? QString() : existing + u'&') + QString::fromLatin1(parameters),
                           QUrl::StrictMode);

    // Must come before openUrl, so that no request without this state can end the wait.
    receiver->expectState(state);
    openUrl(authorization);
    const QUrlQuery answer = co_await receiver->waitForRedirect();

    if (answer.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state)
        throw SignInError("The browser sign-in answer does not belong to this sign-in.");
    if (answer.hasQueryItem(QStringLiteral("error"))) {
        const QString error = printableCode(answer.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded));
        // SignInCancelled is also a SignInError, so a caller that treats a refusal by the user
        // differently has to catch it first.
        if (error == u"access_denied")
            throw SignInCancelled(kCancelled);
        throw SignInError(QStringLiteral("The Solid server refused the sign-in (%1).").arg(error).toStdString());
    }
    // RFC 9207: the answer must come from the issuer we started with, not another one the
    // browser was sent to (mix-up attack).
    const bool hasIss = answer.hasQueryItem(QStringLiteral("iss"));
    // The comparison is exact, without the tolerance for a trailing slash that sameIssuer has. A
    // missing iss passes only if the provider does not announce that it sends one.
    if ((hasIss && answer.queryItemValue(QStringLiteral("iss"), QUrl::FullyDecoded) != provider.issuer)
        || (!hasIss && provider.issParameterSupported))
        throw SignInError("The browser sign-in answer came from another server.");
    const QString code = answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        throw SignInError("The browser sign-in answer has no authorization code.");

    SignedIn next;
    next.grant = SignInGrant::AuthorizationCode;
    next.provider = provider;
    next.providerKeys = keys;
    // Each browser sign-in gets a new key, which then serves the session's later token and
    // resource requests too.
    next.dpopKey = generateP256Key();
    next.client = client;
    next.remember = true;
    // OAuth wants the same redirect URI here as in the authorization request, so both places
    // encode it the same way.
    FormFields fields{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                      {QStringLiteral("code"), code},
                      {QStringLiteral("redirect_uri"), redirectUri.toString(QUrl::FullyEncoded)},
                      {QStringLiteral("code_verifier"), QString::fromLatin1(pkce.verifier)}};
    if (client.clientSecret.isEmpty())
        fields.append({QStringLiteral("client_id"), client.clientId});
    const QByteArray basic
        = client.clientSecret.isEmpty() ? QByteArray() : clientBasicAuthorization(client.clientId, client.clientSecret);
    const TokenResponse tokens
        = co_await requestToken(d->http, next.dpopKey.get(), d->nonces, provider.tokenEndpoint, fields, basic);
    if (tokens.idToken.isEmpty())
        throw SignInError("The Solid server gave no ID token.");
    d->acceptTokens(next, tokens);
    co_await d->establish(std::move(next));
}

void SolidSession::cancelBrowserSignIn()
{
    // The flag reaches a sign-in that is still in discovery and has no receiver yet; once there is
    // one, cancelling it ends the wait for the redirect.
    d->browserSignInCancelled = true;
    if (d->receiver)
        d->receiver->cancel();
    // Not signed in, every request in flight belongs to a sign-in: a server that does not
    // answer would otherwise hold the cancel until the transfer timeout.
    if (!d->session)
        d->http.abortRequests();
}

// Signs in without a browser: the id and secret go to the token endpoint, and acceptTokens reads
// the WebID from the verified access token if no ID token comes with it. With `remember` the
// secret itself is stored, as it is what gets new tokens later.
QCoro::Task<void> SolidSession::signInWithClientCredentials(QUrl server, QString clientId, QString clientSecret,
                                                            bool remember)
{
    if (clientId.isEmpty() || clientSecret.isEmpty())
        throw SignInError("A client id and a client secret are both needed.");
    SignedIn next;
    next.grant = SignInGrant::ClientCredentials;
    next.provider = co_await discoverProvider(d->http, server);
    next.providerKeys = co_await fetchProviderKeys(d->http, next.provider.jwksUri);
    next.dpopKey = generateP256Key();
    next.client = {clientId, clientSecret};
    next.remember = remember;
    d->acceptTokens(next, co_await d->grantTokens(next));
    co_await d->establish(std::move(next));
}

// Rebuilds the saved sign-in and gets new tokens for it. False means that there is nothing usable
// or that it belongs to another server; a failed discovery or token request throws instead.
QCoro::Task<bool> SolidSession::continueStoredSession(std::optional<QUrl> server)
{
    const auto text = co_await d->secrets.read(d->options.storeKey);
    if (!text)
        co_return false;
    const auto stored = StoredSession::fromJson(*text);
    if (!stored) {
        // An entry that cannot be parsed would fail at every try, so it is removed.
        co_await d->secrets.remove(d->options.storeKey);
        co_return false;
    }
    // A session with another server stays kept: only a new sign-in replaces it.
    if (server && !sameIssuer(stored->issuer, server->toString()))
        co_return false;

    SignedIn next;
    next.grant = stored->grant;
    // An unreachable server throws here, before anything is removed, so the entry is still there
    // for a later try.
    next.provider = co_await discoverProvider(d->http, QUrl(stored->issuer));
    next.providerKeys = co_await fetchProviderKeys(d->http, next.provider.jwksUri);
    next.dpopKey = stored->dpopKeyPem.isEmpty() ? nullptr : privateKeyFromPem(stored->dpopKeyPem);
    // Client credentials can get a token for any new key. A stored refresh token may be bound to
    // the lost key, so a browser session without its key is dropped below.
    if (!next.dpopKey && stored->grant == SignInGrant::ClientCredentials)
        next.dpopKey = generateP256Key();
    if (!next.dpopKey) {
        co_await d->secrets.remove(d->options.storeKey);
        co_return false;
    }
    next.client = {stored->clientId, stored->clientSecret};
    // Set before acceptTokens, which then refuses tokens for another WebID and keeps this one when
    // the answer has no ID token.
    next.webId = stored->webId;
    next.refreshToken = stored->refreshToken;
    next.remember = true;

    TokenResponse tokens;
    bool refused = false;
    try {
        tokens = co_await d->grantTokens(next);
    } catch (const TokenRequestRefused& error) {
        if (!meansSignInIsOver(error))
            throw;
        refused = true;
    }
    if (refused) {
        co_await d->secrets.remove(d->options.storeKey);
        throw StoredSessionExpired(kExpired);
    }
    // The issuer named by the WebID is not looked up again here; establish did that before the
    // entry was first written.
    d->acceptTokens(next, tokens);
    ++d->generation;
    d->session = next;
    logLine(kLog, QStringLiteral("continued the saved sign-in of %1 at %2").arg(next.webId, next.provider.issuer));
    // A refresh token used once may be spent: keep the one that replaced it.
    if (next.refreshToken != stored->refreshToken)
        co_await d->persist(next);
    co_return true;
}

QCoro::Task<void> SolidSession::signOut()
{
    cancelBrowserSignIn();
    // Read before forget clears the session. forget runs even when nobody is signed in, so a saved
    // sign-in that was not continued is removed as well.
    const bool wasSignedIn = d->session.has_value();
    co_await d->forget();
    if (wasSignedIn)
        logLine(kLog, QStringLiteral("signed out"));
}

bool SolidSession::isSignedIn() const
{
    return d->session.has_value();
}

std::optional<QString> SolidSession::webId() const
{
    if (!d->session)
        return std::nullopt;
    return d->session->webId;
}

QUrl SolidSession::issuer() const
{
    return d->session ? QUrl(d->session->provider.issuer) : QUrl();
}

QString SolidSession::idToken() const
{
    return d->session ? d->session->idToken : QString();
}

// Refreshes at once, whatever the expiry says. If a refresh is already under way, its end is
// awaited in place of a second one, and the return does not tell whether it succeeded.
QCoro::Task<void> SolidSession::renewTokens()
{
    if (!d->session)
        throw SignInError(kNotSignedIn);
    if (d->refreshGate.busy()) {
        co_await qCoro(&d->refreshGate, &RefreshGate::left);
        co_return;
    }
    d->refreshGate.enter();
    try {
        co_await d->refresh();
    } catch (...) {
        d->refreshGate.leave();
        throw;
    }
    d->refreshGate.leave();
}

// Sends a request with the session's credentials, and once more if the server answers with a DPoP
// nonce challenge. Any other answer, error statuses included, is returned as it is.
QCoro::Task<HttpResponse> SolidSession::send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body)
{
    co_await d->ensureFreshAccessToken();
    // Credentials are ours to set, never the caller's.
    headers.removeIf([](const auto& header) {
        return QByteArrayView(header.first).compare("Authorization", Qt::CaseInsensitive) == 0
            || QByteArrayView(header.first).compare("DPoP", Qt::CaseInsensitive) == 0;
    });
    HttpResponse response;
    // The first proof may lack the nonce the server wants. The challenge goes through
    // nonces.remember, so the second proof can carry it; a second challenge is returned to the
    // caller.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A sign-out can happen during the request of the first attempt.
        if (!d->session)
            throw SignInError(kNotSignedIn);
        // Token and key are copied together, so they still match each other if the session is
        // replaced while the request runs.
        const QString token = d->session->accessToken;
        const PKey key = d->session->dpopKey;
        HttpHeaders withCredentials = headers;
        withCredentials.append({"Authorization", "DPoP " + token.toUtf8()});
        // The proof covers method, address, token and nonce, so each attempt needs its own.
        withCredentials.append({"DPoP", makeDpopProofNow(key.get(), method, url, token, d->nonces.nonceFor(url))});
        response = co_await d->http.send(method, url, withCredentials, body);
        d->nonces.remember(url, response);
        if (!isDpopNonceChallenge(response))
            break;
    }
    co_return response;
}

// Works without a session and adds no credentials.
QCoro::Task<HttpResponse> SolidSession::sendPublic(QByteArray method, QUrl url, HttpHeaders headers, bool followRedirects)
{
    // Credentials given by the caller are dropped too, since a followed redirect would carry them
    // on to another server.
    headers.removeIf([](const auto& header) {
        return QByteArrayView(header.first).compare("Authorization", Qt::CaseInsensitive) == 0
            || QByteArrayView(header.first).compare("DPoP", Qt::CaseInsensitive) == 0;
    });
    // Methods other than GET do not follow redirects even when asked to; the redirect answer
    // itself is returned.
    if (followRedirects && method == "GET")
        co_return co_await d->http.getFollowingRedirects(std::move(url), std::move(headers));
    co_return co_await d->http.send(std::move(method), std::move(url), std::move(headers));
}

} // namespace corvane::pod
