// corvane-service on SQLite and on PostgreSQL: every refusal of its calls (no, malformed,
// forged, expired tokens, another application's or another issuer's token, a Pod root that
// is not the caller's, malformed and taken claims), envelopes kept until their owner
// acknowledges them, and `deliver` with the exit codes a mail transfer agent reads.

#include "pod/auth/jose.h"
#include "pod/auth/plain_http.h"
#include "pod_auth/scripted_http_server.h"
#include "service/deliver.h"
#include "service/local_part.h"
#include "service_test_support.h"
#include "store/envelope/mail_envelope.h"
#include "support/async.h"

#include <QDateTime>
#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::test {
namespace {

// The outcome of one request to the service. When the reply is no JSON, json holds nlohmann's
// discarded value, which is no object, so detail() then gives an empty string.
struct Answer {
    int status = 0;
    nlohmann::json json;
    // The contains() check must come first: operator[] on a const json has undefined behaviour for
    // a missing key. A detail that is there but is no string makes get() throw.
    QString detail() const
    {
        return json.is_object() && json.contains("detail") ? QString::fromStdString(json["detail"].get<std::string>()) : QString();
    }
};

// Sends one request and blocks until the reply is in. A null body, the default, sends no bytes at
// all, whereas nlohmann::json::object() sends the two characters {}.
Answer call(const RunningService& running, const QByteArray& method, const QString& path, const QByteArray& authorization,
            const nlohmann::json& body = nullptr)
{
    pod::PlainHttp http;
    pod::HttpHeaders headers{{"Content-Type", "application/json"}};
    // An empty authorization leaves the header out altogether instead of sending it with an empty
    // value, which is what the "no token" case relies on.
    if (!authorization.isEmpty())
        headers.append({"Authorization", authorization});
    const auto response = runTask(http.send(method, running.url(path), headers,
                                            body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump())));
    // With false as its last argument parse() does not throw on text that is no JSON, so an odd
    // reply shows up as a failed expectation on the status or detail.
    return {response.status, nlohmann::json::parse(response.body.toStdString(), nullptr, false)};
}

// Takes the token the session holds at this moment. The bytes are a copy and do not follow a later
// renewal.
QByteArray bearer(const BrowserSignedIn& user)
{
    return "Bearer " + user.session->idToken().toUtf8();
}

nlohmann::json claimBody(const QString& localPart, const QUrl& podRoot)
{
    return {{"local_part", localPart.toStdString()}, {"pod_root", podRoot.toString().toStdString()}};
}

// An OpenID provider of its own, with its own key, that signs whatever it is asked to.
class ForeignIssuer {
public:
    // Answers the discovery path with a configuration and every other path with the key set. The
    // script captures this and asks for the origin only when a request comes in, so the object has
    // to stay where it was built.
    ForeignIssuer()
    {
        m_server.setScript([this](const ScriptedRequest& request) -> ScriptedReply {
            if (request.path() == "/.well-known/openid-configuration") {
                const std::string origin = m_server.origin().toStdString();
                // The issuer ends in a slash, and token() writes its iss claim the same way; the
                // two have to match to the letter for the token to count as this provider's.
                nlohmann::json config{{"issuer", origin + "/"}, {"authorization_endpoint", origin + "/auth"},
                                      {"token_endpoint", origin + "/token"}, {"jwks_uri", origin + "/jwks"}};
                return {200, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(config.dump())};
            }
            auto jwk = pod::publicJwk(m_key.get());
            // The same kid stands in the header that token() writes, so a verifier can pick this
            // key out of the set.
            jwk["kid"] = "k1";
            jwk["alg"] = "ES256";
            nlohmann::ordered_json keys{{"keys", nlohmann::ordered_json::array({jwk})}};
            return {200, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(keys.dump())};
        });
    }
    // Gives a token that is sound in itself: signed with the published key, made for the audience
    // asked for and good for 600 seconds. Only the issuer is wrong for the WebID, so a refusal can
    // be pinned on that.
    QByteArray token(const QString& webId, const QString& audience)
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        nlohmann::ordered_json header{{"alg", "ES256"}, {"kid", "k1"}, {"typ", "JWT"}};
        nlohmann::ordered_json payload{{"iss", (m_server.origin() + u'/').toStdString()}, {"sub", webId.toStdString()},
                                       {"webid", webId.toStdString()}, {"aud", audience.toStdString()},
                                       {"iat", now}, {"exp", now + 600}};
        return pod::signCompactJws(header, payload, m_key.get());
    }

