// The byte-fed reply parsers of the IMAP, POP3 and SMTP clients, fed from transcripts
// whole and one byte at a time: both must give the same responses.

#include "mail/imap/imap_response.h"
#include "mail/imap/modified_utf7.h"
#include "mail/net/mail_protocol_error.h"
#include "mail/pop3/pop3_reply_reader.h"
#include "mail/smtp/smtp_client.h"
#include "mail/smtp/smtp_reply_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

// Feeds the bytes whole or one at a time and collects what the parser hands out.
template <class Result, class Parser>
std::vector<Result> feedAll(Parser& parser, const QByteArray& bytes, bool byteByByte)
{
    std::vector<Result> out;
    // The step is at least 1, so the loop can't stand still, even for empty input.
    const qsizetype step = byteByByte ? 1 : std::max<qsizetype>(bytes.size(), 1);
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        parser.feed(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)));
        // Drained after each piece, because one feed may complete several replies, or none at all
        // when the bytes come singly.
        while (auto r = parser.next())
            out.push_back(*r);
    }
    return out;
}

std::vector<ImapResponse> parseImap(const QByteArray& bytes, bool byteByByte)
{
    ImapResponseParser parser;
    return feedAll<ImapResponse>(parser, bytes, byteByByte);
}

// The parameter is true for feeding byte by byte and false for feeding the whole transcript at
// once.
class ImapTranscript : public ::testing::TestWithParam<bool> {};

TEST_P(ImapTranscript, LiteralsByByteCountSeveralPerResponseAndCodesBetweenReplies)
{
    // The first literal is 12 bytes long: 7 for line1 with its CRLF, 3 for ")" with CRLF and 2 for
    // an empty line. A parser that looked for line ends instead of counting would stop inside it.
    // {0} is an empty literal with more items after it, and {9+} is the form that needs no
    // continuation.
    const QByteArray transcript
        = "* OK [CAPABILITY IMAP4rev1 LITERAL+ UIDPLUS] ready\r\n"
          "* 3 EXISTS\r\n"
          "* OK [UIDVALIDITY 1700000000] UIDs valid\r\n"
          "* 1 FETCH (UID 7 RFC822.SIZE 12 BODY[] {12}\r\nline1\r\n)\r\n\r\n)\r\n"  // literal holding CRLF and ")"
          "* 2 FETCH (UID 8 BODY[HEADER.FIELDS (MESSAGE-ID)] {0}\r\n FLAGS (\\Seen))\r\n"
          "* LIST (\\HasNoChildren \\Sent) NIL {9+}\r\nSent Mail\r\n"
          "* LIST () \"/\" \"Quoted \\\"name\\\\\"\r\n"
          "* 4 EXPUNGE\r\n"
          "A5 OK [COPYUID 1700000000 7 42] Done\r\n"
          "+ eyJzdGF0dXMiOiI0MDAifQ==\r\n"
          "* BYE shutting down\r\n";
    const auto responses = parseImap(transcript, GetParam());
    // ASSERT, because the checks below index up to 10.
    ASSERT_EQ(responses.size(), 11u);

    EXPECT_EQ(responses[0].status, "OK");
    EXPECT_EQ(responses[0].code, "CAPABILITY");
    EXPECT_EQ(responses[0].codeArguments, "IMAP4rev1 LITERAL+ UIDPLUS");
    EXPECT_EQ(responses[1].name, "EXISTS");
    EXPECT_EQ(responses[1].number, 3u);
    EXPECT_EQ(responses[2].code, "UIDVALIDITY");
    EXPECT_EQ(responses[2].codeArguments, "1700000000");

    const auto& fetch = responses[3];
    EXPECT_EQ(fetch.name, "FETCH");
    ASSERT_EQ(fetch.values.size(), 1u);
    // FETCH items are one flat list of names and values in turn: UID, 7, RFC822.SIZE, 12, BODY[]
    // and the literal make six.
    const auto& items = fetch.values[0].items;
    ASSERT_EQ(items.size(), 6u);
    EXPECT_TRUE(items[4].isAtom("BODY[]"));
    EXPECT_EQ(items[5].bytes, QByteArray("line1\r\n)\r\n\r\n"));

    const auto& empty = responses[4].values[0].items;
    ASSERT_EQ(empty.size(), 6u);
    // The space and the parentheses within the brackets belong to the name, so it stays one atom
    // and the list still has six items.
    EXPECT_EQ(empty[2].bytes, "BODY[HEADER.FIELDS (MESSAGE-ID)]");
    // An empty literal is a string of length zero, which must stay distinct from the nil checked
    // for LIST below.
    EXPECT_EQ(empty[3].type, ImapValue::Type::string);
    EXPECT_TRUE(empty[3].bytes.isEmpty());
    EXPECT_EQ(empty[5].items.size(), 1u);

    EXPECT_EQ(responses[5].name, "LIST");
    EXPECT_EQ(responses[5].values[1].type, ImapValue::Type::nil);
    EXPECT_EQ(responses[5].values[2].bytes, "Sent Mail");
    EXPECT_EQ(responses[6].values[2].bytes, "Quoted \"name\\");
    EXPECT_EQ(responses[7].name, "EXPUNGE");
    EXPECT_EQ(responses[8].kind, ImapResponse::Kind::tagged);
    EXPECT_EQ(responses[8].tag, "A5");
    EXPECT_EQ(responses[8].code, "COPYUID");
    EXPECT_EQ(responses[8].text, "Done");
    EXPECT_EQ(responses[9].kind, ImapResponse::Kind::continuation);
    EXPECT_EQ(responses[10].status, "BYE");
}

