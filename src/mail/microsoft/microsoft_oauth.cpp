/*
 * Signs a user in with the OAuth authorization-code flow and PKCE, and turns the answer into a
 * MicrosoftTokenSet. MicrosoftSignIn::run() opens a loopback receiver, sends the browser to the
 * authorization address and waits for the redirect. finish() checks the redirect's error, state
 * and code, in that order, and then has MicrosoftIdentity::_tokenRequest() trade the code for
 * tokens. The state, redirect address and verifier made in run() must reach finish() unchanged,
 * because the two requests are tied together by them.
 */
#include "mail/microsoft/microsoft_oauth.h"

#include "pod/auth/loopback_receiver.h"
#include "pod/auth/pkce.h"
#include "pod/auth/plain_http.h"
#include "pod/auth/sign_in_error.h"
#include "pod/auth/token_endpoint.h"

#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using PlainJson = nlohmann::json;

QString fromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// Removes every secret of the request (and any token the answer itself carried) from a
/// text built from the platform's answer, so it can be shown and logged.
QString withoutSecrets(QString text, const QStringList& secrets)
{
    // An empty or very short value would match all over the text and make the message unreadable,
    // hence the minimum length.
    for (const QString& secret : secrets) {
        if (secret.size() >= 8)
            text.replace(secret, QStringLiteral("[hidden]"));
    }
    return text;
}

QString firstLine(const QString& text)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return (end < 0 ? text : text.left(end)).trimmed();
}

// A missing key, a value that is not a string and an empty string all give an empty result, so
// callers need only test isEmpty().
QString textField(const PlainJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return fromStd(it->get<std::string>());
}

/// 32 lowercase hexadecimal characters from 16 bytes of the system's secure random source.
QString randomState()
{
    QByteArray bytes(16, '\0');
    // The range is filled as four 32-bit words, so the buffer's size has to stay a multiple of
    // four.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

/// Equal texts, compared over their whole length without an early exit.
bool sameInConstantTime(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // The lengths count as a difference too. The shorter text is padded with zeros below, so
    // without this "ab" would equal "ab" followed by a NUL.
    unsigned difference = static_cast<unsigned>(x.size() ^ y.size());
    const qsizetype n = std::max(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const auto cx = static_cast<unsigned char>(i < x.size() ? x[i] : 0);
        const auto cy = static_cast<unsigned char>(i < y.size() ? y[i] : 0);
        difference |= cx ^ cy;
    }
    return difference == 0;
}

/// A value of the redirect's query, decoded as a form ("+" is a space).
std::optional<QString> queryValue(const QUrlQuery& query, const QString& key)
{
    if (!query.hasQueryItem(key))
        return std::nullopt;
    // The raw form is needed to tell a '+' that means a blank from an encoded plus. Blanks are put
    // in before percent-decoding, so "a+b%2Bc" becomes "a b+c"; the other order would lose the
    // plus.
    QByteArray raw = query.queryItemValue(key, QUrl::FullyEncoded).toUtf8();
    raw.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
}

} // namespace

MicrosoftIdentitySettings MicrosoftIdentitySettings::from(const AppSettings& settings)
{
    MicrosoftIdentitySettings identity;
    identity.clientId = settings.microsoftApplicationId;
    identity.authorizeEndpoint = QUrl(settings.microsoftAuthorizeEndpoint);
    identity.tokenEndpoint = QUrl(settings.microsoftTokenEndpoint);
    identity.issuer = settings.microsoftIssuer;
    // Skipping empty parts keeps doubled blanks in the setting from producing empty scopes.
    identity.scopes = settings.microsoftScopes.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return identity;
}

// The base address, without a port: run() sets port 0 on one copy to listen, and the port it was
// given on another for the browser.
QUrl microsoftRedirectUri()
{
    return QUrl(QStringLiteral("http://localhost"));
}

std::optional<QString> _emailFromIdToken(QByteArrayView idToken)
{
    const QList<QByteArrayView> parts = [&] {
        QList<QByteArrayView> list;
        qsizetype start = 0;
        // Running one step past the last character closes the final part, so "a.b" gives two parts
        // and an empty token gives one empty part. The parts are views into idToken.
        for (qsizetype i = 0; i <= idToken.size(); ++i) {
            if (i == idToken.size() || idToken[i] == '.') {
                list.append(idToken.sliced(start, i - start));
                start = i + 1;
            }
        }
        return list;
    }();
    if (parts.size() < 2)
        return std::nullopt;
    QByteArray payload = parts[1].toByteArray();
    // Token parts come without base64 padding, so it is restored first: a payload of 6 characters
    // gets two '='.
    while (payload.size() % 4 != 0)
        payload += '=';
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& json = decoded.decoded;
    // With exceptions switched off, broken JSON comes back as a discarded value, so a bad token
    // means no address instead of a failed sign-in.
    const PlainJson claims = PlainJson::parse(json.begin(), json.end(), nullptr, false);
    if (claims.is_discarded() || !claims.is_object())
        return std::nullopt;
    // "email" wins over "preferred_username"; a claim that is not a string is passed over.
    for (const char* key : {"email", "preferred_username"}) {
        const auto it = claims.find(key);
        if (it != claims.end() && it->is_string())
            return fromStd(it->get<std::string>());
    }
    return std::nullopt;
}

