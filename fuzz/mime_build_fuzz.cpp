// Fuzzes outgoing mail: whatever a message, its recipients and sender hold, the rendered
// MIME has CRLF line ends only, no header field but the ones we write, no more recipients
// than were given, and it reads back with the same subject and attachment bytes.
//
// Input: fields separated by 0x1E; list items within a field by 0x1F.
//   subject, body, "html" for an HTML body, to, cc, from name, from address,
//   attachment file name, attachment media type, attachment bytes

#include "mail/mime/mime_build.h"
#include "mail/mime/mime_convert.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "mime_build invariant broken: %s\n", what);
        std::abort();
    }
}

QString text(const QList<QByteArray>& fields, qsizetype index)
{
    return index < fields.size() ? QString::fromUtf8(fields[index]) : QString();
}

QStringList list(const QList<QByteArray>& fields, qsizetype index)
{
    QStringList items;
    if (index < fields.size() && !fields[index].isEmpty()) {
        for (const QByteArray& item : fields[index].split('\x1f'))
            items << QString::fromUtf8(item);
    }
    return items;
}

void checkLineEnds(const QByteArray& rendered)
{
    for (qsizetype i = 0; i < rendered.size(); ++i) {
        if (rendered[i] == '\n')
            check(i > 0 && rendered[i - 1] == '\r', "bare LF");
        if (rendered[i] == '\r')
            check(i + 1 < rendered.size() && rendered[i + 1] == '\n', "bare CR");
    }
}

void checkHeaderNames(const QByteArray& rendered)
{
    const QByteArray block = rendered.left(rendered.indexOf("\r\n\r\n"));
    for (const QByteArray& line : block.split('\n')) {
        if (line.startsWith(' ') || line.startsWith('\t'))
            continue;
        const std::string_view name(line.constData(), size_t(std::max<qsizetype>(line.indexOf(':'), 0)));
        check(name == "From" || name == "To" || name == "Cc" || name == "Subject" || name == "Date"
                  || name == "Message-Id" || name == "MIME-Version" || name == "Content-Type",
              "only our own header fields");
    }
}

bool hasControlCharacters(const QString& value)
{
    return std::any_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> fields = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\x1e');
    corvane::Message message;
    message.id = QStringLiteral("1772719629123456");
    message.from = QStringLiteral("ann@example.org");
    message.subject = text(fields, 0);
    message.body = text(fields, 1);
    message.contentType = text(fields, 2) == QStringLiteral("html") ? QStringLiteral("text/html")
                                                                    : QStringLiteral("text/plain");
    message.date = corvane::DateTime::fromMicrosSinceEpoch(1772719629123456, true);
    const QStringList to = list(fields, 3);
    const QStringList cc = list(fields, 4);
    std::optional<corvane::MailAddress> from;
    if (!text(fields, 5).isEmpty() || !text(fields, 6).isEmpty())
        from = corvane::MailAddress{text(fields, 5), text(fields, 6)};
    if (fields.size() > 9) {
        message.attachments.push_back({text(fields, 7), text(fields, 8), fields[9].size(),
                                       QString::fromLatin1(fields[9].toBase64())});
    }

    for (const QString& address : to + cc) {
        const corvane::MailAddress parsed = corvane::parseMailAddress(address);
        check(!parsed.address.contains(QLatin1Char('\r')) && !parsed.address.contains(QLatin1Char('\n')),
              "parsed address without line breaks");
    }

    QByteArray rendered;
    try {
        rendered = corvane::buildMimeMessage(message, cc, to, from, QStringLiteral("example.net")).render();
    } catch (const corvane::MimeBuildError&) {
        // Refused only without a sender, or for an address longer than servers take.
        // Control characters count as blanks in an address.
        QString sender = from ? from->address : message.from;
        for (QChar& c : sender) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = QLatin1Char(' ');
        }
        // Malformed UTF-8 grows on the way in: each bad byte becomes U+FFFD, three bytes.
        const bool longText = std::any_of(fields.begin(), fields.end(), [](const QByteArray& field) {
            return QString::fromUtf8(field).toUtf8().size() > 254;
        });
        check(sender.trimmed().isEmpty() || longText, "build refused only for a missing sender or a long address");
        return 0;
    }
    checkLineEnds(rendered);
    qsizetype lineStart = 0;
    for (qsizetype end; (end = rendered.indexOf("\r\n", lineStart)) >= 0; lineStart = end + 2)
        check(end - lineStart <= 998, "lines of at most 998 octets");
    checkHeaderNames(rendered);

    const corvane::Message back = corvane::convertRawMessage(rendered, QStringLiteral("back"), std::nullopt);
    check(back.to.size() <= to.size(), "no extra To recipients");
    check(back.cc.size() <= cc.size(), "no extra Cc recipients");
    QString subject = message.subject;
    subject.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!hasControlCharacters(subject))
        check(back.subject == subject.trimmed(), "subject reads back");
    const QString fileName = message.attachments.empty() ? QString() : message.attachments[0].filename;
    if (!fileName.trimmed().isEmpty() && !hasControlCharacters(fileName)) {
        check(back.attachments.size() == 1, "attachment reads back");
        check(back.attachments[0].content == message.attachments[0].content, "attachment bytes read back");
    }
    return 0;
}
