/*
 * Builds IMAP commands, sends them on one socket and turns the replies into folders, UIDs, message
 * bytes and copy results. A public method puts its arguments into a Command and passes it to
 * run(), which tags and sends it and then loops over readResponse() until the reply with that tag
 * arrives. Untagged responses on the way are gathered for the caller to pick from, and a refusal
 * becomes an exception, so code after an awaited run() can count on an OK. The parser, the
 * capability set and the BYE text are shared by all commands, so one must finish before the next
 * starts. connectTo() comes first, then startTls() if wanted, a login, and a folder opened with
 * select() or examine() before UID commands.
 */
#include "mail/imap/imap_client.h"

#include <algorithm>

namespace corvane {

namespace {

MailProtocolError imapError(const QString& message)
{
    return MailProtocolError(MailErrorKind::imap, message);
}

// Falls back to the bare status word, such as "NO", when the server gave no text, so an error
// message is not left empty.
QString statusText(const ImapResponse& response)
{
    const QString text = response.text.trimmed();
    return text.isEmpty() ? QString::fromLatin1(response.status) : text;
}

// Decides between quoting and a literal. An empty text passes and is sent as "", while control
// characters and the bytes of non-ASCII UTF-8 fail.
bool isPrintableAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// Goes through ImapValue so that numbers inside response codes follow the same rules as numbers
// the parser found itself.
std::optional<quint32> parseNumber(QByteArrayView text)
{
    ImapValue v;
    v.bytes = text.toByteArray();
    return v.number();
}

// The arguments are the UIDVALIDITY, the source UIDs and the new UIDs. "7 12 40" gives validity 7
// and UID 40; "7 12:13 40:41" gives nothing, because the last part names more than one message.
// The source part is not compared with the UID that was copied.
std::optional<ImapCopyUid> copyUidOf(const ImapResponse& response)
{
    if (response.code != "COPYUID")
        return std::nullopt;
    // simplified() folds runs of spaces into one, so a doubled space doesn't add an empty part and
    // break the count of three.
    const QList<QByteArray> parts = response.codeArguments.simplified().split(' ');
    if (parts.size() != 3)
        return std::nullopt;
    const auto validity = parseNumber(parts[0]);
    const auto uid = parseNumber(parts[2]);  // exactly one UID: no ',' or ':'
    if (!validity || !uid)
        return std::nullopt;
    return ImapCopyUid{*validity, *uid};
}

// Header field value from "Name: value\r\n continued\r\n\r\n", unfolded and trimmed.
QString headerValue(const QByteArray& block, const QString& field)
{
    // The colon is part of the name looked for, so "Subject" doesn't match a line that starts with
    // "Subject-Id:".
    const QByteArray name = field.toLatin1().toLower() + ':';
    QByteArray unfolded = block;
    // Each line break followed by a space or tab becomes one space, which puts a folded value on a
    // single line before the split. The CR left at the end of a line by splitting at LF goes with
    // the final trim.
    unfolded.replace("\r\n ", " ").replace("\r\n\t", " ").replace("\n ", " ").replace("\n\t", " ");
    // The first line with the name wins when the field occurs more than once.
    for (const QByteArray& line : unfolded.split('\n')) {
        if (line.toLower().startsWith(name))
            return QString::fromUtf8(line.mid(name.size())).trimmed();
    }
    return QString();
}

} // namespace

// The words of one command; strings are quoted or sent as literals as they need.
class ImapClient::Command {
public:
    explicit Command(const char* verb) { m_parts.push_back({QByteArray(verb), false}); m_trace = QString::fromLatin1(verb); }

