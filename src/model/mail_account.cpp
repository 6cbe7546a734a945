/*
 * Turns mail accounts into JSON and back, and makes the changed copies through which accounts are
 * updated. Reading runs from the fromJson functions into template readers that nest as the objects
 * do: readAccount calls readServer and readIncoming, and each checks its own object through
 * Fields. A required field that is missing or of the wrong type throws, while an unknown enum name
 * falls back to a default. Writing leaves out some values that equal the reader's defaults, so the
 * two sides must change together.
 */
#include "model/mail_account.h"

#include "model/json_fields.h"

#include <limits>

namespace corvane {
namespace {

using json_fields::Fields;
using json_fields::toQString;
using json_fields::toStdString;

// Compares with enumName() of each listed value, so a value absent from the array can never be
// read. The match is case-sensitive: "STARTTLS" is not "starttls" and gives the fallback.
template <class E, size_t N>
E byName(const std::array<E, N>& values, QStringView name, E fallback)
{
    for (const E value : values) {
        if (enumName(value) == name)
            return value;
    }
    return fallback;
}

// A missing, null, non-text or unknown name yields the fallback without throwing, so an account
// naming an unknown protocol still loads, as IMAP.
template <class E, class J>
E readEnum(const Fields<J>& fields, const char* key, E fallback)
{
    const auto name = fields.lenientName(key);
    return name ? _enumByName(toQString(*name), fallback) : fallback;
}

// Reads outgoing and incoming servers alike, so its errors name MailServerConfig without telling
// which of the two failed.
template <class J>
MailServerConfig readServer(const J& json)
{
    const Fields<J> fields(json, "MailServerConfig");
    MailServerConfig server;
    server.host = fields.requiredText("host");
    const qint64 port = fields.requiredInteger("port");
    // requiredInteger() yields 64 bits, so the range is checked before narrowing: 4294967883 would
    // otherwise turn into port 587.
    if (port < std::numeric_limits<int>::min() || port > std::numeric_limits<int>::max())
        json_fields::fail("MailServerConfig", "port", "is out of range");
    server.port = static_cast<int>(port);
    server.security = readEnum(fields, "security", MailSecurity::ssl);
    server.username = fields.requiredText("username");
    server.password = fields.optionalText("password").value_or(QString());
    server.pinnedCertSha256 = fields.optionalText("pinnedCertSha256");
    return server;
}

template <class J>
SyncFolderMap readSyncFolders(const J& json)
{
    SyncFolderMap folders;
    // Entries are added in the iteration order of J, so the stored order survives only when J
    // keeps it. A null path is refused, unlike a null optional field.
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!it->is_string())
            json_fields::fail("IncomingServerConfig", "syncFolders", "must map roles to texts");
        folders.insert(toQString(it.key()), toQString(it->template get_ref<const std::string&>()));
    }
    return folders;
}

template <class J>
IncomingServerConfig readIncoming(const J& json)
{
    const Fields<J> fields(json, "IncomingServerConfig");
    IncomingServerConfig incoming;
    incoming.protocol = readEnum(fields, "protocol", IncomingProtocol::imap);
    incoming.server = readServer(fields.requiredObject("server"));
    incoming.mailbox = fields.optionalText("mailbox").value_or(QStringLiteral("INBOX"));
    // A missing or null map leaves syncFolders unset, while an empty object sets it to an empty
    // map. The two states mean different things and must stay apart.
    if (const J* folders = fields.optionalObject("syncFolders"))
        incoming.syncFolders = readSyncFolders(*folders);
    incoming.deleteOnServer = fields.optionalBool("deleteOnServer").value_or(false);
    return incoming;
}

