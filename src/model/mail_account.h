#pragma once
// An external mail account (any account other than the user's Corvane address): its
// outgoing and optional incoming server settings, and their stored JSON forms. Values:
// every change makes a copy.

#include "model/message.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

/// How a connection is secured: TLS from the first byte, or STARTTLS before login.
enum class MailSecurity { ssl, starttls };
enum class IncomingProtocol { imap, pop3 };
/// How the account authenticates: user name and (app) password, or Microsoft OAuth.
enum class MailSignIn { password, microsoft };

inline constexpr std::array<MailSecurity, 2> kMailSecurityValues = {MailSecurity::ssl, MailSecurity::starttls};
inline constexpr std::array<IncomingProtocol, 2> kIncomingProtocolValues = {IncomingProtocol::imap, IncomingProtocol::pop3};
inline constexpr std::array<MailSignIn, 2> kMailSignInValues = {MailSignIn::password, MailSignIn::microsoft};

/// The stored name of an enum value: "ssl", "starttls", "imap", "pop3", "password", "microsoft".
QString enumName(MailSecurity value);
QString enumName(IncomingProtocol value);
QString enumName(MailSignIn value);

/// The value whose name equals `name`; `fallback` for any other text. Never fails.
template <class E>
E _enumByName(QStringView name, E fallback);

/// Exactly "localhost", "127.0.0.1" or "::1" (case-sensitive, no name resolution).
bool isLoopbackHost(QStringView host);

/// One server endpoint. `password` is a secret: it is stored only inside the encrypted
/// accounts file and must never reach a log.
struct MailServerConfig {
    QString host;
    int port = 0;
    MailSecurity security = MailSecurity::ssl;
    QString username;
    QString password;
    /// SHA-256 of a trusted certificate's DER bytes, 64 lowercase hex digits. Honoured only
    /// for loopback hosts.
    std::optional<QString> pinnedCertSha256;

    MailServerConfig withPinnedCert(std::optional<QString> fingerprint) const;

    Json toJson() const;
    static MailServerConfig fromJson(const Json& json);  // throws ModelFormatError
    friend bool operator==(const MailServerConfig&, const MailServerConfig&) = default;
};

/// Role ("sent", "drafts", "trash") to server folder path, in the order entries were added,
/// which is the order they are written back in.
class SyncFolderMap {
public:
    using Entry = std::pair<QString, QString>;

    SyncFolderMap() = default;
    SyncFolderMap(std::initializer_list<Entry> entries);

    std::optional<QString> value(const QString& role) const;
    bool contains(const QString& role) const { return value(role).has_value(); }
    /// Replaces the path of an existing role in place, else appends.
    void insert(const QString& role, const QString& path);
    const std::vector<Entry>& entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }
    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }

    /// Equal as maps: the same roles with the same paths, in any order.
    friend bool operator==(const SyncFolderMap& a, const SyncFolderMap& b);

private:
    std::vector<Entry> m_entries;
};

struct IncomingServerConfig {
    IncomingProtocol protocol = IncomingProtocol::imap;
    MailServerConfig server;
    /// Server path of the folder mirrored into the account's Pod inbox.
    QString mailbox = QStringLiteral("INBOX");
    /// None: folders were never discovered; empty: discovery found nothing.
    std::optional<SyncFolderMap> syncFolders;
    /// Carry Trash moves, restores and final deletes out on the server too.
    bool deleteOnServer = false;

    /// "inbox", then "sent" and "drafts" when mapped. Trash is never synced.
    QStringList syncedRoles() const;
    /// "inbox" gives `mailbox`; other roles their `syncFolders` entry, or none.
    std::optional<QString> pathFor(const QString& role) const;

    Json toJson() const;
    static IncomingServerConfig fromJson(const Json& json);  // throws ModelFormatError
    friend bool operator==(const IncomingServerConfig&, const IncomingServerConfig&) = default;
};

struct MailAccount {
    QString id;  // lowercase letters and digits, never "-"
    QString label;
    QString emailAddress;
    QString displayName;
    MailServerConfig outgoing;
    std::optional<IncomingServerConfig> incoming;  // none: the account can only send
    MailSignIn signIn = MailSignIn::password;
    std::optional<quint32> badgeColor;  // ARGB

    /// The From header of mail composed for the account: "Name <address>" or the bare address.
    QString fromHeader() const;
    /// A copy whose incoming side has `syncFolders` replaced; unchanged without an incoming side.
    MailAccount withSyncFolders(const SyncFolderMap& folders) const;
    /// A copy with the certificate pins replaced where a fingerprint is given.
    MailAccount withLearnedCerts(const std::optional<QString>& incomingFingerprint,
                                 const std::optional<QString>& outgoingFingerprint) const;

    Json toJson() const;
    QByteArray toJsonText() const;
    static MailAccount fromJson(const Json& json);  // throws ModelFormatError
    static MailAccount fromJsonText(QByteArrayView text);  // throws ModelFormatError
    friend bool operator==(const MailAccount&, const MailAccount&) = default;
};

} // namespace corvane