    // Adds text as it is, with no check, quoting or escaping. Whatever comes from outside has to
    // be checked by the calling method or go through string().
    Command& word(QByteArrayView raw)
    {
        m_parts.push_back({raw.toByteArray(), false});
        m_trace += QLatin1Char(' ') + QString::fromUtf8(raw);
        return *this;
    }
    // Printable ASCII is quoted with a backslash before each quote and backslash, so a"b goes out
    // as "a\"b". Other text is marked as a literal and kept unescaped, since its byte count
    // delimits it. `secret` hides the value from the trace only; what is sent stays the same.
    Command& string(const QString& value, const char* what, bool secret = false)
    {
        checkMailArgument(MailErrorKind::imap, value, what);
        const QByteArray bytes = value.toUtf8();
        if (isPrintableAscii(bytes)) {
            QByteArray quoted = "\"";
            for (const char c : bytes) {
                if (c == '"' || c == '\\')
                    quoted += '\\';
                quoted += c;
            }
            quoted += '"';
            m_parts.push_back({quoted, false});
        } else {
            m_parts.push_back({bytes, true});
        }
        // The trace shows a literal as its byte count, so a folder name of 5 UTF-8 bytes appears
        // as {5}.
        m_trace += secret ? QStringLiteral(" ****") : QLatin1Char(' ') + (m_parts.back().literal ? QStringLiteral("{%1}").arg(bytes.size()) : QString::fromUtf8(m_parts.back().text));
        return *this;
    }
    // Like word(), for text that must not show up in the trace.
    Command& secretWord(QByteArrayView raw)
    {
        m_parts.push_back({raw.toByteArray(), false});
        m_trace += QStringLiteral(" ****");
        return *this;
    }

