/*
 * Checks how a mail account is read from JSON and written back, which defaults and errors the
 * reader gives, and how the smaller account types behave. The JSON tests go through read, and the
 * round trips on through toJsonText. Their inputs fall into three groups: text that must come back
 * byte for byte, text completed with defaults, and text that must fail with a ModelFormatError.
 * The later tests build values in code and check, among other things, that the account's "with"
 * methods return a changed copy in which the rest is kept.
 */
#include "model/mail_account.h"

#include <gtest/gtest.h>

#include <string>

using corvane::IncomingProtocol;
using corvane::IncomingServerConfig;
using corvane::Json;
using corvane::MailAccount;
using corvane::MailSecurity;
using corvane::MailServerConfig;
using corvane::MailSignIn;
using corvane::ModelFormatError;
using corvane::SyncFolderMap;

namespace {

// A fragment of an object, without outer braces, to be joined with other members. Its key order
// and lack of spaces match what toJsonText writes, which the round trips depend on.
const std::string kOutgoing = R"("outgoing":{"host":"smtp.example.org","port":587,"security":"starttls","username":"ann","password":"pw"})";

// Lets a ModelFormatError through to the caller, which AccountBadInput relies on.
MailAccount read(const std::string& text)
{
    return MailAccount::fromJsonText(QByteArray::fromStdString(text));
}

std::string rewrite(const std::string& text)
{
    return read(text).toJsonText().toStdString();
}

// Equality of bytes means the inputs must already be in the written form: the same key order, no
// white space, and the keys that are written even when empty.
class AccountRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(AccountRoundTrip, SameBytes)
{
    EXPECT_EQ(rewrite(GetParam()), GetParam());
}

// The cases also fix which keys are written. An empty displayName stays, an empty folder map is
// written as {} and not left out, and a password sign-in or a false deleteOnServer leaves no key
// behind.
INSTANTIATE_TEST_SUITE_P(StoredTexts, AccountRoundTrip, ::testing::Values(
    R"({"id":"a1b2c3","label":"Send only","emailAddress":"ann@example.org","displayName":"",)" + kOutgoing + "}",
    // Every optional key; the folder map keeps its stored order.
    std::string(R"({"id":"0f9e8d","label":"Work","emailAddress":"ann@example.org","displayName":"Ann Example",)"
                R"("outgoing":{"host":"127.0.0.1","port":1025,"security":"ssl","username":"ann","password":"pw","pinnedCertSha256":"00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff"},)"
                R"("incoming":{"protocol":"imap","server":{"host":"127.0.0.1","port":1143,"security":"ssl","username":"ann","password":"pw","pinnedCertSha256":"ab"},)"
                R"("mailbox":"INBOX","syncFolders":{"trash":"[Gmail]/Trash","sent":"[Gmail]/Sent Mail","drafts":"Entw&APw-rfe"},"deleteOnServer":true},)"
                R"("signIn":"microsoft","badgeColor":4280391411})"),
    R"({"id":"a1","label":"Pop","emailAddress":"a@example.org","displayName":"",)" + kOutgoing
        + R"(,"incoming":{"protocol":"pop3","server":{"host":"pop.example.org","port":995,"security":"ssl","username":"a","password":""},"mailbox":"INBOX","syncFolders":{}}})"));

TEST(MailAccountJson, MinimalAccountIsASendOnlyPasswordAccount)
{
    const MailAccount account = read(R"({"id":"a1b2c3","label":"L","emailAddress":"a@example.org",)" + kOutgoing + "}");
    EXPECT_FALSE(account.incoming.has_value());
    EXPECT_EQ(account.signIn, MailSignIn::password);
    EXPECT_TRUE(account.displayName.isEmpty());
    EXPECT_FALSE(account.badgeColor.has_value());
    // Reading fills in a missing displayName, and writing then includes it as empty text, whereas
    // the three optional keys stay out when they hold their default.
    const Json written = account.toJson();
    for (const char* key : {"incoming", "signIn", "badgeColor"})
        EXPECT_FALSE(written.contains(key)) << key;
    EXPECT_EQ(written.at("displayName"), "");
}

struct LenientCase {
    // Becomes part of the gtest name, so it must be unique in the suite and hold only ASCII
    // letters, digits and underscores.
    const char* name;
    std::string incoming;  // the "incoming" object
    MailSecurity security;
    IncomingProtocol protocol;
    const char* mailbox;
    bool deleteOnServer;
};

class IncomingDefaults : public ::testing::TestWithParam<LenientCase> {};

TEST_P(IncomingDefaults, ReadWithDefaults)
{
    const LenientCase c = GetParam();
    // The fragment is inserted as the value of "incoming", so it must be a complete JSON value
    // with its own braces.
    const MailAccount account = read(R"({"id":"a","label":"L","emailAddress":"e",)" + kOutgoing + R"(,"incoming":)" + c.incoming + "}");
    // The lines below dereference the optional, so the test has to stop here when it is empty.
    ASSERT_TRUE(account.incoming.has_value());
    EXPECT_EQ(account.incoming->server.security, c.security);
    EXPECT_EQ(account.incoming->protocol, c.protocol);
    EXPECT_EQ(account.incoming->mailbox, QString::fromUtf8(c.mailbox));
    EXPECT_EQ(account.incoming->deleteOnServer, c.deleteOnServer);
    // The key is written exactly when the flag is true, so a stored false disappears on the next
    // write and still reads back as false.
    EXPECT_EQ(account.incoming->toJson().contains("deleteOnServer"), c.deleteOnServer);
}

// For security and protocol, an unknown name, a name in the wrong case or a value that is not text
// falls back to ssl or imap without an error. This differs from fields such as host and port,
// where a wrong type fails the whole read. A null mailbox counts as missing and gives INBOX.
INSTANTIATE_TEST_SUITE_P(Cases, IncomingDefaults, ::testing::Values(
    LenientCase{"UnknownSecurityIsSsl", R"({"server":{"host":"h","port":1,"security":"tls","username":"u"}})",
                MailSecurity::ssl, IncomingProtocol::imap, "INBOX", false},
    LenientCase{"NonTextEnumsAreDefaults", R"({"protocol":3,"server":{"host":"h","port":1,"security":["starttls"],"username":"u"},"mailbox":null})",
                MailSecurity::ssl, IncomingProtocol::imap, "INBOX", false},
    LenientCase{"NamesAreCaseSensitive", R"({"protocol":"POP3","server":{"host":"h","port":1,"security":"STARTTLS","username":"u"}})",
                MailSecurity::ssl, IncomingProtocol::imap, "INBOX", false},
    LenientCase{"StoredValues", R"({"protocol":"pop3","server":{"host":"h","port":1,"security":"starttls","username":"u"},"mailbox":"Box","deleteOnServer":true})",
                MailSecurity::starttls, IncomingProtocol::pop3, "Box", true},
    LenientCase{"FalseDeleteIsNotWritten", R"({"server":{"host":"h","port":1,"username":"u"},"deleteOnServer":false})",
                MailSecurity::ssl, IncomingProtocol::imap, "INBOX", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MailAccountJson, UnknownSignInIsPasswordAndNullPasswordIsEmpty)
{
    // Null is accepted for displayName and password and reads as empty text, while a number as
    // password is an error in AccountBadInput. The sign-in name follows the enum rule: an unknown
    // one means password.
    const MailAccount account = read(
        R"({"id":"a","label":"L","emailAddress":"e","displayName":null,"signIn":"oauth","outgoing":{"host":"h","port":1,"username":"u","password":null}})");
    EXPECT_EQ(account.signIn, MailSignIn::password);
    EXPECT_EQ(account.outgoing.password, QString());
    EXPECT_EQ(account.outgoing.security, MailSecurity::ssl);
    EXPECT_EQ(account.displayName, QString());
}

struct BadCase {
    const char* name;
    std::string input;
    // A part of the error message, not the whole, so the wording around the key can change without
    // failing the case.
    const char* errorMentions;
};

class AccountBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(AccountBadInput, FailsNamingTheKey)
{
    // Only ModelFormatError is caught. An exception of another type leaves the body, and gtest
    // reports it as a failure.
    try {
        read(GetParam().input);
        FAIL() << "accepted " << GetParam().input;
    } catch (const ModelFormatError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().errorMentions), std::string::npos) << error.what();
        // The inputs that carry this marker use it as the password, and an error message must not
        // repeat it. The NotJson case breaks off inside the password, where a message quoting the
        // text near the error would show it.
        EXPECT_EQ(std::string(error.what()).find("s3cret"), std::string::npos) << error.what();
    }
}

// Ends in a comma, so at least one more member and the closing brace must follow.
const std::string kAccountHead = R"({"id":"a","label":"L","emailAddress":"e",)";

// A required key that is null is reported as having the wrong type, not as missing. The port is
// not converted from text, and its range must be checked before it is narrowed: 4294967296 is 2 to
// the power 32, whose low 32 bits are 0, so a narrowed value would no longer show that it was too
// large.
INSTANTIATE_TEST_SUITE_P(Cases, AccountBadInput, ::testing::Values(
    BadCase{"NotJson", R"({"id":"a","outgoing":{"password":"s3cret)", "invalid JSON"},
    BadCase{"NotAnObject", "[]", "not a JSON object"},
    BadCase{"IdMissing", R"({"label":"L","emailAddress":"e",)" + kOutgoing + "}", "\"id\" is missing"},
    BadCase{"LabelNumber", R"({"id":"a","label":1,"emailAddress":"e",)" + kOutgoing + "}", "\"label\" must be text"},
    BadCase{"EmailMissing", R"({"id":"a","label":"L",)" + kOutgoing + "}", "\"emailAddress\" is missing"},
    BadCase{"OutgoingMissing", kAccountHead + R"("displayName":"d"})", "\"outgoing\" is missing"},
    BadCase{"OutgoingNull", kAccountHead + R"("outgoing":null})", "\"outgoing\" must be an object"},
    BadCase{"HostMissing", kAccountHead + R"("outgoing":{"port":1,"username":"u","password":"s3cret"}})", "\"host\" is missing"},
    BadCase{"PortText", kAccountHead + R"("outgoing":{"host":"h","port":"587","username":"u","password":"s3cret"}})", "\"port\" must be an integer"},
    BadCase{"PortHuge", kAccountHead + R"("outgoing":{"host":"h","port":4294967296,"username":"u"}})", "\"port\" is out of range"},
    BadCase{"UsernameMissing", kAccountHead + R"("outgoing":{"host":"h","port":1,"password":"s3cret"}})", "\"username\" is missing"},
    BadCase{"PasswordNumber", kAccountHead + R"("outgoing":{"host":"h","port":1,"username":"u","password":5}})", "\"password\" must be text"},
    BadCase{"IncomingText", kAccountHead + kOutgoing + R"(,"incoming":"imap"})", "\"incoming\" must be an object"},
    BadCase{"IncomingWithoutServer", kAccountHead + kOutgoing + R"(,"incoming":{"protocol":"imap"}})", "\"server\" is missing"},
    BadCase{"SyncFoldersList", kAccountHead + kOutgoing + R"(,"incoming":{"server":{"host":"h","port":1,"username":"u"},"syncFolders":["Sent"]}})", "\"syncFolders\""},
    BadCase{"SyncFolderNumber", kAccountHead + kOutgoing + R"(,"incoming":{"server":{"host":"h","port":1,"username":"u"},"syncFolders":{"sent":1}}})", "\"syncFolders\""},
    BadCase{"DeleteOnServerText", kAccountHead + kOutgoing + R"(,"incoming":{"server":{"host":"h","port":1,"username":"u"},"deleteOnServer":"yes"}})", "\"deleteOnServer\""},
    BadCase{"BadgeColorText", kAccountHead + kOutgoing + R"(,"badgeColor":"red"})", "\"badgeColor\" must be an integer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MailAccountJson, BadgeColourKeepsThirtyTwoBits)
{
    // Unlike the port, the colour is cut to its low 32 bits without an error. 4294967295 and -1
    // both have those bits set and give the same colour, and 4294967296 leaves 0.
    EXPECT_EQ(read(kAccountHead + kOutgoing + R"(,"badgeColor":4294967295})").badgeColor, 0xFFFFFFFFu);
    EXPECT_EQ(read(kAccountHead + kOutgoing + R"(,"badgeColor":-1})").badgeColor, 0xFFFFFFFFu);
    EXPECT_EQ(read(kAccountHead + kOutgoing + R"(,"badgeColor":4294967296})").badgeColor, 0u);
}

struct HeaderCase {
    const char* displayName;
    const char* expected;
};

TEST(MailAccount, FromHeader)
{
    // Blanks around the name are trimmed before the test for emptiness, so a name of three spaces
    // gives the bare address without angle brackets.
    for (const HeaderCase c : {HeaderCase{"  Ann  ", "Ann <a@example.org>"}, HeaderCase{"   ", "a@example.org"},
                               HeaderCase{"", "a@example.org"}, HeaderCase{"Doe, Jane", "Doe, Jane <a@example.org>"}}) {
        MailAccount account;
        account.emailAddress = QStringLiteral("a@example.org");
        account.displayName = QString::fromUtf8(c.displayName);
        EXPECT_EQ(account.fromHeader(), QString::fromUtf8(c.expected)) << c.displayName;
    }
}

// No map (nullopt) and an empty map are separate inputs, and both must lead to the inbox alone.
struct RolesCase {
    std::optional<SyncFolderMap> folders;
    QStringList roles;
};

TEST(IncomingServerConfig, SyncedRolesAndPaths)
{
    const QString sent = QStringLiteral("sent");
    const QString drafts = QStringLiteral("drafts");
    const QString trash = QStringLiteral("trash");
    const QString inbox = QStringLiteral("inbox");
    // The roles come out as inbox, sent, drafts whatever the order in the map: the fourth row
    // stores drafts first and still expects sent before it. Trash is not among the synced roles,
    // even when it has a folder.
    for (const RolesCase& c : {RolesCase{std::nullopt, {inbox}}, RolesCase{SyncFolderMap{}, {inbox}},
                               RolesCase{SyncFolderMap{{trash, QStringLiteral("T")}}, {inbox}},
                               RolesCase{SyncFolderMap{{drafts, QStringLiteral("D")}, {sent, QStringLiteral("S")}}, {inbox, sent, drafts}},
                               RolesCase{SyncFolderMap{{drafts, QStringLiteral("D")}, {trash, QStringLiteral("T")}}, {inbox, drafts}}}) {
        IncomingServerConfig incoming;
        incoming.mailbox = QStringLiteral("Box");
        incoming.syncFolders = c.folders;
        EXPECT_EQ(incoming.syncedRoles(), c.roles);
        // The inbox path comes from the mailbox field and not from the map, so it exists without a
        // map too.
        EXPECT_EQ(incoming.pathFor(inbox), QStringLiteral("Box"));
        EXPECT_EQ(incoming.pathFor(sent), c.folders ? c.folders->value(sent) : std::nullopt);
        // A path can be looked up for a role that is not synced: trash gives its folder when the
        // map has one, and nullopt otherwise.
        EXPECT_EQ(incoming.pathFor(trash), c.folders ? c.folders->value(trash) : std::nullopt);
    }
}

TEST(SyncFolderMap, InsertReplacesInPlaceAndEqualityIgnoresOrder)
{
    SyncFolderMap folders{{QStringLiteral("sent"), QStringLiteral("S")}, {QStringLiteral("drafts"), QStringLiteral("D")}};
    folders.insert(QStringLiteral("sent"), QStringLiteral("S2"));
    // ASSERT, because front() on an empty list in the next line would be undefined.
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders.entries().front().second, QStringLiteral("S2"));
    // Equal maps can still be written as different text, since the order of the entries is kept
    // for writing but ignored here.
    EXPECT_EQ(folders, (SyncFolderMap{{QStringLiteral("drafts"), QStringLiteral("D")}, {QStringLiteral("sent"), QStringLiteral("S2")}}));
    EXPECT_NE(folders, (SyncFolderMap{{QStringLiteral("sent"), QStringLiteral("S2")}}));
    // Both maps have two entries and the same two values, so only comparing by key tells them
    // apart: "sent" is absent on the right.
    EXPECT_NE(folders, (SyncFolderMap{{QStringLiteral("drafts"), QStringLiteral("D")}, {QStringLiteral("trash"), QStringLiteral("S2")}}));
}

// The outgoing server starts with a pinned certificate and the incoming one without, so the tests
// below see both a replaced pin and a newly set one.
MailAccount accountWithIncoming()
{
    MailAccount account;
    account.id = QStringLiteral("a1b2c3");
    account.outgoing = MailServerConfig{QStringLiteral("127.0.0.1"), 1025, MailSecurity::ssl, QStringLiteral("u"),
                                        QStringLiteral("pw"), QStringLiteral("out-old")};
    IncomingServerConfig incoming;
    incoming.server = MailServerConfig{QStringLiteral("127.0.0.1"), 1143, MailSecurity::ssl, QStringLiteral("u"),
                                       QStringLiteral("pw"), std::nullopt};
    account.incoming = incoming;
    return account;
}

// In the first two fields nullopt means that no new pin is given and the old one stays. In the
// expected fields it means that the server has no pin.
struct CertCase {
    std::optional<QString> incoming;
    std::optional<QString> outgoing;
    std::optional<QString> expectedIncoming;
    std::optional<QString> expectedOutgoing;
};

TEST(MailAccount, WithLearnedCertsReplacesOnlyGivenPins)
{
    const MailAccount account = accountWithIncoming();
    const QString in = QStringLiteral("in-new");
    const QString out = QStringLiteral("out-new");
    // The four rows cover each combination of given and absent pins. In the first, the incoming
    // side stays without a pin and the outgoing side keeps "out-old".
    for (const CertCase& c : {CertCase{std::nullopt, std::nullopt, std::nullopt, QStringLiteral("out-old")},
                              CertCase{in, std::nullopt, in, QStringLiteral("out-old")},
                              CertCase{std::nullopt, out, std::nullopt, out}, CertCase{in, out, in, out}}) {
        const MailAccount learned = account.withLearnedCerts(c.incoming, c.outgoing);
        EXPECT_EQ(learned.incoming->server.pinnedCertSha256, c.expectedIncoming);
        EXPECT_EQ(learned.outgoing.pinnedCertSha256, c.expectedOutgoing);
        // The password and the port stand for the other settings, which have to survive the copy.
        EXPECT_EQ(learned.outgoing.password, account.outgoing.password);
        EXPECT_EQ(learned.incoming->server.port, 1143);
    }
    EXPECT_EQ(account.withLearnedCerts(std::nullopt, std::nullopt), account);

    // A pin for a server the account does not have is dropped; it must not bring an incoming
    // configuration into being.
    MailAccount sendOnly = account;
    sendOnly.incoming.reset();
    EXPECT_FALSE(sendOnly.withLearnedCerts(in, std::nullopt).incoming.has_value());
}

TEST(MailAccount, WithSyncFoldersChangesOnlyTheIncomingSide)
{
    const MailAccount account = accountWithIncoming();
    const SyncFolderMap folders{{QStringLiteral("sent"), QStringLiteral("Sent")}};
    const MailAccount discovered = account.withSyncFolders(folders);
    EXPECT_EQ(discovered.incoming->syncFolders, folders);
    // An empty map is a real value that replaces the earlier one, unlike nullopt in
    // withLearnedCerts, which means no change.
    EXPECT_EQ(discovered.withSyncFolders(SyncFolderMap{}).incoming->syncFolders, SyncFolderMap{});

    MailAccount sendOnly = account;
    sendOnly.incoming.reset();
    // Without an incoming side there is nowhere to keep the folders, so the result equals the
    // account it was called on.
    EXPECT_EQ(sendOnly.withSyncFolders(folders), sendOnly);
}

TEST(Enums, NamesRoundTripAndUnknownNamesFallBack)
{
    // The loops run over the value arrays, so a value added there is tested too. The second
    // argument is returned for an unknown name and also decides which enum is searched.
    for (const MailSecurity value : corvane::kMailSecurityValues)
        EXPECT_EQ(corvane::_enumByName(corvane::enumName(value), MailSecurity::ssl), value);
    for (const IncomingProtocol value : corvane::kIncomingProtocolValues)
        EXPECT_EQ(corvane::_enumByName(corvane::enumName(value), IncomingProtocol::imap), value);
    for (const MailSignIn value : corvane::kMailSignInValues)
        EXPECT_EQ(corvane::_enumByName(corvane::enumName(value), MailSignIn::password), value);
    EXPECT_EQ(corvane::_enumByName(u"tls", MailSecurity::ssl), MailSecurity::ssl);
    EXPECT_EQ(corvane::_enumByName(u"", MailSignIn::password), MailSignIn::password);
}

struct HostCase {
    const char* host;
    bool loopback;
};

TEST(IsLoopbackHost, ExactNamesOnly)
{
    // The host must match as a whole and as written: upper case, a leading space, square brackets
    // or a longer name that starts with localhost are all refused, and so is an empty host.
    // Callers that accept such spellings have to normalise them first.
    for (const HostCase c : {HostCase{"localhost", true}, HostCase{"127.0.0.1", true}, HostCase{"::1", true},
                             HostCase{"LOCALHOST", false}, HostCase{"127.0.0.2", false}, HostCase{"[::1]", false},
                             HostCase{" localhost", false}, HostCase{"", false}, HostCase{"localhost.example.org", false}})
        EXPECT_EQ(corvane::isLoopbackHost(QString::fromLatin1(c.host)), c.loopback) << c.host;
}

} // namespace
