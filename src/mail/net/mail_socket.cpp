/*
 * Turns the signals of one QSslSocket into coroutines that can be awaited. The slots set up in the
 * constructor record what happened in a few flags and in m_error, then call wake(); waitUntil()
 * suspends on Wait, and after each wake-up looks at the flags again. connectTo() comes first,
 * startTls() may follow on a plain connection, then send() and receive() carry the traffic. There
 * is room for one waiting coroutine in m_waiter, so an operation has to finish before the next one
 * that waits is started.
 */
#include "mail/net/mail_socket.h"

#include "base/app_settings.h"

#include <QSslConfiguration>

#include <chrono>
#include <utility>

namespace corvane {

namespace {

std::chrono::milliseconds secondsSetting(const QString& text, std::chrono::milliseconds fallback)
{
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok || seconds <= 0)
        return fallback;
    return std::chrono::milliseconds(static_cast<qint64>(seconds * 1000));
}

// The other kinds say how a connection failed, not which protocol it spoke, so they share a
// neutral word.
const char* protocolName(MailErrorKind protocol)
{
    switch (protocol) {
    case MailErrorKind::imap: return "IMAP";
    case MailErrorKind::pop3: return "POP3";
    case MailErrorKind::smtp: return "SMTP";
    default: return "mail";
    }
}

} // namespace

// A fresh MailTimeouts already holds the built-in defaults, so its own fields serve as fallbacks.
MailTimeouts MailTimeouts::fromSettings()
{
    const AppSettings settings = appSettings();
    MailTimeouts timeouts;
    timeouts.connect = secondsSetting(settings.mailConnectTimeout, timeouts.connect);
    timeouts.command = secondsSetting(settings.mailCommandTimeout, timeouts.command);
    return timeouts;
}

void checkMailArgument(MailErrorKind protocol, QByteArrayView value, const char* what)
{
    for (const char c : value) {
        if (c == '\r' || c == '\n' || c == '\0')
            throw MailProtocolError(protocol, QStringLiteral("The %1 contains a line break or NUL character, which can't be sent to a mail server.")
                                                  .arg(QString::fromLatin1(what)));
    }
}

// CR, LF and NUL are single bytes in UTF-8 and never part of a longer sequence, so checking the
// encoded bytes finds the same characters.
void checkMailArgument(MailErrorKind protocol, QStringView value, const char* what)
{
    checkMailArgument(protocol, QByteArrayView(value.toUtf8()), what);
}

// Suspends until wake(): an event on the socket or the time-out.
class MailSocket::Wait {
public:
    Wait(MailSocket& socket, std::chrono::milliseconds timeout) : m_socket(socket), m_timeout(timeout) {}
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The handle must be stored before the timer starts, since wake() does nothing without a
        // waiter. m_timedOut is cleared here so that an earlier time-out can't be taken for this
        // one.
        m_socket.m_waiter = handle;
        m_socket.m_timedOut = false;
        m_socket.m_timer.start(std::max<std::chrono::milliseconds>(m_timeout, std::chrono::milliseconds(1)));
    }
    /// False when the time ran out.
    bool await_resume() const { return !m_socket.m_timedOut; }

private:
    MailSocket& m_socket;
    std::chrono::milliseconds m_timeout;
};

void MailSocket::wake(bool timedOut)
{
    if (!m_waiter)
        return;
    // The waiter is taken out before it is resumed: further signals arriving before the queued
    // call runs find none and can't resume the same coroutine twice. They still change the flags,
    // which the coroutine reads when it continues.
    const std::coroutine_handle<> waiter = std::exchange(m_waiter, {});
    m_timer.stop();
    m_timedOut = timedOut;
    QMetaObject::invokeMethod(this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

MailSocket::MailSocket(MailErrorKind protocol, MailClientOptions options, QObject* parent)
    : QObject(parent), m_protocol(protocol), m_options(std::move(options)), m_socket(std::make_unique<QSslSocket>())
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { wake(true); });
    QSslSocket* socket = m_socket.get();
    // This is the TCP connection. With implicit TLS the handshake is still to come, so connectTo()
    // waits for m_encrypted in that case.
    connect(socket, &QSslSocket::connected, this, [this] {
        m_connected = true;
        wake(false);
    });
    connect(socket, &QSslSocket::encrypted, this, [this] {
        m_handshaking = false;
        m_encrypted = true;
        wake(false);
    });
    // The bytes stay in the socket's own buffer until receive() or startTls() takes them.
    connect(socket, &QSslSocket::readyRead, this, [this] { wake(false); });
    connect(socket, &QSslSocket::disconnected, this, [this] {
        m_connected = false;
        wake(false);
    });
    connect(socket, &QSslSocket::sslErrors, this, &MailSocket::onSslErrors);
    connect(socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // During a handshake a close by the server is a failure and goes on to the TLS case below.
        if (error == QAbstractSocket::RemoteHostClosedError && !m_handshaking) {
            m_connected = false;  // an orderly close: what was received can still be read
            wake(false);
            return;
        }
        const QString text = m_socket->errorString();
        // Refused or unreachable is a socket error even when TLS was to follow.
        if ((m_handshaking && m_connected) || error == QAbstractSocket::SslHandshakeFailedError)
            fail(MailErrorKind::tls, text);
        else
            fail(MailErrorKind::socket, text);
    });
}

