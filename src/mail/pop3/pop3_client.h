#pragma once
// Our POP3 client (RFC 1939, CAPA and STLS of RFC 2449/2595, USER/PASS) on one MailSocket,
// replies read by the byte-fed Pop3ReplyReader. DELE marks a message; the server removes
// marked messages only when QUIT succeeds. Errors: MailProtocolError.

#include "mail/net/mail_socket.h"
#include "mail/pop3/pop3_reply_reader.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace corvane {

struct Pop3UidlEntry {
    int number = 0;   // message number in this session
    QString uidl;
};

struct Pop3SizeEntry {
    int number = 0;
    qint64 size = 0;
};

struct Pop3Stat {
    int count = 0;
    qint64 size = 0;
};

class Pop3Client {
public:
    explicit Pop3Client(MailClientOptions options = {});
    ~Pop3Client();
    Pop3Client(const Pop3Client&) = delete;
    Pop3Client& operator=(const Pop3Client&) = delete;

    QCoro::Task<void> connectTo(QString host, quint16 port, bool implicitTls);
    /// CAPA; an empty list when the server does not know it.
    QCoro::Task<QStringList> capa();
    /// STLS (fails when refused), the handshake and CAPA again; nothing received before
    /// the handshake is read.
    QCoro::Task<void> stls();
    QCoro::Task<void> login(QString username, QString password);
    QCoro::Task<Pop3Stat> stat();
    QCoro::Task<std::vector<Pop3UidlEntry>> uidl();
    QCoro::Task<std::vector<Pop3SizeEntry>> list();
    /// The message, dot-stuffing undone, CRLF line ends.
    QCoro::Task<QByteArray> retrieve(int number);
    QCoro::Task<void> dele(int number);
    /// Ends the session; the server removes the messages marked with DELE only now.
    QCoro::Task<void> quit();
    void disconnect();

    const QStringList& capabilities() const { return m_capabilities; }
    bool isEncrypted() const;

private:
    QCoro::Task<Pop3Reply> command(QByteArray line, bool multiLine, std::optional<QString> traceText = std::nullopt);

    std::unique_ptr<MailSocket> m_socket;
    Pop3ReplyReader m_reader;
    QStringList m_capabilities;
};

} // namespace corvane
