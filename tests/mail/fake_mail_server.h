#pragma once
// A scripted mail server for the cases real servers will not produce: a transcript of
// "S:" lines it sends and "C:" lines it expects, on a free loopback port. Steps run in
// order; the first mismatch is recorded and the connection closed.
//
// Script lines:  "S: text"      send text + CRLF
//                "S1: text"     send text + CRLF one byte per write (split replies)
//                "SRAW: text"   send text as it is (\r and \n written as escapes)
//                "C: text"      expect this line from the client ("*" alone matches any line)
//                "TLS"          start TLS on the server side (with the test certificate)
//                "CLOSE"        close the connection
//                "WAIT"         send nothing more and wait (for time-out tests)

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>

#include <memory>
#include <vector>

namespace corvane::test {

// Hands each accepted connection's descriptor to the fake server (which wraps it in a
// QSslSocket) instead of making a plain socket of it.
class DescriptorServer : public QTcpServer {
    Q_OBJECT
signals:
    void accepted(qintptr descriptor);

protected:
    void incomingConnection(qintptr descriptor) override { emit accepted(descriptor); }
};

class FakeMailServer : public QObject {
    Q_OBJECT
public:
    /// `implicitTls`: TLS from the first byte. Certificates from tests/mail/fixtures/tls:
    /// "server" (CA-signed for localhost and 127.0.0.2) or "self-signed" (127.0.0.1).
    explicit FakeMailServer(QStringList script, bool implicitTls = false, QString certificate = QStringLiteral("server"),
                            QHostAddress address = QHostAddress(QStringLiteral("127.0.0.1")));
    ~FakeMailServer() override;

    quint16 port() const { return m_server.serverPort(); }
    /// Empty when every step ran as scripted (so far).
    const QStringList& failures() const { return m_failures; }
    bool finished() const { return m_step >= m_script.size(); }
    /// Every line the client sent.
    const QStringList& received() const { return m_received; }

    /// The test CA added to this process's default TLS configuration (once).
    static void trustTestCa();
    static QString fixturePath(const QString& name);

private:
    void onConnection(qintptr descriptor);
    void advance();
    void onReadyRead();

    DescriptorServer m_server;
    QSslSocket* m_socket = nullptr;
    QStringList m_script;
    qsizetype m_step = 0;
    bool m_implicitTls;
    QString m_certificate;
    QByteArray m_buffer;
    QStringList m_failures;
    QStringList m_received;
    bool m_waitingForHandshake = false;
    bool m_splitting = false;
};

} // namespace corvane::test
