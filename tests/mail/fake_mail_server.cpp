/*
 * Plays a script of server steps to one client connection without ever blocking. A new connection,
 * arriving bytes, a finished TLS handshake and the end of a byte-by-byte send each call advance(),
 * which runs steps from m_step on until one has to wait. Bytes from the client collect in m_buffer
 * until a whole line is there. A test needs a running event loop for any of this to happen.
 */
#include "fake_mail_server.h"

#include <QFile>
#include <QSslConfiguration>
#include <QTimer>

namespace corvane::test {

namespace {

// Turns just the two written escapes into control characters; other backslashes stay. Steps with
// "S: " and "C: " do not pass through here, so escapes in them are taken literally.
QByteArray unescape(QString text)
{
    text.replace(QStringLiteral("\\r"), QStringLiteral("\r")).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return text.toUtf8();
}

} // namespace

QString FakeMailServer::fixturePath(const QString& name)
{
    // The macro has to be a string literal, because it is joined with "/tls/" at compile time.
    return QStringLiteral(CORVANE_MAIL_FIXTURES "/tls/") + name;
}

void FakeMailServer::trustTestCa()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Qt applies a changed default configuration just to sockets created afterwards, so a test has
    // to call this before its client opens one.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(fixturePath(QStringLiteral("ca.pem")));
    QSslConfiguration::setDefaultConfiguration(config);
}

FakeMailServer::FakeMailServer(QStringList script, bool implicitTls, QString certificate, QHostAddress address)
    : m_script(std::move(script)), m_implicitTls(implicitTls), m_certificate(std::move(certificate))
{
    connect(&m_server, &DescriptorServer::accepted, this, &FakeMailServer::onConnection);
    // Port 0 lets the system pick a free port, which port() then reports.
    m_server.listen(address, 0);
}

FakeMailServer::~FakeMailServer()
{
    if (m_socket)
        m_socket->abort();
}

void FakeMailServer::onConnection(qintptr descriptor)
{
    // m_socket is never reset, so one server serves one connection, and a reconnect after the
    // first has closed is refused too. The descriptor is wrapped in a socket so that aborting it
    // closes it; ignored, it would leak and leave the client waiting.
    if (m_socket) {
        QTcpSocket extra;
        extra.setSocketDescriptor(descriptor);
        extra.abort();
        return;
    }
    m_socket = new QSslSocket(this);
    m_socket->setSocketDescriptor(descriptor);
    QFile cert(fixturePath(m_certificate + QStringLiteral(".pem")));
    QFile key(fixturePath(m_certificate + QStringLiteral(".key")));
    cert.open(QIODevice::ReadOnly);
    key.open(QIODevice::ReadOnly);
    m_socket->setLocalCertificate(QSslCertificate(cert.readAll()));
    m_socket->setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    m_socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(m_socket, &QSslSocket::readyRead, this, &FakeMailServer::onReadyRead);
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        m_waitingForHandshake = false;
        advance();
    });
    if (m_implicitTls) {
        // Holds the script back until the encrypted signal, so that no greeting is written before
        // the handshake is done.
        m_waitingForHandshake = true;
        m_socket->startServerEncryption();
    } else {
        advance();
    }
}

void FakeMailServer::onReadyRead()
{
    m_buffer.append(m_socket->readAll());
    advance();
}

void FakeMailServer::advance()
{
    while (m_socket && !m_waitingForHandshake && !m_splitting && m_step < m_script.size()) {
        const QString step = m_script[m_step];
        if (step.startsWith(QLatin1String("S: "))) {
            m_socket->write(step.mid(3).toUtf8() + "\r\n");
        } else if (step.startsWith(QLatin1String("SRAW: "))) {
            m_socket->write(unescape(step.mid(6)));
        } else if (step.startsWith(QLatin1String("S1: "))) {
            const QByteArray bytes = unescape(step.mid(4)) + "\r\n";
            // Moves on here because the return below skips the shared increment at the end of the
            // loop.
            ++m_step;
            // One byte per write, each after a short pause, so the client sees many reads.
            auto index = std::make_shared<qsizetype>(0);
            // Keeps later steps from writing between these bytes when client data calls advance()
            // in the meantime.
            m_splitting = true;
            auto* timer = new QTimer(this);
            timer->setInterval(1);
            connect(timer, &QTimer::timeout, this, [this, timer, bytes, index] {
                // A reply of "OK" plus CRLF has four bytes: four ticks write them, and the fifth
                // stops the timer and resumes the script.
                if (!m_socket || *index >= bytes.size()) {
                    timer->deleteLater();
                    timer->stop();
                    m_splitting = false;
                    advance();
                    return;
                }
                m_socket->write(bytes.mid((*index)++, 1));
                m_socket->flush();
            });
            timer->start();
            return;
        } else if (step.startsWith(QLatin1String("C: "))) {
            const qsizetype end = m_buffer.indexOf("\r\n");
            // m_step stays where it is, so the same step is tried again when more bytes arrive.
            if (end < 0)
                return;  // wait for more
            const QString line = QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 2);
            m_received.append(line);
            const QString expected = step.mid(3);
            if (expected != QLatin1String("*") && expected != line) {
                m_failures.append(QStringLiteral("expected \"%1\", got \"%2\"").arg(expected, line));
                m_socket->abort();
                // Ends the script, so finished() is true after a mismatch as well; a test has to
                // look at failures() to tell the two apart.
                m_step = m_script.size();
                return;
            }
        } else if (step == QLatin1String("TLS")) {
            ++m_step;
            // Drops plain text that arrived before the handshake, so it cannot be matched as if it
            // had come encrypted.
            m_buffer.clear();
            m_waitingForHandshake = true;
            m_socket->startServerEncryption();
            return;
        } else if (step == QLatin1String("CLOSE")) {
            m_socket->flush();
            m_socket->disconnectFromHost();
        } else if (step == QLatin1String("WAIT")) {
            // Leaves m_step on this step, so finished() stays false and nothing after it runs.
            return;
        }
        ++m_step;
    }
    // After the script: record anything else the client sends.
    if (m_socket && !m_splitting && m_step >= m_script.size()) {
        while (true) {
            const qsizetype end = m_buffer.indexOf("\r\n");
            if (end < 0)
                break;
            m_received.append(QString::fromUtf8(m_buffer.left(end)));
            m_buffer.remove(0, end + 2);
        }
    }
}

} // namespace corvane::test