MailSocket::~MailSocket()
{
    // The socket may still emit while it is torn down; nobody listens any more.
    m_socket->disconnect(this);
    m_socket->abort();
}

// Runs inside socket signals, where throwing is no option, so the error is stored and thrown later
// by waitUntil(), receive() or send(). The first error wins, as it is nearest to the cause;
// connectTo() clears it.
void MailSocket::fail(MailErrorKind kind, const QString& message)
{
    if (!m_error)
        m_error.emplace(kind, message);
    wake(false);
}

// QSslSocket goes on with the handshake only if ignoreSslErrors() is called while this signal is
// being handled. Otherwise it reports SslHandshakeFailedError, which ends up as a `tls` error. An
// accepted certificate is accepted with all its errors, not just one of them.
void MailSocket::onSslErrors(const QList<QSslError>& errors)
{
    Q_UNUSED(errors);
    if (!m_options.certificateCheck)
        return;
    const QByteArray der = m_socket->peerCertificate().toDer();
    if (!der.isEmpty() && m_options.certificateCheck(der))
        m_socket->ignoreSslErrors();
}

void MailSocket::traceLine(const QString& line) const
{
    if (m_options.trace)
        m_options.trace(line);
}

bool MailSocket::isOpen() const
{
    return m_connected && !m_error;
}

bool MailSocket::isEncrypted() const
{
    return m_encrypted;
}

// `done` is kept by reference, so the caller must co_await the call in the same expression that
// builds the lambda. It is tested before m_error, which lets data that arrived ahead of a failure
// still count.
QCoro::Task<void> MailSocket::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // The deadline is fixed once, so wake-ups that bring nothing useful don't extend it: with 30 s
    // allowed and an event after 12 s, the next wait gets 18 s.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (m_error)
            throw *m_error;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !(co_await Wait(*this, left))) {
            // The resume is queued, so what we wait for may have happened between the timer firing
            // and this line.
            if (done())
                break;
            // Without closing, a late reply could be read as the answer to the next command.
            abort();
            throw MailProtocolError(MailErrorKind::timeout, QStringLiteral("timed out"));
        }
    }
}

QCoro::Task<void> MailSocket::connectTo(QString host, quint16 port, bool implicitTls)
{
    // Kept for startTls(), which checks the certificate against this name.
    m_host = host;
    m_error.reset();
    traceLine(QStringLiteral("connect %1:%2%3").arg(host).arg(port).arg(implicitTls ? QStringLiteral(" (TLS)") : QString()));
    if (implicitTls) {
        // Set before connecting so that errors during the handshake are reported as `tls`. The
        // single wait below makes one time-out cover both TCP and TLS.
        m_handshaking = true;
        m_socket->connectToHostEncrypted(host, port);
        co_await waitUntil([this] { return m_encrypted; }, m_options.timeouts.connect);
    } else {
        m_socket->connectToHost(host, port);
        co_await waitUntil([this] { return m_connected; }, m_options.timeouts.connect);
    }
}

QCoro::Task<void> MailSocket::startTls()
{
    if (!isOpen())
        throw MailProtocolError(MailErrorKind::socket, QStringLiteral("the connection is closed"));
    // Whatever the server sent after its go-ahead came before any encryption: an attacker
    // could have put it there, so none of it is ever read as a reply.
    const QByteArray dropped = m_socket->readAll();
    if (!dropped.isEmpty())
        traceLine(QStringLiteral("(%1 bytes received before the TLS handshake thrown away)").arg(dropped.size()));
    m_handshaking = true;
    m_socket->setPeerVerifyName(m_host);
    m_socket->startClientEncryption();
    co_await waitUntil([this] { return m_encrypted; }, m_options.timeouts.connect);
}

QCoro::Task<QByteArray> MailSocket::receive()
{
    // A closed connection also ends the wait; otherwise the caller would sit out the whole
    // time-out.
    co_await waitUntil([this] { return m_socket->bytesAvailable() > 0 || !m_connected; }, m_options.timeouts.command);
    // Bytes go out before any error or close is reported, so the last reply of a server that hangs
    // up is still delivered. The next call then throws.
    if (m_socket->bytesAvailable() > 0)
        co_return m_socket->readAll();
    if (m_error)
        throw *m_error;
    throw MailProtocolError(MailErrorKind::socket,
                            QStringLiteral("The %1 server closed the connection").arg(QString::fromLatin1(protocolName(m_protocol))));
}

// Doesn't wait: write() puts the bytes in the socket's buffer, and a failure to deliver them shows
// up later through errorOccurred.
void MailSocket::send(const QByteArray& bytes, const std::optional<QString>& traceText)
{
    if (m_error)
        throw *m_error;
    if (!m_connected)
        throw MailProtocolError(MailErrorKind::socket,
                                QStringLiteral("The %1 server closed the connection").arg(QString::fromLatin1(protocolName(m_protocol))));
    if (m_options.trace)
        m_options.trace(QStringLiteral("C: ") + (traceText ? *traceText : QString::fromUtf8(bytes).trimmed()));
    m_socket->write(bytes);
}

void MailSocket::abort()
{
    // Set here too, so that isOpen() and send() see a closed connection whatever signals the
    // socket emits.
    m_connected = false;
    m_socket->abort();
}

} // namespace corvane