    const std::vector<Part>& parts() const { return m_parts; }
    const QString& trace() const { return m_trace; }

private:
    std::vector<Part> m_parts;
    // Grows in step with m_parts; each method that adds a part must also add its readable or
    // masked form here.
    QString m_trace;
};

std::vector<ImapSearchTerm> imapSearchAll()
{
    return {{ImapSearchTerm::Kind::keyword, "ALL"}};
}

std::vector<ImapSearchTerm> imapSearchDeleted()
{
    return {{ImapSearchTerm::Kind::keyword, "DELETED"}};
}

// "*" stands for the highest UID in the folder and a range may run either way. With 90 as the
// highest UID, "101:*" still matches message 90, so callers have to drop UIDs below `first`.
std::vector<ImapSearchTerm> imapSearchUidsFrom(quint32 first)
{
    return {{ImapSearchTerm::Kind::keyword, "UID"}, {ImapSearchTerm::Kind::keyword, QByteArray::number(first) + ":*"}};
}

std::vector<ImapSearchTerm> imapSearchHeader(const QString& field, const QString& value)
{
    return {{ImapSearchTerm::Kind::keyword, "HEADER"},
            {ImapSearchTerm::Kind::string, field.toUtf8()},
            {ImapSearchTerm::Kind::string, value.toUtf8()}};
}

// {4, 7, 9} gives "4,7,9". Order and duplicates are kept and neighbours are not joined into
// ranges. An empty list throws because IMAP has no way to write an empty set.
QByteArray imapUidSet(const std::vector<quint32>& uids)
{
    if (uids.empty())
        throw imapError(QStringLiteral("No messages were given"));
    QByteArray out;
    for (const quint32 uid : uids) {
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(uid);
    }
    return out;
}

ImapClient::ImapClient(MailClientOptions options)
    : m_socket(std::make_unique<MailSocket>(MailErrorKind::imap, std::move(options)))
{
}

ImapClient::~ImapClient() = default;

bool ImapClient::isEncrypted() const
{
    return m_socket->isEncrypted();
}

bool ImapClient::hasCapability(QStringView name) const
{
    return m_capabilities.contains(name.toString().toUpper());
}

ImapClient::Command ImapClient::command(const char* verb) const
{
    return Command(verb);
}

// Takes capabilities from an untagged CAPABILITY response or from a CAPABILITY code inside a
// status response. The list replaces the old set instead of adding to it, because the server may
// withdraw capabilities as the session moves on. Other responses leave the set alone.
void ImapClient::noteCapabilities(const ImapResponse& response)
{
    QList<QByteArray> words;
    if (response.name == "CAPABILITY") {
        for (const ImapValue& v : response.values)
            words.append(v.bytes);
    } else if (response.code == "CAPABILITY") {
        words = response.codeArguments.split(' ');
    } else {
        return;
    }
    m_capabilities.clear();
    for (const QByteArray& w : words) {
        // Splitting at single spaces gives empty words where two spaces meet; they are skipped.
        if (!w.isEmpty())
            m_capabilities.insert(QString::fromLatin1(w).toUpper());
    }
}

QCoro::Task<ImapResponse> ImapClient::readResponse()
{
    // The parser is asked before the socket, because one read may bring several responses. Waiting
    // for bytes first could hang while a complete response is already buffered.
    while (true) {
        if (auto response = m_parser.next()) {
            m_socket->traceLine(QStringLiteral("S: %1 %2 %3")
                                    .arg(response->kind == ImapResponse::Kind::tagged ? QString::fromLatin1(response->tag)
                                             : response->kind == ImapResponse::Kind::untagged ? QStringLiteral("*")
                                                                                            : QStringLiteral("+"),
                                         QString::fromLatin1(response->isStatus() ? response->status : response->name),
                                         response->text.left(200)));
            co_return std::move(*response);
        }
        QByteArray bytes;
        try {
            bytes = co_await m_socket->receive();
        } catch (const MailProtocolError& error) {
            // After a BYE, a closed socket is the expected result, so the server's own words are
            // reported instead of the bare socket error.
            if (m_bye && error.kind() == MailErrorKind::socket)
                throw imapError(QStringLiteral("The IMAP server closed the connection: %1").arg(*m_bye));
            throw;
        }
        m_parser.feed(bytes);
    }
}

// Sends one command and collects everything up to its tagged reply. The command is cut into chunks
// wherever the server must agree before a literal may follow; each "+" releases the next chunk. NO
// and BAD throw with the server's text, and chunks not sent by then are dropped.
QCoro::Task<ImapClient::Result> ImapClient::run(Command cmd, ContinuationHandler onContinuation)
{
    const QByteArray tag = "A" + QByteArray::number(m_nextTag++);
    const bool literalPlus = hasCapability(u"LITERAL+");
    std::vector<QByteArray> chunks;
    QByteArray current = tag;
    for (const Part& part : cmd.parts()) {
        current += ' ';
        if (!part.literal) {
            current += part.text;
        } else if (literalPlus) {
            // With LITERAL+ the "+" in the braces tells the server not to answer first, so the
            // bytes follow at once in the same chunk.
            current += '{' + QByteArray::number(part.text.size()) + "+}\r\n" + part.text;
        } else {
            current += '{' + QByteArray::number(part.text.size()) + "}\r\n";
            // Ends a chunk after the byte count and starts the next one with the literal's bytes.
            // A LOGIN whose password takes 3 bytes as a literal gives two chunks: one ending in
            // "{3}" and CRLF, then the 3 bytes and the closing CRLF.
            chunks.push_back(std::exchange(current, part.text));
        }
    }
    current += "\r\n";
    chunks.push_back(current);

    m_socket->send(chunks.front(), QString::fromLatin1(tag) + QLatin1Char(' ') + cmd.trace());
    std::size_t nextChunk = 1;
    Result result;
    while (true) {
        ImapResponse response = co_await readResponse();
        switch (response.kind) {
        case ImapResponse::Kind::continuation:
            // Waiting literals go before the handler: until the whole command is out, a "+" can
            // only be asking for the next chunk.
            if (nextChunk < chunks.size()) {
                m_socket->send(chunks[nextChunk++], QStringLiteral("(literal)"));
            } else if (onContinuation) {
                m_socket->send(onContinuation(response) + "\r\n", QStringLiteral("(answer to the server's challenge)"));
            } else {
                throw imapError(QStringLiteral("The IMAP server asked for more than the command has"));
            }
            break;
        case ImapResponse::Kind::untagged:
            noteCapabilities(response);
            if (response.status == "BYE") {
                // Stored before the throw, so that later reads and logout() can tell that the
                // server ended the session. During logout a BYE is part of the normal exchange,
                // and the loop goes on to the tagged reply.
                m_bye = response.text.trimmed();
                if (!m_loggingOut) {
                    m_socket->abort();
                    throw imapError(QStringLiteral("The IMAP server ended the session: %1").arg(*m_bye));
                }
            }
            // Moved only after the capability and BYE checks, which still read the response.
            // Unsolicited responses land here as well, so callers must filter by name, code or
            // UID.
            result.untagged.push_back(std::move(response));
            break;
        case ImapResponse::Kind::tagged:
            if (response.tag != tag)
                break;  // not ours: a reply to nothing we sent
            noteCapabilities(response);
            if (response.status != "OK")
                throw imapError(statusText(response));
            result.done = std::move(response);
            co_return result;
        }
    }
}

// The server speaks first, so the greeting is read before any command is sent. It may already
// carry a capability list, which saves startTls() and the login methods a request.
QCoro::Task<void> ImapClient::connectTo(QString host, quint16 port, bool implicitTls)
{
    co_await m_socket->connectTo(host, port, implicitTls);
    const ImapResponse greeting = co_await readResponse();
    if (greeting.kind != ImapResponse::Kind::untagged || !greeting.isStatus())
        throw imapError(QStringLiteral("The IMAP server's greeting can't be read"));
    if (greeting.status == "BYE")
        throw imapError(statusText(greeting));
    if (greeting.status != "OK" && greeting.status != "PREAUTH")
        throw imapError(statusText(greeting));
    m_preauth = greeting.status == "PREAUTH";
    noteCapabilities(greeting);
}

QCoro::Task<void> ImapClient::capability()
{
    // The result needs no handling: run() has already passed the responses to noteCapabilities().
    co_await run(command("CAPABILITY"));
}

// Runs before login and in a fixed order: check the offer, get the server's OK, drop buffered
// input and capabilities, do the handshake, then ask for capabilities again. run() throws if the
// server refuses, so the handshake isn't tried then.
QCoro::Task<void> ImapClient::startTls()
{
    if (m_preauth)
        throw imapError(QStringLiteral("The IMAP server logged us in before the connection was secured (PREAUTH), so STARTTLS can't be used"));
    if (m_capabilities.isEmpty())
        co_await capability();
    if (!hasCapability(u"STARTTLS"))
        throw imapError(QStringLiteral("The IMAP server doesn't offer STARTTLS"));
    co_await run(command("STARTTLS"));
    // Anything after the go-ahead was received in the clear: none of it is read.
    m_parser.clear();
    // What was announced before encryption doesn't count afterwards. Clearing before the handshake
    // also means that a failure there leaves no old list behind.
    m_capabilities.clear();
    co_await m_socket->startTls();
    co_await capability();
}

QCoro::Task<void> ImapClient::login(QString username, QString password)
{
    if (m_capabilities.isEmpty())
        co_await capability();
    // Checked before the command is built, so the password is not sent to a server that has ruled
    // out LOGIN.
    if (hasCapability(u"LOGINDISABLED"))
        throw imapError(QStringLiteral("The IMAP server doesn't allow password login on this connection"));
    Command cmd = command("LOGIN");
    cmd.string(username, "user name", true).string(password, "password", true);
    const Result result = co_await run(std::move(cmd));
    // When the OK carried a capability list, run() has already stored it. Otherwise the set is
    // emptied, and hasCapability() answers false until capability() is called; in that state
    // uidMove() takes its copy route and uidExpunge() refuses.
    if (result.done.code != "CAPABILITY")
        m_capabilities.clear();  // they may change once logged in
}

QCoro::Task<void> ImapClient::authenticateXOAuth2(QString username, QString accessToken)
{
    // Checked here because the values are base64-encoded before they reach the command, where a
    // line break or NUL inside them would no longer be visible.
    checkMailArgument(MailErrorKind::imap, username, "user name");
    checkMailArgument(MailErrorKind::imap, accessToken, "access token");
    if (m_capabilities.isEmpty())
        co_await capability();
    // The "\x01" is a literal of its own because the "a" of "auth" is a hex digit and would
    // otherwise be read as part of the escape.
    const QByteArray response
        = QByteArray("user=" + username.toUtf8() + "\x01" + "auth=Bearer " + accessToken.toUtf8() + "\x01\x01").toBase64();
    Command cmd = command("AUTHENTICATE");
    cmd.word("XOAUTH2");
    // The handler captures this by reference. That works because the variable lives in this
    // coroutine's frame, which lasts until run() has finished.
    bool sent = false;
    if (hasCapability(u"SASL-IR")) {
        cmd.secretWord(response);
        sent = true;
    }
    // Without SASL-IR the first "+" asks for the response; any later "+" carries the
    // server's explanation of a failure and is answered with an empty line.
    const Result result = co_await run(std::move(cmd), [&sent, response](const ImapResponse&) {
        // run() adds the CRLF, so an empty answer goes out as an empty line. The server can then
        // send its tagged NO, which run() turns into the error.
        if (sent)
            return QByteArray();
        sent = true;
        return response;
    });
    if (result.done.code != "CAPABILITY")
        m_capabilities.clear();
}

QCoro::Task<std::vector<ImapFolder>> ImapClient::list(QString reference, QString pattern)
{
    Command cmd = command("LIST");
    cmd.string(reference, "folder name").string(pattern, "folder name");
    const Result result = co_await run(std::move(cmd));
    std::vector<ImapFolder> folders;
    for (const ImapResponse& response : result.untagged) {
        // A usable reply has three values in this order: attribute list, delimiter, name. Shorter
        // or differently shaped ones are skipped instead of failing the whole listing.
        if (response.name != "LIST" || response.values.size() < 3)
            continue;
        const ImapValue& attributes = response.values[0];
        const ImapValue& delimiter = response.values[1];
        const ImapValue& name = response.values[2];
        if (attributes.type != ImapValue::Type::list || name.type == ImapValue::Type::list || name.type == ImapValue::Type::nil)
            continue;
        ImapFolder folder;
        folder.path = QString::fromUtf8(name.bytes);
        // A NIL or empty delimiter leaves the field unset, which marks a folder name without
        // hierarchy.
        if (delimiter.type != ImapValue::Type::nil && !delimiter.bytes.isEmpty())
            folder.delimiter = QChar::fromLatin1(delimiter.bytes.at(0));
        for (const ImapValue& attribute : attributes.items)
            folder.attributes.append(QString::fromUtf8(attribute.bytes));
        folders.push_back(std::move(folder));
    }
    co_return folders;
}

// Shared by SELECT and EXAMINE, whose replies have the same form. EXAMINE opens the folder
// read-only.
QCoro::Task<ImapMailboxStatus> ImapClient::open(QByteArray verb, QString path)
{
    Command cmd = command(verb.constData());
    cmd.string(path, "folder name");
    const Result result = co_await run(std::move(cmd));
    ImapMailboxStatus status;
    for (const ImapResponse& response : result.untagged) {
        // "* 172 EXISTS" arrives as the name EXISTS with the number 172, while the UID values come
        // as codes in status responses. A missing or unreadable UIDVALIDITY ends as 0, a missing
        // UIDNEXT as no value. If an item is repeated, the last one counts.
        if (response.name == "EXISTS" && response.number)
            status.exists = *response.number;
        else if (response.code == "UIDVALIDITY")
            status.uidValidity = parseNumber(response.codeArguments.trimmed()).value_or(0);
        else if (response.code == "UIDNEXT")
            status.uidNext = parseNumber(response.codeArguments.trimmed());
    }
    co_return status;
}

QCoro::Task<ImapMailboxStatus> ImapClient::examine(QString path)
{
    co_return co_await open("EXAMINE", std::move(path));
}

QCoro::Task<ImapMailboxStatus> ImapClient::select(QString path)
{
    co_return co_await open("SELECT", std::move(path));
}

QCoro::Task<std::vector<quint32>> ImapClient::uidSearch(std::vector<ImapSearchTerm> terms)
{
    Command cmd = command("UID");
    cmd.word("SEARCH");
    for (const ImapSearchTerm& term : terms) {
        if (term.kind == ImapSearchTerm::Kind::string)
            cmd.string(QString::fromUtf8(term.text), "search text");
        else {
            // Keywords go out unquoted through word(), which checks nothing; string() does its own
            // check.
            checkMailArgument(MailErrorKind::imap, term.text, "search key");
            cmd.word(term.text);
        }
    }
    const Result result = co_await run(std::move(cmd));
    std::vector<quint32> uids;
    // UIDs from several SEARCH responses are joined in the order received, neither sorted nor
    // freed of duplicates. No match gives an empty list.
    for (const ImapResponse& response : result.untagged) {
        if (response.name != "SEARCH")
            continue;
        for (const ImapValue& value : response.values) {
            if (const auto uid = value.number())
                uids.push_back(*uid);
        }
    }
    co_return uids;
}

namespace {

// The key/value pairs of one FETCH response.
const ImapValue* fetchItem(const ImapResponse& response, const char* upperKey)
{
    if (response.name != "FETCH" || response.values.empty() || response.values[0].type != ImapValue::Type::list)
        return nullptr;
    const auto& items = response.values[0].items;
    // Keys sit at even positions with their values right after: in (UID 7 RFC822.SIZE 120), i
    // takes 0 and 2. A last key without a value is never looked at. The returned pointer points
    // into the response and is valid only as long as that is.
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].isAtom(upperKey))
            return &items[i + 1];
    }
    return nullptr;
}