INSTANTIATE_TEST_SUITE_P(WholeAndByteByByte, ImapTranscript, ::testing::Bool());

TEST(ImapParser, MalformedResponsesFailWithAnImapError)
{
    // In order: a list that is never closed, a tagged line whose status word is unknown, a quoted
    // string still open at the end of the line, and a response code without its closing bracket.
    // The error comes from feed() itself, before next() is called.
    for (const QByteArray& bad : {QByteArray("* LIST (\\Noselect \"/\" x\r\n"), QByteArray("A1 MAYBE done\r\n"),
                                 QByteArray("* 1 FETCH (BODY[] \"unterminated\r\n"), QByteArray("* OK [UIDVALIDITY 3 oops\r\n")}) {
        ImapResponseParser parser;
        try {
            parser.feed(bad);
            ADD_FAILURE() << bad.constData();
        } catch (const MailProtocolError& e) {
            EXPECT_EQ(e.kind(), MailErrorKind::imap) << bad.constData();
        }
    }
}

// To the parser this is only missing input, not an error. It reports that it is within a literal
// and hands out nothing; what a closed connection means at that point is for the client to decide.
TEST(ImapParser, ALiteralCutShortLeavesNoResponse)
{
    ImapResponseParser parser;
    parser.feed("* 1 FETCH (BODY[] {100}\r\nonly a part");
    EXPECT_TRUE(parser.inLiteral());
    EXPECT_FALSE(parser.next());
}

TEST(ModifiedUtf7, RoundTripsAndDecodesKnownNames)
{
    struct Case {
        const char* encoded;
        QString decoded;
    };
    // "&" opens an encoded run and "-" closes it, so a plain ampersand has to be written as "&-".
    const std::vector<Case> cases = {
        {"INBOX", QStringLiteral("INBOX")},
        {"&AMk-l&AOk-ments envoy&AOk-s", QStringLiteral("\u00c9l\u00e9ments envoy\u00e9s")},
        {"Tom &- Jerry", QStringLiteral("Tom & Jerry")},
        {"&ZeVnLIqe-", QStringLiteral("\u65e5\u672c\u8a9e")},
    };
    // Both directions are checked, since the encoder must give back the exact bytes by which the
    // server knows the folder.
    for (const auto& c : cases) {
        EXPECT_EQ(decodeModifiedUtf7(c.encoded), c.decoded) << c.encoded;
        EXPECT_EQ(encodeModifiedUtf7(c.decoded), QByteArray(c.encoded)) << c.encoded;
    }
    // "!" can't occur in an encoded run, so the name can't be decoded and comes back unchanged
    // instead of raising an error.
    EXPECT_EQ(decodeModifiedUtf7("bad&!!-x"), QStringLiteral("bad&!!-x"));
}

