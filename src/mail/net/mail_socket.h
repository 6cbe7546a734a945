#pragma once
// One connection to a mail server: a QSslSocket with implicit TLS or a later upgrade, a
// time-out on connecting and on every wait for data, and a certificate callback that is
// asked only about certificates that failed the platform's validation. The protocol
// clients feed what `receive` gives to their byte-fed parsers; nothing here reads lines.

#include "mail/net/mail_protocol_error.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

/// Time-outs of mail connections. `command` bounds each wait for the next bytes of a reply
/// (a server that keeps sending is not cut off), `connect` the TCP connect plus any TLS
/// handshake. Defaults from the settings "mail_connect_timeout" and "mail_command_timeout".
struct MailTimeouts {
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    std::chrono::milliseconds command{std::chrono::seconds(60)};

    static MailTimeouts fromSettings();
};

/// Asked with the DER bytes of a server certificate that failed validation; true accepts it.
using CertificateCheck = std::function<bool(const QByteArray& der)>;

/// Receives one line per command sent and per reply line read, for debugging. Secrets never
/// reach it: the clients hand it a masked form of their login commands.
using MailTrace = std::function<void(const QString& line)>;

/// Options every protocol client takes.
struct MailClientOptions {
    MailTimeouts timeouts = MailTimeouts::fromSettings();
    CertificateCheck certificateCheck;  // none: only certificates the platform trusts
    MailTrace trace;
};

class MailSocket : public QObject {
    Q_OBJECT
public:
    MailSocket(MailErrorKind protocol, MailClientOptions options, QObject* parent = nullptr);
    ~MailSocket() override;

    /// Connects to host:port, with TLS from the first byte when `implicitTls`.
    QCoro::Task<void> connectTo(QString host, quint16 port, bool implicitTls);
    /// Throws away every byte received so far and not yet handed out, then runs the TLS
    /// handshake on the open connection.
    QCoro::Task<void> startTls();
    /// Waits until at least one byte is there and gives all there is. Throws on time-out,
    /// on a broken connection and when the server closed it.
    QCoro::Task<QByteArray> receive();
    /// Queues bytes for sending; `traceText` is what the trace shows instead of them.
    void send(const QByteArray& bytes, const std::optional<QString>& traceText = std::nullopt);
    /// Closes at once, dropping unsent data. Safe to call at any time, also twice.
    void abort();

    bool isOpen() const;
    bool isEncrypted() const;
    const QString& host() const { return m_host; }
    MailErrorKind protocol() const { return m_protocol; }
    void traceLine(const QString& line) const;

private:
    class Wait;
    /// Resumes the waiting operation (from the event loop, never inside a socket signal).
    void wake(bool timedOut);
    QCoro::Task<void> waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void fail(MailErrorKind kind, const QString& message);
    void onSslErrors(const QList<QSslError>& errors);

    MailErrorKind m_protocol;
    MailClientOptions m_options;
    std::unique_ptr<QSslSocket> m_socket;
    QString m_host;
    bool m_handshaking = false;
    bool m_encrypted = false;
    bool m_connected = false;
    std::optional<MailProtocolError> m_error;
    std::coroutine_handle<> m_waiter;
    bool m_timedOut = false;
    QTimer m_timer;
};

} // namespace corvane