MicrosoftIdentity::MicrosoftIdentity(MicrosoftIdentitySettings settings)
    : m_settings(std::move(settings)), m_http(std::make_unique<pod::PlainHttp>())
{
}

// Defined here, where the included header makes PlainHttp a complete type, which the unique_ptr
// needs to delete it.
MicrosoftIdentity::~MicrosoftIdentity() = default;

QCoro::Task<MicrosoftTokenSet> MicrosoftIdentity::_tokenRequest(TokenForm form)
{
    // Collects the values that must not show up in an error text, first from the form and further
    // down from the answer, as a server may repeat either in its description.
    QStringList secrets;
    for (const auto& [name, value] : form) {
        if (name == QLatin1String("code") || name == QLatin1String("code_verifier") || name == QLatin1String("refresh_token"))
            secrets.append(value);
    }

    pod::HttpResponse response;
    try {
        response = co_await m_http->send("POST", m_settings.tokenEndpoint,
                                         {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}},
                                         pod::formEncode(form));
    } catch (const std::exception& error) {
        throw MicrosoftSignInException(QStringLiteral("Couldn't reach Microsoft: %1").arg(QString::fromUtf8(error.what())));
    }
    // Taken as soon as the answer is in, because expires_in counts seconds from about then: 3600
    // means one hour after this moment.
    const QDateTime answeredAt = QDateTime::currentDateTimeUtc();

    const PlainJson body = PlainJson::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        // Never quote the body: a proxy's page may echo the request.
        throw MicrosoftSignInException(
            QStringLiteral("Microsoft's sign-in service gave an answer that is not JSON (HTTP %1).").arg(response.status));
    }
    for (const char* key : {"access_token", "refresh_token", "id_token"}) {
        const QString value = textField(body, key);
        if (!value.isEmpty())
            secrets.append(value);
    }

    if (response.status == 200) {
        MicrosoftTokenSet set;
        set.accessToken = textField(body, "access_token");
        if (set.accessToken.isEmpty())
            throw MicrosoftSignInException(QStringLiteral("Microsoft's answer carried no access token."));
        const auto expires = body.find("expires_in");
        qint64 seconds = 0;
        // The lifetime is accepted as a number or as text, so 3600 and "3600" give the same
        // result. A text that is not a number reads as 0, which puts the expiry at answeredAt.
        if (expires != body.end() && expires->is_number())
            seconds = static_cast<qint64>(expires->get<double>());
        else if (expires != body.end() && expires->is_string())
            seconds = textField(body, "expires_in").toLongLong();
        else
            throw MicrosoftSignInException(QStringLiteral("Microsoft's answer did not say how long the access token lasts."));
        set.expiresAt = answeredAt.addSecs(seconds);
        const QString refresh = textField(body, "refresh_token");
        // An answer without a refresh token is still a success, so the field is filled only when
        // one came.
        if (!refresh.isEmpty())
            set.refreshToken = refresh;
        const QString idToken = textField(body, "id_token");
        if (!idToken.isEmpty())
            set.email = _emailFromIdToken(idToken.toUtf8());
        co_return set;
    }

    QString error = textField(body, "error");
    if (error.isEmpty())
        error = QStringLiteral("error");
    // Only the first line of the description is kept, and secrets are removed from it before it
    // enters an exception.
    const QString description = withoutSecrets(firstLine(textField(body, "error_description")), secrets);
    error = withoutSecrets(error, secrets);
    // These two codes mean that the grant no longer works or that the user has to act, so
    // repeating the request would not help. They get a type of their own to let callers ask for a
    // new sign-in.
    if (error == QLatin1String("invalid_grant") || error == QLatin1String("interaction_required"))
        throw MicrosoftReconnectNeeded(description);
    // Filling both places in one arg() call keeps a "%2" inside the server's error code from being
    // replaced.
    throw MicrosoftSignInException(QStringLiteral("%1: %2").arg(error, description));
}

MicrosoftSignIn::MicrosoftSignIn(MicrosoftIdentity& identity, BrowserOpener openBrowser)
    : m_identity(identity), m_openBrowser(std::move(openBrowser))
{
}

MicrosoftSignIn::~MicrosoftSignIn() = default;

// The flag covers a cancel that comes before run() has made its receiver: run() looks at it just
// before opening the browser. Nothing here clears it, so a cancelled object stays cancelled.
void MicrosoftSignIn::cancel()
{
    m_cancelled = true;
    if (m_receiver)
        m_receiver->cancel();
}

