/*
 * Runs a POP3 session as a strict exchange of one command and one reply. The public operations
 * build a command line and pass it to command(), which tells m_reader what shape of reply to
 * expect, sends the line and feeds received bytes to the reader until the reply is complete. The
 * order is connectTo(), stls() if the connection is to be upgraded, login(), the mailbox
 * operations, then quit(). Reader and socket are shared by all of them, so one operation must be
 * awaited to its end before another starts.
 */
#include "mail/pop3/pop3_client.h"

namespace corvane {

namespace {

MailProtocolError pop3Error(const QString& message)
{
    return MailProtocolError(MailErrorKind::pop3, message);
}

// A server may refuse without giving a reason; the bare indicator keeps the error text from being
// empty.
QString refusal(const Pop3Reply& reply)
{
    return reply.text.isEmpty() ? QStringLiteral("-ERR") : reply.text;
}

// Lines "n value" of a listing body.
template <class Entry, class Convert>
std::vector<Entry> listing(const QByteArray& body, Convert convert)
{
    // A line that doesn't fit is skipped and the rest of the listing is still used. The body "1
    // 120\r\n2 300\r\n" splits into "1 120\r", "2 300\r" and an empty piece: trimming removes the
    // CR, and the empty piece has fewer than two words.
    std::vector<Entry> out;
    for (const QByteArray& line : body.split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() < 2)
            continue;
        bool ok = false;
        const int number = words[0].toInt(&ok);
        if (!ok)
            continue;
        // `convert` may turn an entry down by returning nothing. Words after the second are
        // ignored.
        if (auto entry = convert(number, words[1]))
            out.push_back(std::move(*entry));
    }
    return out;
}

} // namespace

Pop3Client::Pop3Client(MailClientOptions options)
    : m_socket(std::make_unique<MailSocket>(MailErrorKind::pop3, std::move(options)))
{
}

Pop3Client::~Pop3Client() = default;

bool Pop3Client::isEncrypted() const
{
    return m_socket->isEncrypted();
}

// An empty `line` sends nothing and just waits for a reply; the caller must then have called
// expect() itself. The line end is added here, so `line` comes without one.
QCoro::Task<Pop3Reply> Pop3Client::command(QByteArray line, bool multiLine, std::optional<QString> traceText)
{
    if (!line.isEmpty()) {
        // Must precede the feeding of the reply: the reader leaves lines alone that nobody has
        // asked for.
        m_reader.expect(multiLine);
        m_socket->send(line + "\r\n", traceText);
    }
    while (true) {
        // Asked before receiving, so a finished reply is returned without waiting for more bytes.
        // A long body takes many rounds, and the command time-out applies to each receive()
        // separately.
        if (auto reply = m_reader.next()) {
            // A body appears in the trace as its size alone, which keeps message contents out of
            // it.
            m_socket->traceLine(QStringLiteral("S: %1 %2%3")
                                    .arg(reply->ok ? QStringLiteral("+OK") : QStringLiteral("-ERR"), reply->text,
                                         multiLine && reply->ok ? QStringLiteral(" (%1 bytes follow)").arg(reply->body.size()) : QString()));
            co_return std::move(*reply);
        }
        m_reader.feed(co_await m_socket->receive());
    }
}

QCoro::Task<void> Pop3Client::connectTo(QString host, quint16 port, bool implicitTls)
{
    co_await m_socket->connectTo(host, port, implicitTls);
    // The server speaks first in POP3. No command is sent for the greeting, so command() won't
    // register it and it is done here.
    m_reader.expect(false);
    const Pop3Reply greeting = co_await command({}, false);
    if (!greeting.ok)
        throw pop3Error(refusal(greeting));
}

QCoro::Task<QStringList> Pop3Client::capa()
{
    const Pop3Reply reply = co_await command("CAPA", true);
    // Cleared before looking at the reply, so a refused CAPA leaves an empty list and not the
    // answer to an earlier one.
    m_capabilities.clear();
    if (reply.ok) {
        for (const QByteArray& line : reply.body.split('\n')) {
            const QString capability = QString::fromUtf8(line).trimmed();
            if (!capability.isEmpty())
                m_capabilities.append(capability);
        }
    }
    co_return QStringList(m_capabilities);  // a copy: co_return moves from an lvalue
}

