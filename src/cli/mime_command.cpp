/*
 * Converts between raw mail and Message JSON, reading a file or standard input and writing to
 * standard output. mimeCommand parses the options and passes the parser to convert or build, which
 * read the input, call the MIME library and write the bytes. Usage problems are printed here and
 * returned as 2, while unreadable input is thrown for the caller to report. No step suspends, so
 * the whole command runs in one go.
 */
#include "cli/mime_command.h"

#include "mail/mime/mime_build.h"
#include "mail/mime/mime_convert.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <stdexcept>

namespace corvane::cli {

const char kMimeUsage[] = "usage: corvane-cli mime convert FILE [--id ID] [--received-at ISO-8601]\n"
                          "       corvane-cli mime build FILE [--to ADDRESS]... [--cc ADDRESS]... "
                          "[--from ADDRESS] [--domain DOMAIN]\n"
                          "FILE - reads standard input.\n";

namespace {

// Returns the exit code so that callers can return its result directly. No line break is added
// after the usage text, which already ends in one.
int usage(const QString& problem = {})
{
    QTextStream err(stderr);
    if (!problem.isEmpty())
        err << "error: " << problem << '\n';
    err << kMimeUsage;
    return 2;
}

QByteArray readInput(const QString& path)
{
    QFile file;
    // The comma expression sets the file name before opening; standard input is opened from its
    // handle and has no name.
    const bool opened = path == QStringLiteral("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                    : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened)
        throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return file.readAll();
}

// Writes the bytes through QFile, not a text stream, so no text encoding is applied to them.
// Closing a QFile opened on stdout flushes it but leaves stdout itself open.
void writeOutput(const QByteArray& bytes)
{
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    out.write(bytes);
}

// WebIDs travel by Pod delivery, never in MIME.
QStringList emailRecipients(const QStringList& addresses)
{
    QStringList recipients;
    for (const QString& address : addresses) {
        if (!address.startsWith(QStringLiteral("http://")) && !address.startsWith(QStringLiteral("https://")))
            recipients << address;
    }
    return recipients;
}

int convert(const QCommandLineParser& parser, const QString& path)
{
    std::optional<DateTime> receivedAt;
    if (parser.isSet(QStringLiteral("received-at"))) {
        receivedAt = DateTime::parseIso8601(parser.value(QStringLiteral("received-at")));
        // Checked before the input is read, so a bad date gives status 2 even if the file does not
        // exist.
        if (!receivedAt)
            return usage(QStringLiteral("--received-at needs an ISO 8601 date-time"));
    }
    // Without --id the file name minus its last suffix is used: "mail/a.b.eml" gives "a.b", and
    // standard input gives "-".
    const QString id = parser.isSet(QStringLiteral("id")) ? parser.value(QStringLiteral("id"))
                                                          : QFileInfo(path).completeBaseName();
    const Message message = convertRawMessage(readInput(path), id, receivedAt);
    writeOutput(message.toJsonText() + '\n');
    return 0;
}

int build(const QCommandLineParser& parser, const QString& path)
{
    const Message message = Message::fromJsonText(readInput(path));
    // A given --to replaces the stored recipients instead of adding to them, and --cc works the
    // same way. Setting one leaves the other at its stored value.
    const QStringList to = parser.isSet(QStringLiteral("to")) ? parser.values(QStringLiteral("to"))
                                                              : emailRecipients(message.to);
    const QStringList cc = parser.isSet(QStringLiteral("cc")) ? parser.values(QStringLiteral("cc"))
                                                              : emailRecipients(message.cc);
    std::optional<MailAddress> from;
    if (parser.isSet(QStringLiteral("from")))
        from = parseMailAddress(parser.value(QStringLiteral("from")));
    std::optional<QString> domain;
    if (parser.isSet(QStringLiteral("domain")))
        domain = parser.value(QStringLiteral("domain"));
    // cc comes before to in this call, and both are string lists, so swapping them would compile
    // unnoticed.
    writeOutput(buildMimeMessage(message, cc, to, from, domain).render());
    return 0;
}

} // namespace

QCoro::Task<int> mimeCommand(QStringList args)
{
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("id"), QStringLiteral("message id (convert)"), QStringLiteral("ID")},
        {QStringLiteral("received-at"), QStringLiteral("arrival time (convert)"), QStringLiteral("ISO-8601")},
        {QStringLiteral("to"), QStringLiteral("recipient (build)"), QStringLiteral("ADDRESS")},
        {QStringLiteral("cc"), QStringLiteral("copy recipient (build)"), QStringLiteral("ADDRESS")},
        {QStringLiteral("from"), QStringLiteral("sender (build)"), QStringLiteral("ADDRESS")},
        {QStringLiteral("domain"), QStringLiteral("Message-Id domain (build)"), QStringLiteral("DOMAIN")},
    });
    // parse() skips the first entry as the program name, so "mime" is put in front; otherwise
    // "convert" or "build" would be lost. Unlike process(), it reports an error by returning false
    // and does not end the program.
    if (!parser.parse(QStringList{QStringLiteral("mime")} + args))
        co_return usage(parser.errorText());
    const QStringList positional = parser.positionalArguments();
    // The subcommand and FILE, with options already removed; a lone "-" counts as positional, so
    // it arrives here as FILE.
    if (positional.size() != 2)
        co_return usage();
    if (positional[0] == QStringLiteral("convert"))
        co_return convert(parser, positional[1]);
    if (positional[0] == QStringLiteral("build"))
        co_return build(parser, positional[1]);
    co_return usage(QStringLiteral("unknown mime command: ") + positional[0]);
}

} // namespace corvane::cli
