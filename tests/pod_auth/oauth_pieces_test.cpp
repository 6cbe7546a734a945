#include "pod/auth/pkce.h"
#include "pod/auth/provider_discovery.h"
#include "pod/auth/stored_session.h"
#include "pod/auth/token_endpoint.h"
#include "pod/auth/webid_issuers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace corvane::pod {
namespace {

TEST(Pkce, S256MatchesTheRfc7636ExampleAndVerifiersAreFresh)
{
    EXPECT_EQ(pkceS256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const Pkce a = makePkce();
    const Pkce b = makePkce();
    EXPECT_NE(a.verifier, b.verifier);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{43,128}$").match(QString::fromLatin1(a.verifier)).hasMatch());
    EXPECT_EQ(a.challenge, pkceS256Challenge(a.verifier));
}

TEST(TokenRequest, FormAndBasicAuthorizationEscapeEverythingOutsideTheUnreservedSet)
{
    EXPECT_EQ(formEncode({{"grant_type", "authorization_code"}, {"redirect_uri", "http://localhost:4400/r.html?a=b&c"},
                          {"v", "a+b c~"}}),
              "grant_type=authorization_code&redirect_uri=http%3A%2F%2Flocalhost%3A4400%2Fr.html%3Fa%3Db%26c&v=a%2Bb%20c~");
    // RFC 6749 2.3.1: id and secret are form-encoded before base64.
    EXPECT_EQ(clientBasicAuthorization("my id", "p:w"), "Basic " + QByteArray("my%20id:p%3Aw").toBase64());
}

struct ServerCase {
    const char* typed;
    const char* url;
};

TEST(ProviderDiscovery, TypedServerAddressesBecomeIssuerUrls)
{
    for (const ServerCase& c : {ServerCase{"solidcommunity.net", "https://solidcommunity.net/"},
                                ServerCase{" http://localhost:3000 ", "http://localhost:3000/"},
                                ServerCase{"https://id.example/realm/?x#y", "https://id.example/realm/"}})
        EXPECT_EQ(normaliseServerUrl(QString::fromLatin1(c.typed)), QUrl(QString::fromLatin1(c.url))) << c.typed;
    EXPECT_TRUE(sameIssuer("https://a.example", "https://a.example/"));
    EXPECT_FALSE(sameIssuer("https://a.example/", "https://a.example.evil/"));
    for (const char* loopback : {"http://localhost:3000/", "http://127.0.0.1/", "http://[::1]:8/", "http://x.localhost/"})
        EXPECT_TRUE(isLoopbackUrl(QUrl(QString::fromLatin1(loopback)))) << loopback;
    for (const char* remote : {"https://solidcommunity.net/", "http://localhost.example/", "http://10.0.0.1/"})
        EXPECT_FALSE(isLoopbackUrl(QUrl(QString::fromLatin1(remote)))) << remote;
}

TEST(StoredSession, RoundTripsAndRefusesIncompleteData)
{
    StoredSession session;
    session.issuer = "http://localhost:3000/";
    session.webId = "http://localhost:3000/alice/profile/card#me";
    session.clientId = "client-1";
    session.refreshToken = "refresh-1";
    session.dpopKeyPem = "-----BEGIN PRIVATE KEY-----\nx\n-----END PRIVATE KEY-----\n";
    const auto again = StoredSession::fromJson(session.toJson());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toJson(), session.toJson());
    EXPECT_EQ(again->grant, SignInGrant::AuthorizationCode);

    StoredSession noRefresh = session;
    noRefresh.refreshToken.clear();
    StoredSession clientCredentialsWithoutSecret = session;
    clientCredentialsWithoutSecret.grant = SignInGrant::ClientCredentials;
    for (const QString& bad : {noRefresh.toJson(), clientCredentialsWithoutSecret.toJson(), QStringLiteral("[]"),
                               QStringLiteral("{"), QString(session.toJson()).replace("authorization_code", "implicit")})
        EXPECT_FALSE(StoredSession::fromJson(bad)) << bad.toStdString();
}

TEST(WebIdIssuers, AreTheOidcIssuersOfTheWebIdItself)
{
    const QByteArray profile = R"(@prefix solid: <http://www.w3.org/ns/solid/terms#>.
<#me> solid:oidcIssuer <https://id.example/>, </>.
<#other> solid:oidcIssuer <https://evil.example/>.)";
    const QUrl document("https://pod.example/alice/profile/card");
    EXPECT_EQ(oidcIssuersInProfile(profile, document, "https://pod.example/alice/profile/card#me"),
              QStringList({"https://id.example/", "https://pod.example/"}));
    EXPECT_TRUE(oidcIssuersInProfile(profile, document, "https://pod.example/bob/profile/card#me").isEmpty());
}

} // namespace
} // namespace corvane::pod