// A failure in a nested object leaves by exception, so no half-filled account is returned. The
// badge colour passes through an unsigned 64-bit value before masking, which lets a colour stored
// as a negative number work: -1 becomes 0xFFFFFFFF.
template <class J>
MailAccount readAccount(const J& json)
{
    const Fields<J> fields(json, "MailAccount");
    MailAccount account;
    account.id = fields.requiredText("id");
    account.label = fields.requiredText("label");
    account.emailAddress = fields.requiredText("emailAddress");
    account.displayName = fields.optionalText("displayName").value_or(QString());
    account.outgoing = readServer(fields.requiredObject("outgoing"));
    if (const J* incoming = fields.optionalObject("incoming"))
        account.incoming = readIncoming(*incoming);
    account.signIn = readEnum(fields, "signIn", MailSignIn::password);
    // An ARGB colour is 32 bits; anything wider keeps its low 32 bits.
    if (const auto color = fields.optionalInteger("badgeColor"))
        account.badgeColor = static_cast<quint32>(static_cast<quint64>(*color) & 0xFFFFFFFFu);
    return account;
}

} // namespace

// Any value but starttls is named "ssl", so a further enumerator needs a branch here as well as an
// entry in kMailSecurityValues; otherwise it would be stored as "ssl" and read back as that.
QString enumName(MailSecurity value)
{
    return value == MailSecurity::starttls ? QStringLiteral("starttls") : QStringLiteral("ssl");
}

QString enumName(IncomingProtocol value)
{
    return value == IncomingProtocol::pop3 ? QStringLiteral("pop3") : QStringLiteral("imap");
}

QString enumName(MailSignIn value)
{
    return value == MailSignIn::microsoft ? QStringLiteral("microsoft") : QStringLiteral("password");
}

// These specialisations must stand before the fromJson functions, whose calls instantiate the
// readers and with them readEnum(): C++ wants a specialisation declared before the first use that
// would instantiate it.
template <>
MailSecurity _enumByName(QStringView name, MailSecurity fallback)
{
    return byName(kMailSecurityValues, name, fallback);
}

template <>
IncomingProtocol _enumByName(QStringView name, IncomingProtocol fallback)
{
    return byName(kIncomingProtocolValues, name, fallback);
}

template <>
MailSignIn _enumByName(QStringView name, MailSignIn fallback)
{
    return byName(kMailSignInValues, name, fallback);
}

bool isLoopbackHost(QStringView host)
{
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
}

// ---- MailServerConfig

MailServerConfig MailServerConfig::withPinnedCert(std::optional<QString> fingerprint) const
{
    // Passing none removes the pin, whereas none given to MailAccount::withLearnedCerts() leaves
    // it as it was.
    MailServerConfig copy = *this;
    copy.pinnedCertSha256 = std::move(fingerprint);
    return copy;
}

// The password is written as plain text, so the result is as secret as the password itself. An
// absent pin is left out, which the reader treats like null.
Json MailServerConfig::toJson() const
{
    Json json = Json::object();
    json["host"] = toStdString(host);
    json["port"] = port;
    json["security"] = toStdString(enumName(security));
    json["username"] = toStdString(username);
    json["password"] = toStdString(password);
    if (pinnedCertSha256)
        json["pinnedCertSha256"] = toStdString(*pinnedCertSha256);
    return json;
}

MailServerConfig MailServerConfig::fromJson(const Json& json)
{
    return readServer(json);
}

// ---- SyncFolderMap

SyncFolderMap::SyncFolderMap(std::initializer_list<Entry> entries)
{
    // Going through insert() keeps roles unique: a role listed twice keeps its first position and
    // takes its last path.
    for (const Entry& entry : entries)
        insert(entry.first, entry.second);
}

std::optional<QString> SyncFolderMap::value(const QString& role) const
{
    for (const Entry& entry : m_entries) {
        if (entry.first == role)
            return entry.second;
    }
    return std::nullopt;
}

void SyncFolderMap::insert(const QString& role, const QString& path)
{
    for (Entry& entry : m_entries) {
        if (entry.first == role) {
            entry.second = path;
            return;
        }
    }
    m_entries.emplace_back(role, path);
}