private:
    // Declared before m_server, so it is destroyed after it. The server's script reads this key
    // and must not outlive it.
    pod::PKey m_key = pod::generateP256Key();
    ScriptedHttpServer m_server;
};

// Swaps the payload of a signed token and keeps its header and signature, so the signature no
// longer fits. It needs three parts separated by dots. A leading "Bearer " does no harm: it sits
// before the first dot and is carried over with parts[0].
QByteArray withPayload(const QByteArray& token, const std::function<void(nlohmann::json&)>& change)
{
    const QList<QByteArray> parts = token.split('.');
    auto payload = nlohmann::json::parse(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding).toStdString());
    change(payload);
    // Compact tokens use base64url without padding. With the equals signs left on, the token could
    // be refused as malformed before its signature is looked at.
    return parts[0] + '.'
        + QByteArray::fromStdString(payload.dump()).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        + '.' + parts[2];
}

// GoogleTest builds a new fixture for each test and parameter, so each starts with a service on an
// empty database, without claims or envelopes. The signed-in users in world are shared by all
// tests of the process.
class MailServiceTest : public ::testing::TestWithParam<Database> {
protected:
    ServiceTestWorld& world = serviceTestWorld();
    RunningService running{GetParam(), testServiceSettings()};
};

TEST_P(MailServiceTest, RefusesCallersWithoutAGoodIdTokenOfTheProgram)
{
    const QByteArray good = bearer(*world.alice);
    QByteArray forged = good;
    // Changes the third character from the end, not the last: the last one of a base64url text can
    // carry unused bits, and changing only those would decode to the same signature. An A becomes
    // B and anything else becomes A, so the character always differs.
    forged[forged.size() - 3] = forged[forged.size() - 3] == 'A' ? 'B' : 'A';
    ForeignIssuer foreign;
    struct Case {
        const char* name;
        QByteArray authorization;
        int status;
        QString detailHas;
    };
    // The first six fail as tokens and get 401. The last is a valid token for this application,
    // but its issuer is not one that Alice's WebID names, so it gets 403.
    const QList<Case> cases{
        {"no token", {}, 401, QStringLiteral("carries no ID token")},
        {"not a bearer", "Basic YWxpY2U6c2VjcmV0", 401, QStringLiteral("carries no ID token")},
        {"malformed", "Bearer not.a.token", 401, QStringLiteral("malformed")},
        {"forged signature", forged, 401, QStringLiteral("signature does not verify")},
        {"claims changed to bob", withPayload(good, [&](nlohmann::json& p) { p["webid"] = world.bob->user.webId.toStdString(); }),
         401, QStringLiteral("signature does not verify")},
        {"another application's token", bearer(*world.aliceOther), 401, QStringLiteral("issued for another application")},
        {"another issuer's token", "Bearer " + foreign.token(world.alice->user.webId, world.clientId), 403,
         QStringLiteral("does not name")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each of the seven cases goes to all five calls, 35 requests in all, so a call that
        // skipped the token check would be noticed.
        for (const auto& [method, path] : QList<QPair<QByteArray, QString>>{{"GET", QStringLiteral("/inbound/whoami")},
                                                                             {"GET", QStringLiteral("/inbound/pull")},
                                                                             {"POST", QStringLiteral("/inbound/ack")},
                                                                             {"POST", QStringLiteral("/inbound/register")},
                                                                             {"POST", QStringLiteral("/outbound/send")}}) {
            // The body {} has none of the fields a claim, an acknowledgement or a message needs.
            // Getting the token's own refusal back shows that the caller is checked before the
            // body.
            const Answer answer = call(running, method, path, c.authorization, nlohmann::json::object());
            EXPECT_EQ(answer.status, c.status) << path.toStdString();
            EXPECT_TRUE(answer.detail().contains(c.detailHas)) << answer.detail().toStdString();
        }
    }
    // Nobody has claimed an address in this test, and 404 is what whoami answers to a known caller
    // without one. It shows that the refusals above came from the tokens and not from a service
    // that turns everybody away.
    EXPECT_EQ(call(running, "GET", QStringLiteral("/inbound/whoami"), good).status, 404);  // the good one passes
}

TEST_P(MailServiceTest, RefusesAnExpiredToken)
{
    // Moves the verifier's clock three hours (10800 seconds) ahead instead of waiting. The token
    // stays as issued, so the test needs the Solid server to give ID tokens a shorter life than
    // that.
    running.service->verifier().setClock([] { return QDateTime::currentSecsSinceEpoch() + 3 * 3600; });
    const Answer answer = call(running, "GET", QStringLiteral("/inbound/whoami"), bearer(*world.alice));
    EXPECT_EQ(answer.status, 401);
    EXPECT_TRUE(answer.detail().contains(QStringLiteral("expired"))) << answer.detail().toStdString();
}

// The order of the steps matters: the refused claims come first and must leave nothing behind,
// then one claim succeeds, and the conflicts are tried against that one.
TEST_P(MailServiceTest, ClaimsOneValidUntakenAddressPerWebIdOnTheCallersOwnPod)
{
    const QUrl alicePod = world.alice->pod->podRoot();
    const QUrl bobPod = world.bob->pod->podRoot();
    const QByteArray alice = bearer(*world.alice);
    const QByteArray bob = bearer(*world.bob);

    Answer answer = call(running, "POST", QStringLiteral("/inbound/register"), alice, claimBody(QStringLiteral("alice"), bobPod));
    EXPECT_EQ(answer.status, 403);
    EXPECT_TRUE(answer.detail().contains(QStringLiteral("is not the Pod your WebID names")));
    // A folder inside Alice's own Pod is refused as well: the root has to match as a whole, and
    // merely starting with it is not enough.
    answer = call(running, "POST", QStringLiteral("/inbound/register"), alice,
                  claimBody(QStringLiteral("alice"), alicePod.resolved(QUrl(QStringLiteral("profile/")))));
    EXPECT_EQ(answer.status, 403);

    // The 65 letters are one more than the 64 that the LocalPart test accepts, and the capital in
    // Postmaster shows that reserved names are found whatever their case.
    for (const QString& bad : {QString(), QStringLiteral(".alice"), QStringLiteral("alice."), QStringLiteral("al..ice"),
                               QStringLiteral("al ice"), QStringLiteral("al+ice"), QString(65, u'a'), QStringLiteral("Postmaster"),
                               QStringLiteral("abuse"), QStringLiteral("\u00e4lice")}) {
        answer = call(running, "POST", QStringLiteral("/inbound/register"), alice, claimBody(bad, alicePod));
        EXPECT_EQ(answer.status, 400) << bad.toStdString();
        EXPECT_FALSE(answer.detail().isEmpty());
    }
    // A number where text is expected has to end in a 400, not in a server error.
    EXPECT_EQ(call(running, "POST", QStringLiteral("/inbound/register"), alice, nlohmann::json{{"local_part", 1}}).status, 400);

    answer = call(running, "POST", QStringLiteral("/inbound/register"), alice, claimBody(QStringLiteral("Alice.Smith_1"), alicePod));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json["address"], "alice.smith_1@mail.test");
    // Claiming one's own address again is fine; a second one is not.
    EXPECT_EQ(call(running, "POST", QStringLiteral("/inbound/register"), alice, claimBody(QStringLiteral("alice.smith_1"), alicePod)).status, 200);
    answer = call(running, "POST", QStringLiteral("/inbound/register"), alice, claimBody(QStringLiteral("other"), alicePod));
    EXPECT_EQ(answer.status, 409);
    EXPECT_EQ(answer.detail(), QStringLiteral("You have already claimed alice.smith_1@mail.test."));
    // Another WebID, the same address in other letters.
    answer = call(running, "POST", QStringLiteral("/inbound/register"), bob, claimBody(QStringLiteral("ALICE.SMITH_1"), bobPod));
    EXPECT_EQ(answer.status, 409);
    EXPECT_EQ(answer.detail(), QStringLiteral("alice.smith_1@mail.test is already taken."));

    answer = call(running, "GET", QStringLiteral("/inbound/whoami"), alice);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json["address"], "alice.smith_1@mail.test");
    // Bob's refused claim has left him without an address.
    EXPECT_EQ(call(running, "GET", QStringLiteral("/inbound/whoami"), bob).status, 404);
}