TEST(SmtpReplyReader, MultiLineRepliesWholeOrByteByByteAndInvalidUtf8)
{
    // A dash after the code means that more lines follow and a space marks the last one, so the
    // first four lines are one reply. The byte \xc3 starts a two-byte UTF-8 character but a space
    // follows, and the last reply is a bare code without text.
    const QByteArray transcript = "250-mail.example.org\r\n250-AUTH PLAIN LOGIN\r\n250-STARTTLS\r\n250 8BITMIME\r\n"
                                  "550 5.1.1 caf\xc3 unknown\r\n"
                                  "221\r\n";
    for (const bool split : {false, true}) {
        SmtpReplyReader reader;
        const auto replies = feedAll<SmtpReply>(reader, transcript, split);
        ASSERT_EQ(replies.size(), 3u);
        EXPECT_EQ(replies[0].code, 250);
        EXPECT_EQ(replies[0].lines.size(), 4);
        EXPECT_EQ(replies[0].texts().at(1), QStringLiteral("AUTH PLAIN LOGIN"));
        EXPECT_EQ(replies[1].code, 550);
        // Only the text on either side of the broken byte is compared, which leaves open what
        // stands in its place.
        EXPECT_TRUE(replies[1].text().startsWith(QStringLiteral("5.1.1 caf")));
        EXPECT_TRUE(replies[1].text().endsWith(QStringLiteral(" unknown")));
        EXPECT_EQ(replies[2].code, 221);
        EXPECT_FALSE(reader.hasPartialData());
    }
}

TEST(SmtpReplyReader, EndlessLineIsRefused)
{
    SmtpReplyReader reader;
    // The input has no line end at all, so the limit must be applied while the line is still
    // growing; otherwise the buffer could grow without bound.
    EXPECT_THROW(reader.feed(QByteArray(SmtpReplyReader::kMaxLineLength + 10, 'x')), MailProtocolError);
}

TEST(SmtpData, LineEndsAreCrlfAndLeadingDotsDoubled)
{
    // A bare line feed and a bare carriage return both become CRLF, and each counts as a line
    // start for the dots: ".b" becomes "..b" and "..c" becomes "...c". The last line has no end,
    // so it gets one before the closing dot.
    EXPECT_EQ(SmtpClient::dotStuffed("a\r\n.b\n..c\rd"), QByteArray("a\r\n..b\r\n...c\r\nd\r\n.\r\n"));
    EXPECT_EQ(SmtpClient::dotStuffed(".\r\n"), QByteArray("..\r\n.\r\n"));
    // An empty message gives only the closing dot, with no empty line before it.
    EXPECT_EQ(SmtpClient::dotStuffed(""), QByteArray(".\r\n"));
}

TEST(Pop3ReplyReader, BodiesUnstuffedOnlyWhenExpectedAndSplitAnywhere)
{
    const QByteArray transcript = "+OK ready\r\n"
                                  "+OK 2 messages\r\n1 uid-a\r\n2 uid-b\r\n.\r\n"
                                  "-ERR no such message\r\n"
                                  "+OK message follows\r\nSubject: x\r\n\r\n..leading dot\r\n.\r\n";
    for (const bool split : {false, true}) {
        Pop3ReplyReader reader;
        // A POP3 reply doesn't say whether a body follows, so the caller announces it for each
        // command in the order sent: false for a single line, true for a body up to the dot line.
        reader.expect(false);
        reader.expect(true);
        reader.expect(true);  // RETR that fails: no body
        reader.expect(true);
        const auto replies = feedAll<Pop3Reply>(reader, transcript, split);
        ASSERT_EQ(replies.size(), 4u);
        EXPECT_TRUE(replies[0].ok);
        EXPECT_EQ(replies[1].body, QByteArray("1 uid-a\r\n2 uid-b\r\n"));
        // A refused command has no body even though one was expected. Otherwise the "+OK message
        // follows" line would be swallowed as its content.
        EXPECT_FALSE(replies[2].ok);
        EXPECT_EQ(replies[2].text, QStringLiteral("no such message"));
        EXPECT_EQ(replies[3].body, QByteArray("Subject: x\r\n\r\n.leading dot\r\n"));
    }
}

TEST(Pop3ReplyReader, UnaskedRepliesWaitAndUnreadableOnesFail)
{
    Pop3ReplyReader reader;
    reader.feed("+OK hello\r\n");
    // The line is complete, but no expect() has been called, so the reader can't know whether a
    // body belongs to it and holds it back.
    EXPECT_FALSE(reader.next());
    reader.expect(false);
    // The empty feed adds no bytes and only makes the reader go over those it already holds, now
    // that it knows what to expect.
    reader.feed({});
    ASSERT_TRUE(reader.next());
    Pop3ReplyReader other;
    other.expect(false);
    // A reply must begin with +OK or -ERR. The expect() before it matters, since an unasked line
    // would merely wait.
    EXPECT_THROW(other.feed("HELLO\r\n"), MailProtocolError);
}

} // namespace
} // namespace corvane