QCoro::Task<void> Pop3Client::stls()
{
    const Pop3Reply reply = co_await command("STLS", false);
    if (!reply.ok)
        throw pop3Error(refusal(reply));
    // Whatever came after the go-ahead was sent in the clear: none of it is read.
    m_reader.clear();
    // What the server claimed before encryption no longer counts. If the handshake fails the list
    // stays empty; if it succeeds, capa() fills it anew.
    m_capabilities.clear();
    co_await m_socket->startTls();
    co_await capa();
}

QCoro::Task<void> Pop3Client::login(QString username, QString password)
{
    // Both values are checked before anything is sent, so a bad password doesn't leave the session
    // halfway through a login.
    checkMailArgument(MailErrorKind::pop3, username, "user name");
    checkMailArgument(MailErrorKind::pop3, password, "password");
    // The second text replaces the command in the trace, here and for PASS.
    const Pop3Reply user = co_await command("USER " + username.toUtf8(), false, QStringLiteral("USER ****"));
    if (!user.ok)
        throw pop3Error(refusal(user));
    const Pop3Reply pass = co_await command("PASS " + password.toUtf8(), false, QStringLiteral("PASS ****"));
    if (!pass.ok)
        throw pop3Error(refusal(pass));
}

QCoro::Task<Pop3Stat> Pop3Client::stat()
{
    const Pop3Reply reply = co_await command("STAT", false);
    if (!reply.ok)
        throw pop3Error(refusal(reply));
    // For "+OK 2 320" the reader hands over the text "2 320", giving count 2 and size 320.
    // Repeated spaces and further words do no harm.
    const QStringList words = reply.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        throw pop3Error(QStringLiteral("The POP3 server sent a STAT reply we can't read"));
    co_return Pop3Stat{words[0].toInt(), words[1].toLongLong()};
}

QCoro::Task<std::vector<Pop3UidlEntry>> Pop3Client::uidl()
{
    const Pop3Reply reply = co_await command("UIDL", true);
    if (!reply.ok)
        throw pop3Error(refusal(reply));
    co_return listing<Pop3UidlEntry>(reply.body, [](int number, const QByteArray& word) -> std::optional<Pop3UidlEntry> {
        return Pop3UidlEntry{number, QString::fromUtf8(word)};
    });
}

QCoro::Task<std::vector<Pop3SizeEntry>> Pop3Client::list()
{
    const Pop3Reply reply = co_await command("LIST", true);
    if (!reply.ok)
        throw pop3Error(refusal(reply));
    co_return listing<Pop3SizeEntry>(reply.body, [](int number, const QByteArray& word) -> std::optional<Pop3SizeEntry> {
        bool ok = false;
        const qint64 size = word.toLongLong(&ok);
        // Drops this one line from the listing.
        if (!ok)
            return std::nullopt;
        return Pop3SizeEntry{number, size};
    });
}

QCoro::Task<QByteArray> Pop3Client::retrieve(int number)
{
    // POP3 numbers messages from 1, so such a number is refused without asking the server.
    if (number <= 0)
        throw pop3Error(QStringLiteral("There is no message %1").arg(number));
    const Pop3Reply reply = co_await command("RETR " + QByteArray::number(number), true);
    if (!reply.ok)
        throw pop3Error(refusal(reply));
    co_return reply.body;
}

QCoro::Task<void> Pop3Client::dele(int number)
{
    if (number <= 0)
        throw pop3Error(QStringLiteral("There is no message %1").arg(number));
    const Pop3Reply reply = co_await command("DELE " + QByteArray::number(number), false);
    if (!reply.ok)
        throw pop3Error(refusal(reply));
}

QCoro::Task<void> Pop3Client::quit()
{
    const Pop3Reply reply = co_await command("QUIT", false);
    // Comes after the reply, because abort() drops unsent data and would take QUIT with it, and
    // before the check, so that a refused QUIT closes the connection too.
    m_socket->abort();
    if (!reply.ok)
        throw pop3Error(refusal(reply));
}

// Sends no QUIT, so messages marked with dele() in this session stay on the server.
void Pop3Client::disconnect()
{
    m_socket->abort();
}

} // namespace corvane