TEST_P(MailServiceTest, EnvelopesStayUntilTheirOwnerAcknowledgesThem)
{
    const QString aliceId = world.alice->user.webId;
    // The envelopes go straight into the store, so their text is plain words, and pull has to hand
    // it back unchanged.
    const qint64 first = running.store->storeEnvelope(aliceId, QStringLiteral("first"));
    const qint64 second = running.store->storeEnvelope(aliceId, QStringLiteral("second"));
    EXPECT_LT(first, second);
    const QByteArray alice = bearer(*world.alice);
    const QByteArray bob = bearer(*world.bob);

    Answer answer = call(running, "GET", QStringLiteral("/inbound/pull"), alice);
    ASSERT_EQ(answer.status, 200);
    ASSERT_EQ(answer.json["envelopes"].size(), 2u);
    EXPECT_EQ(answer.json["envelopes"][0]["id"], first);
    EXPECT_EQ(answer.json["envelopes"][0]["turtle"], "first");
    // Pull gives a caller only the envelopes of the WebID in the token: Alice's two are waiting,
    // yet Bob's list is empty.
    EXPECT_TRUE(call(running, "GET", QStringLiteral("/inbound/pull"), bob).json["envelopes"].empty());

    // Someone else's acknowledgement removes nothing; a client that stopped before its
    // acknowledgement gets the same envelopes again.
    EXPECT_EQ(call(running, "POST", QStringLiteral("/inbound/ack"), bob, {{"ids", {first, second}}}).json["removed"], 0);
    EXPECT_EQ(call(running, "GET", QStringLiteral("/inbound/pull"), alice).json["envelopes"].size(), 2u);
    // A word in place of a list of ids is refused, and nothing is removed: the next
    // acknowledgement still finds the first envelope.
    EXPECT_EQ(call(running, "POST", QStringLiteral("/inbound/ack"), alice, {{"ids", "all"}}).status, 400);
    EXPECT_EQ(call(running, "POST", QStringLiteral("/inbound/ack"), alice, {{"ids", {first}}}).json["removed"], 1);
    answer = call(running, "GET", QStringLiteral("/inbound/pull"), alice);
    ASSERT_EQ(answer.json["envelopes"].size(), 1u);
    EXPECT_EQ(answer.json["envelopes"][0]["id"], second);

    // A new store on the same database (a restart, or a second service process) sees the same.
    service::ServiceStore again(running.database);
    EXPECT_EQ(again.schemaVersion(), 1);
    EXPECT_EQ(again.envelopesOf(aliceId).size(), 1);
    // Numbering goes on from what the database holds and does not start again with a new store
    // object, so a number still in use is not given out twice.
    EXPECT_GT(again.storeEnvelope(aliceId, QStringLiteral("third")), second);
}