QCoro::Task<MicrosoftTokenSet> MicrosoftSignIn::run(std::optional<QString> loginHint)
{
    const MicrosoftIdentitySettings& settings = m_identity.settings();
    // Only the challenge goes into the browser's address; the verifier stays here until the token
    // request, where it proves that both requests come from the same place.
    const pod::Pkce pkce = pod::makePkce();
    const QString state = randomState();

    // A port of our own for this sign-in. The browser waits for the end of it, so that its
    // page can say whether it worked.
    QUrl listenOn = microsoftRedirectUri();
    // Port 0 lets the system pick a free port, which is read back from the receiver below.
    listenOn.setPort(0);
    m_receiver = std::make_unique<pod::LoopbackReceiver>(listenOn, pod::LoopbackReceiver::Answer::WhenTold);
    // Only the port comes from the receiver; the rest of the address stays as
    // microsoftRedirectUri() gives it.
    QUrl redirectUri = microsoftRedirectUri();
    redirectUri.setPort(m_receiver->redirectUri().port());
    // Kept as text because the token request has to repeat exactly the redirect_uri that was sent
    // here.
    const QString redirect = redirectUri.toString(QUrl::FullyEncoded);

    TokenForm request = {
        {QStringLiteral("client_id"), settings.clientId},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("redirect_uri"), redirect},
        {QStringLiteral("response_mode"), QStringLiteral("query")},
        {QStringLiteral("scope"), settings.scopeText()},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), QString::fromLatin1(pkce.challenge)},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("prompt"), QStringLiteral("select_account")},
    };
    // A blank hint is left out altogether, and surrounding blanks are removed from the others.
    if (loginHint && !loginHint->trimmed().isEmpty())
        request.append({QStringLiteral("login_hint"), loginHint->trimmed()});
    QUrl authorization = settings.authorizeEndpoint;
    // The form text is already percent-encoded, which is what StrictMode expects. setQuery()
    // replaces a query that the configured endpoint may already have.
    authorization.setQuery(QString::fromLatin1(pod::formEncode(request)), QUrl::StrictMode);

    QUrlQuery response;
    try {
        // Thrown inside the try so that an early cancel takes the same path as one during the
        // wait, and no browser window opens.
        if (m_cancelled)
            throw pod::SignInCancelled("cancelled");
        m_openBrowser(authorization);
        response = co_await m_receiver->waitForRedirect();
    } catch (const pod::SignInCancelled&) {
        m_receiver.reset();
        throw MicrosoftSignInException(QStringLiteral("Sign-in was cancelled."));
    }

    try {
        MicrosoftTokenSet set = co_await finish(response, state, redirect, QString::fromLatin1(pkce.verifier));
        // The browser is told of success only once the tokens are here, since the exchange can
        // still fail after a good redirect.
        m_receiver->answerBrowser(true);
        m_receiver.reset();
        co_return set;
    } catch (...) {
        m_receiver.reset();  // the browser hears that it did not work
        throw;
    }
}

// The parameters are taken by value, so the coroutine owns them while it is suspended.
QCoro::Task<MicrosoftTokenSet> MicrosoftSignIn::finish(QUrlQuery response, QString state, QString redirect, QString verifier)
{
    // A refusal carries no code, so it is reported first, with the server's own reason. Without a
    // description the trim turns "access_denied: " into "access_denied:".
    if (const auto error = queryValue(response, QStringLiteral("error"))) {
        const QString description = queryValue(response, QStringLiteral("error_description")).value_or(QString());
        throw MicrosoftSignInException(QStringLiteral("%1: %2").arg(*error, description).trimmed());
    }
    // Ties the redirect to this sign-in before its code is used. A missing state counts as empty
    // and so never equals the 32 characters that run() sent.
    if (!sameInConstantTime(queryValue(response, QStringLiteral("state")).value_or(QString()), state))
        throw MicrosoftSignInException(QStringLiteral("Sign-in response didn't match the request; please try again."));
    const QString code = queryValue(response, QStringLiteral("code")).value_or(QString());
    if (code.isEmpty())
        throw MicrosoftSignInException(QStringLiteral("Microsoft returned no sign-in code."));

    const MicrosoftIdentitySettings& settings = m_identity.settings();
    // "code" and "code_verifier" are among the names that _tokenRequest() keeps out of its error
    // texts, so renaming them here would affect that too.
    co_return co_await m_identity._tokenRequest({
        {QStringLiteral("client_id"), settings.clientId},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), redirect},
        {QStringLiteral("code_verifier"), verifier},
        {QStringLiteral("scope"), settings.scopeText()},
    });
}

QCoro::Task<MicrosoftTokenSet> signInWithMicrosoft(MicrosoftIdentity& identity, MicrosoftSignIn::BrowserOpener openBrowser,
                                                   std::optional<QString> loginHint)
{
    // The object lives in this coroutine's frame until run() has finished, which run() needs as it
    // works on the object's members. The identity is only referenced and must outlive the task.
    MicrosoftSignIn signIn(identity, std::move(openBrowser));
    co_return co_await signIn.run(std::move(loginHint));
}

} // namespace corvane
