// corvane-cli `mime convert` and `mime build`, run as a user runs them.

#include "model/message.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using corvane::Message;

namespace {

// Runs the command-line program as a separate process and checks its exit code, standard output
// and standard error. cli() starts the program named by CORVANE_CLI and fixture() builds paths
// below CORVANE_MIME_FIXTURES, so both environment variables must be set before the tests run. One
// test pipes the output of build into convert to show that the two commands fit together.
struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

CliRun cli(const QStringList& args, const QByteArray& input = {})
{
    QProcess process;
    process.start(qEnvironmentVariable("CORVANE_CLI"), args);
    process.write(input);
    // A child that reads standard input to its end would otherwise keep waiting until the timeout.
    process.closeWriteChannel();
    // Also false when the program could not be started.
    EXPECT_TRUE(process.waitForFinished(60'000));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

QString fixture(const char* name)
{
    return qEnvironmentVariable("CORVANE_MIME_FIXTURES") + QLatin1Char('/') + QLatin1String(name);
}

TEST(MimeCli, ConvertPrintsTheStoredJsonOnOneLine)
{
    const CliRun run = cli({"mime", "convert", fixture("received.eml"), "--id", "ext-a1-7-42",
                         "--received-at", "2026-03-06T00:00:00.000Z"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_TRUE(run.out.endsWith('\n'));
    // One newline in total, and it is the last byte, so the JSON itself contains none.
    EXPECT_EQ(run.out.count('\n'), 1);
    const Message message = Message::fromJsonText(run.out.trimmed());
    EXPECT_EQ(message.id, "ext-a1-7-42");
    EXPECT_EQ(message.from, "\"Doe, Jane\" <jane@example.org>");
    EXPECT_EQ(message.to, QStringList({"Bob <bob@example.org>"}));
    EXPECT_EQ(message.cc, QStringList({"carol@example.org"}));
    EXPECT_EQ(message.subject, "Hello world");
    EXPECT_EQ(message.body, "Hello world");
    // The message's own Date wins over --received-at, which names the following day.
    EXPECT_EQ(message.date.toIso8601(), "2026-03-05T14:07:09.000Z");
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].filename, "notes.txt");
    // "notes" in base64.
    EXPECT_EQ(message.attachments[0].content, "bm90ZXM=");
}

TEST(MimeCli, BuildRendersMimeThatConvertsBack)
{
    const CliRun built = cli({"mime", "build", fixture("composed.json"), "--from", "Ann <ann@mail.example>",
                           "--domain", "mail.example", "--cc", "dave@example.org"});
    ASSERT_EQ(built.exitCode, 0) << built.err.toStdString();
    EXPECT_TRUE(built.out.contains("\r\nMessage-Id: <1772719629123456@mail.example>\r\n"));
    // Matching from the first byte also fixes the order From, To, Cc.
    EXPECT_TRUE(built.out.startsWith("From: Ann <ann@mail.example>\r\nTo: bob@example.org\r\nCc: dave@example.org\r\n"))
        << built.out.toStdString();

    // "-" makes convert read the message from standard input.
    const CliRun back = cli({"mime", "convert", "-", "--id", "x"}, built.out);
    ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
    const Message message = Message::fromJsonText(back.out.trimmed());
    EXPECT_EQ(message.subject, "Grüße");
    EXPECT_EQ(message.to, QStringList({"bob@example.org"}));  // the WebID is not an e-mail recipient
    EXPECT_EQ(message.contentType, "text/html");
    EXPECT_TRUE(message.body.contains("<strong>bold</strong>"));
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].content, "YWJj");
}

TEST(MimeCli, ErrorsGoToStandardError)
{
    // The id is a number where the record needs text, so parsing fails and nothing may reach
    // standard output.
    const CliRun badJson = cli({"mime", "build", "-"}, "{\"id\": 1}");
    EXPECT_NE(badJson.exitCode, 0);
    EXPECT_TRUE(badJson.out.isEmpty());
    EXPECT_TRUE(badJson.err.startsWith("error: ")) << badJson.err.toStdString();

    const CliRun missing = cli({"mime", "convert", fixture("no-such-file.eml")});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.err.startsWith("error: Cannot read")) << missing.err.toStdString();

    const CliRun unknown = cli({"mime", "frobnicate", "x"});
    // An unknown subcommand has its own exit code, 2.
    EXPECT_EQ(unknown.exitCode, 2);
}

} // namespace