TEST_P(MailServiceTest, SendingNeedsAClaimAndARelay)
{
    const nlohmann::json message{{"to", {"someone@example.org"}}, {"cc", nlohmann::json::array()},
                                 {"bcc", nlohmann::json::array()}, {"raw_message_b64", "U3ViamVjdDogaGkNCg0KaGkNCg=="}};
    // This service has no relay either, yet Bob gets 403 and not 503: the claim is checked before
    // the relay.
    Answer answer = call(running, "POST", QStringLiteral("/outbound/send"), bearer(*world.bob), message);
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.detail(), QStringLiteral("Claim an address before sending."));
    running.store->claim({QStringLiteral("alice"), world.alice->user.webId, world.alice->pod->podRoot().toString()});
    answer = call(running, "POST", QStringLiteral("/outbound/send"), bearer(*world.alice), message);
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.detail(), QStringLiteral("Sending is not set up on this service."));
    // The characters @@ are not base64. The 400 in place of the 503 above shows that the request
    // is checked before the missing relay is reported.
    answer = call(running, "POST", QStringLiteral("/outbound/send"), bearer(*world.alice), {{"to", {"a@example.org"}}, {"raw_message_b64", "@@"}});
    EXPECT_EQ(answer.status, 400);
}

// `deliver` as Postfix runs it: a process reading the message on standard input.
struct Delivery {
    // Stays at -1 when the process could not be started and becomes -2 when it crashed, so neither
    // is mistaken for an exit code of `deliver`.
    int exitCode = -1;
    QString log;
    bool wroteEverything = false;
};