bool operator==(const SyncFolderMap& a, const SyncFolderMap& b)
{
    if (a.m_entries.size() != b.m_entries.size())
        return false;
    // Roles are unique on both sides, so with equal sizes it is enough to find each entry of a in
    // b. A role b lacks gives none, which differs from any path, even an empty one.
    for (const auto& [role, path] : a.m_entries) {
        if (b.value(role) != path)
            return false;
    }
    return true;
}

// ---- IncomingServerConfig

QStringList IncomingServerConfig::syncedRoles() const
{
    QStringList roles{QStringLiteral("inbox")};
    if (syncFolders) {
        for (const QString& role : {QStringLiteral("sent"), QStringLiteral("drafts")}) {
            if (syncFolders->contains(role))
                roles.append(role);
        }
    }
    return roles;
}

std::optional<QString> IncomingServerConfig::pathFor(const QString& role) const
{
    // The inbox path comes from mailbox alone; an "inbox" entry in syncFolders is ignored. "trash"
    // does get its mapped path here, though syncedRoles() leaves it out.
    if (role == u"inbox")
        return mailbox;
    if (!syncFolders)
        return std::nullopt;
    return syncFolders->value(role);
}

Json IncomingServerConfig::toJson() const
{
    Json json = Json::object();
    json["protocol"] = toStdString(enumName(protocol));
    json["server"] = server.toJson();
    json["mailbox"] = toStdString(mailbox);
    // An empty map is still written, as an empty object, so that it does not read back as unset.
    if (syncFolders) {
        Json folders = Json::object();
        for (const auto& [role, path] : syncFolders->entries())
            folders[toStdString(role)] = toStdString(path);
        json["syncFolders"] = std::move(folders);
    }
    if (deleteOnServer)
        json["deleteOnServer"] = true;
    return json;
}

IncomingServerConfig IncomingServerConfig::fromJson(const Json& json)
{
    return readIncoming(json);
}

// ---- MailAccount

QString MailAccount::fromHeader() const
{
    const QString name = displayName.trimmed();
    if (name.isEmpty())
        return emailAddress;
    return name + QStringLiteral(" <") + emailAddress + u'>';
}

MailAccount MailAccount::withSyncFolders(const SyncFolderMap& folders) const
{
    MailAccount copy = *this;
    // Passing an empty map still sets syncFolders, which records that discovery ran and found
    // nothing.
    if (copy.incoming)
        copy.incoming->syncFolders = folders;
    return copy;
}

// Each side changes only when its fingerprint is given, so a pin can be replaced but not removed
// this way. An incoming fingerprint is dropped when the account has no incoming side.
MailAccount MailAccount::withLearnedCerts(const std::optional<QString>& incomingFingerprint,
                                          const std::optional<QString>& outgoingFingerprint) const
{
    MailAccount copy = *this;
    if (outgoingFingerprint)
        copy.outgoing = outgoing.withPinnedCert(outgoingFingerprint);
    if (incomingFingerprint && copy.incoming)
        copy.incoming->server = incoming->server.withPinnedCert(incomingFingerprint);
    return copy;
}

Json MailAccount::toJson() const
{
    Json json = Json::object();
    json["id"] = toStdString(id);
    json["label"] = toStdString(label);
    json["emailAddress"] = toStdString(emailAddress);
    json["displayName"] = toStdString(displayName);
    json["outgoing"] = outgoing.toJson();
    if (incoming)
        json["incoming"] = incoming->toJson();
    // Left out for password sign-in because readAccount() falls back to that value; changing the
    // default there would change the meaning of stored accounts.
    if (signIn != MailSignIn::password)
        json["signIn"] = toStdString(enumName(signIn));
    if (badgeColor)
        json["badgeColor"] = *badgeColor;
    return json;
}

QByteArray MailAccount::toJsonText() const
{
    const std::string text = json_fields::dumpCompact(toJson());
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

MailAccount MailAccount::fromJson(const Json& json)
{
    return readAccount(json);
}

MailAccount MailAccount::fromJsonText(QByteArrayView text)
{
    // The ordered flavour: the folder map is written back in its stored order.
    return readAccount(json_fields::parseText<Json>(text, "MailAccount"));
}

} // namespace corvane
