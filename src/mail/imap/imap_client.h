#pragma once
// Our IMAP client (IMAP4rev1/IMAP4rev2 as servers speak it) on one MailSocket: one command
// at a time, responses read by the byte-fed ImapResponseParser. Untagged responses may
// come before or between tagged replies, so results are keyed on UIDs, never on order.
// Every argument is sent quoted or as a literal, and a CR, LF or NUL in one is refused
// before anything is sent. Errors: MailProtocolError.

#include "mail/imap/imap_response.h"
#include "mail/net/mail_socket.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

/// One folder of a LIST reply. `path` is the name exactly as the server sent it (modified
/// UTF-7 stays encoded), the form in which it is sent back.
struct ImapFolder {
    QString path;
    std::optional<QChar> delimiter;  // none for a NIL delimiter
    QStringList attributes;           // as sent, e.g. "\HasNoChildren", "\Sent"
};

struct ImapMailboxStatus {
    quint32 uidValidity = 0;
    std::optional<quint32> uidNext;
    quint32 exists = 0;
};

struct ImapFetchedMessage {
    quint32 uid = 0;
    qint64 size = 0;       // RFC822.SIZE
    QByteArray raw;        // the whole message
};

/// Where a copy or move put a message (a COPYUID code naming exactly one new UID).
struct ImapCopyUid {
    quint32 uidValidity = 0;
    quint32 uid = 0;
};

/// A search key: raw words of the query language and strings that are sent quoted.
struct ImapSearchTerm {
    enum class Kind { keyword, string } kind;
    QByteArray text;
};
/// "ALL", "DELETED", "UID 101:*", "HEADER Message-ID <value>" as search terms.
std::vector<ImapSearchTerm> imapSearchAll();
std::vector<ImapSearchTerm> imapSearchDeleted();
std::vector<ImapSearchTerm> imapSearchUidsFrom(quint32 first);
std::vector<ImapSearchTerm> imapSearchHeader(const QString& field, const QString& value);

class ImapClient {
public:
    explicit ImapClient(MailClientOptions options = {});
    ~ImapClient();
    ImapClient(const ImapClient&) = delete;
    ImapClient& operator=(const ImapClient&) = delete;

    /// Connects and reads the greeting (OK or PREAUTH; BYE fails).
    QCoro::Task<void> connectTo(QString host, quint16 port, bool implicitTls);
    QCoro::Task<void> capability();
    /// STARTTLS (fails when not offered, refused, or after a PREAUTH greeting), the
    /// handshake, and CAPABILITY again; nothing received before the handshake is read.
    QCoro::Task<void> startTls();
    QCoro::Task<void> login(QString username, QString password);
    /// SASL XOAUTH2; a failure's challenge is answered with an empty line.
    QCoro::Task<void> authenticateXOAuth2(QString username, QString accessToken);
    QCoro::Task<std::vector<ImapFolder>> list(QString reference = {}, QString pattern = QStringLiteral("*"));
    QCoro::Task<ImapMailboxStatus> examine(QString path);
    QCoro::Task<ImapMailboxStatus> select(QString path);
    QCoro::Task<std::vector<quint32>> uidSearch(std::vector<ImapSearchTerm> terms);
    /// UID, RFC822.SIZE and BODY.PEEK[] of one message; none when the server has no such UID.
    QCoro::Task<std::optional<ImapFetchedMessage>> uidFetchMessage(quint32 uid);
    /// One header field's value (unfolded, trimmed; "" when the message lacks it); none
    /// when the server has no such UID.
    QCoro::Task<std::optional<QString>> uidFetchHeader(quint32 uid, QString field);
    /// UID STORE uids +FLAGS.SILENT (flags) (or -FLAGS.SILENT when `add` is false).
    QCoro::Task<void> uidStoreFlags(std::vector<quint32> uids, QStringList flags, bool add = true);
    QCoro::Task<std::optional<ImapCopyUid>> uidCopy(quint32 uid, QString target);
    /// UID MOVE when offered; otherwise COPY, \Deleted and, with UIDPLUS, UID EXPUNGE of
    /// that UID (without UIDPLUS the original stays flagged until the next expunge).
    QCoro::Task<std::optional<ImapCopyUid>> uidMove(quint32 uid, QString target);
    /// UID EXPUNGE (needs UIDPLUS).
    QCoro::Task<void> uidExpunge(std::vector<quint32> uids);
    QCoro::Task<void> expunge();
    QCoro::Task<void> logout();
    void disconnect();

    bool hasCapability(QStringView name) const;
    const QSet<QString>& capabilities() const { return m_capabilities; }
    bool greetedPreauth() const { return m_preauth; }
    bool isEncrypted() const;

private:
    struct Part {
        QByteArray text;
        bool literal = false;
    };
    class Command;
    struct Result {
        ImapResponse done;                      // the tagged reply
        std::vector<ImapResponse> untagged;     // everything untagged on the way
    };
    using ContinuationHandler = std::function<QByteArray(const ImapResponse&)>;

    QCoro::Task<Result> run(Command command, ContinuationHandler onContinuation = {});
    QCoro::Task<ImapResponse> readResponse();
    QCoro::Task<ImapMailboxStatus> open(QByteArray verb, QString path);
    void noteCapabilities(const ImapResponse& response);
    Command command(const char* verb) const;

    std::unique_ptr<MailSocket> m_socket;
    ImapResponseParser m_parser;
    QSet<QString> m_capabilities;
    int m_nextTag = 1;
    bool m_preauth = false;
    bool m_loggingOut = false;
    std::optional<QString> m_bye;
};

/// Raw "a,b,c" UID set of the UIDs (refuses an empty list).
QByteArray imapUidSet(const std::vector<quint32>& uids);

} // namespace corvane