// Runs the program named by CORVANE_SERVICE on the same database as the running service, so what
// it stores can be read through running.store. The default limit, 25 << 20, is 26214400 bytes.
Delivery deliver(const RunningService& running, const QString& recipient, const QByteArray& message, qint64 limit = 25 << 20)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVANE_SERVICE_DATABASE"), running.database);
    env.insert(QStringLiteral("CORVANE_SERVICE_MAIL_DOMAIN"), running.settings.mailDomain);
    env.insert(QStringLiteral("CORVANE_SERVICE_MAX_MESSAGE_BYTES"), QString::number(limit));
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("CORVANE_SERVICE"), {QStringLiteral("deliver"), QStringLiteral("--recipient"), recipient});
    Delivery outcome;
    if (!process.waitForStarted(10'000))
        return outcome;
    const qint64 written = process.write(message);
    outcome.wroteEverything = written == message.size() && process.waitForBytesWritten(30'000);
    // Ends the program's standard input. Without this a reader that waits for the end of the
    // message would hang until the wait below gives up.
    process.closeWriteChannel();
    process.waitForFinished(60'000);
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    outcome.log = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

TEST_P(MailServiceTest, DeliverExitsWithTheCodesAMailTransferAgentReads)
{
    const QByteArray message = "From: Carol <carol@example.org>\r\nTo: alice@mail.test\r\nSubject: Hello\r\n\r\nHi Alice!\r\n";
    const QString aliceId = world.alice->user.webId;
    // The claim is written directly to the store, which skips the token and Pod checks of the
    // register call; the made-up claim below could not pass those.
    running.store->claim({QStringLiteral("alice"), aliceId, world.alice->pod->podRoot().toString()});
    // A claim whose Pod has no published key (the WebID is made up; the folder does not exist).
    running.store->claim({QStringLiteral("nokey"), world.server.baseUrl.toString() + QStringLiteral("nobody/profile/card#me"),
                          world.server.baseUrl.toString() + QStringLiteral("nobody/")});

    Delivery outcome = deliver(running, QStringLiteral("nobody@mail.test"), message);
    EXPECT_EQ(outcome.exitCode, service::kExitUnknownUser) << outcome.log.toStdString();
    // The local part is claimed but the domain is not the service's, and that counts as an unknown
    // user too.
    EXPECT_EQ(deliver(running, QStringLiteral("alice@elsewhere.test"), message).exitCode, service::kExitUnknownUser);

    // The address exists and only its key is missing, so the mail agent is told to try again later
    // and does not bounce the mail.
    outcome = deliver(running, QStringLiteral("nokey@mail.test"), message);
    EXPECT_EQ(outcome.exitCode, service::kExitTryLater) << outcome.log.toStdString();
    EXPECT_TRUE(outcome.log.contains(QStringLiteral("cannot be read"))) << outcome.log.toStdString();

    // 4096 bytes against a limit of 1024, sent to a valid recipient so that the size alone is at
    // fault.
    outcome = deliver(running, QStringLiteral("alice@mail.test"), QByteArray(4096, 'x'), 1024);
    EXPECT_EQ(outcome.exitCode, service::kExitTooLarge) << outcome.log.toStdString();
    EXPECT_TRUE(running.store->envelopesOf(aliceId).isEmpty());

    // Letters of either case are accepted in both halves of the recipient, though the claim was
    // stored as alice.
    outcome = deliver(running, QStringLiteral("Alice@MAIL.test"), message);
    EXPECT_EQ(outcome.exitCode, service::kExitStored) << outcome.log.toStdString();
    const auto stored = running.store->envelopesOf(aliceId);
    // Exactly one envelope also means that no earlier attempt in this test left one for Alice.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(store::MailEnvelope::fromTurtle(stored[0].turtle));
    EXPECT_FALSE(stored[0].turtle.contains(QStringLiteral("Hi Alice")));  // sealed
}

// The lambda gives the tests readable names, as in
// Databases/MailServiceTest.RefusesAnExpiredToken/Sqlite.
INSTANTIATE_TEST_SUITE_P(Databases, MailServiceTest, ::testing::Values(Database::Sqlite, Database::Postgres),
                         [](const auto& info) { return info.param == Database::Sqlite ? "Sqlite" : "Postgres"; });

// localPartProblem() gives something that tests as false when the name is fine. The refused shapes
// are tried through the register call in MailServiceTest.
TEST(LocalPart, AcceptsTheAllowedShapesOnly)
{
    for (const char* good : {"a", "alice", "Alice.Smith", "a-b_c.d", "x1234567890"})
        EXPECT_FALSE(service::localPartProblem(QString::fromLatin1(good))) << good;
    // 64 characters is the longest name accepted.
    EXPECT_FALSE(service::localPartProblem(QString(64, u'a')));
}

} // namespace
} // namespace corvane::test