std::optional<quint32> fetchUid(const ImapResponse& response)
{
    const ImapValue* uid = fetchItem(response, "UID");
    return uid ? uid->number() : std::nullopt;
}

} // namespace

QCoro::Task<std::optional<ImapFetchedMessage>> ImapClient::uidFetchMessage(quint32 uid)
{
    Command cmd = command("UID");
    // PEEK keeps the server from setting \Seen. The reply names the item without it, hence the
    // lookup of "BODY[]" below.
    cmd.word("FETCH").word(QByteArray::number(uid)).word("(UID RFC822.SIZE BODY.PEEK[])");
    const Result result = co_await run(std::move(cmd));
    for (const ImapResponse& response : result.untagged) {
        // An empty optional is unequal to any UID, so FETCH responses without a UID, such as
        // unsolicited flag changes, are passed over too.
        if (fetchUid(response) != uid)
            continue;
        const ImapValue* body = fetchItem(response, "BODY[]");
        if (!body || body->type != ImapValue::Type::string)
            continue;
        ImapFetchedMessage message;
        message.uid = uid;
        message.raw = body->bytes;
        const ImapValue* size = fetchItem(response, "RFC822.SIZE");
        // Uses the length of the received bytes when the server's size is absent or not a number.
        message.size = size && size->number() ? *size->number() : message.raw.size();
        co_return message;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ImapClient::uidFetchHeader(quint32 uid, QString field)
{
    checkMailArgument(MailErrorKind::imap, field, "header name");
    // The name goes unquoted into the FETCH item, so spaces, brackets, quotes, colons and
    // non-ASCII characters, which would change the shape of the command, are refused.
    for (const QChar c : field) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == QLatin1Char(':') || c == QLatin1Char('(') || c == QLatin1Char(')')
            || c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('"'))
            throw imapError(QStringLiteral("\"%1\" is not a header name").arg(field));
    }
    Command cmd = command("UID");
    cmd.word("FETCH").word(QByteArray::number(uid)).word("(UID BODY.PEEK[HEADER.FIELDS (" + field.toLatin1().toUpper() + ")])");
    const Result result = co_await run(std::move(cmd));
    for (const ImapResponse& response : result.untagged) {
        if (fetchUid(response) != uid || response.values.empty())
            continue;
        const auto& items = response.values[0].items;
        for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
            // Only the start of the key is compared, because the rest repeats the requested field
            // list and a server may write that its own way.
            if (items[i].type == ImapValue::Type::atom && items[i].bytes.toUpper().startsWith("BODY[HEADER.FIELDS"))
                co_return headerValue(items[i + 1].bytes, field);
        }
        // The UID exists but no header item came with it: an empty value, as opposed to "none" for
        // an unknown UID.
        co_return QString();
    }
    co_return std::nullopt;
}

QCoro::Task<void> ImapClient::uidStoreFlags(std::vector<quint32> uids, QStringList flags, bool add)
{
    QByteArray list = "(";
    for (const QString& flag : flags) {
        checkMailArgument(MailErrorKind::imap, flag, "flag");
        // Flags are sent as bare words, so characters that would end the word or the list are
        // refused. The backslash is let through because system flags such as \Seen begin with it.
        for (const QChar c : flag) {
            if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('"')
                || c == QLatin1Char('{'))
                throw imapError(QStringLiteral("\"%1\" is not a flag").arg(flag));
        }
        // A size above 1 means a flag already follows the opening bracket, so two flags give
        // "(\Deleted \Seen)".
        if (list.size() > 1)
            list += ' ';
        list += flag.toLatin1();
    }
    list += ')';
    Command cmd = command("UID");
    // .SILENT asks the server not to send the new flags back. imapUidSet() throws on an empty list
    // before anything is sent.
    cmd.word("STORE").word(imapUidSet(uids)).word(add ? "+FLAGS.SILENT" : "-FLAGS.SILENT").word(list);
    co_await run(std::move(cmd));
}

// An empty result doesn't mean that the copy failed, since a refusal throws; it means the server
// did not name exactly one new UID.
QCoro::Task<std::optional<ImapCopyUid>> ImapClient::uidCopy(quint32 uid, QString target)
{
    Command cmd = command("UID");
    cmd.word("COPY").word(QByteArray::number(uid)).string(target, "folder name");
    const Result result = co_await run(std::move(cmd));
    co_return copyUidOf(result.done);
}

QCoro::Task<std::optional<ImapCopyUid>> ImapClient::uidMove(quint32 uid, QString target)
{
    if (!hasCapability(u"MOVE")) {
        // The copy has to come first: if it is refused, run() throws and the original stays
        // unflagged. If a later step fails, the message is in both folders.
        const auto copied = co_await uidCopy(uid, target);
        co_await uidStoreFlags({uid}, {QStringLiteral("\\Deleted")});
        // Without UIDPLUS the original is only flagged. A plain EXPUNGE here would also remove
        // other messages in the folder that carry \Deleted.
        if (hasCapability(u"UIDPLUS"))
            co_await uidExpunge({uid});
        co_return copied;
    }
    Command cmd = command("UID");
    cmd.word("MOVE").word(QByteArray::number(uid)).string(target, "folder name");
    const Result result = co_await run(std::move(cmd));
    // COPYUID comes untagged before the EXPUNGE, or in the tagged reply.
    for (const ImapResponse& response : result.untagged) {
        if (const auto copy = copyUidOf(response))
            co_return copy;
    }
    co_return copyUidOf(result.done);
}

QCoro::Task<void> ImapClient::uidExpunge(std::vector<quint32> uids)
{
    if (!hasCapability(u"UIDPLUS"))
        throw imapError(QStringLiteral("The IMAP server doesn't offer UID EXPUNGE (UIDPLUS)"));
    Command cmd = command("UID");
    cmd.word("EXPUNGE").word(imapUidSet(uids));
    co_await run(std::move(cmd));
}

// Removes every message flagged \Deleted in the selected folder, whoever flagged it; uidExpunge()
// limits this to given UIDs.
QCoro::Task<void> ImapClient::expunge()
{
    co_await run(command("EXPUNGE"));
}

QCoro::Task<void> ImapClient::logout()
{
    // Set before the command goes out, because run() would otherwise treat the server's BYE as a
    // lost session and throw.
    m_loggingOut = true;
    try {
        co_await run(command("LOGOUT"));
    } catch (const MailProtocolError&) {
        if (!m_bye)
            throw;  // a server that said BYE may close before its tagged OK
    }
    m_socket->abort();
}

// Drops the connection at once, without LOGOUT and without waiting for the server.
void ImapClient::disconnect()
{
    m_socket->abort();
}

} // namespace corvane
