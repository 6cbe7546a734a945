// Incoming mail: Internet messages converted to Message records.

#include "mime_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using corvane::Attachment;
using corvane::DateTime;
using corvane::Message;
using corvane::test::convertText;
using corvane::test::utf8;

namespace {

// Feeds raw Internet messages to the converter and checks the Message record that comes out: which
// parts become the body, which are kept as attachments, and how character sets, addresses,
// subjects and dates are decoded. Most tests write a message as a string, pass it to convertText
// and compare fields as UTF-8. This shared header block ends after a field and has no blank line,
// so a case can add its own Content-Type before the body. Later tests cover the size limit and the
// fallback record for messages whose headers cannot be read.
const std::string kHeaders = "From: Ann <ann@example.org>\nTo: bob@example.org\nSubject: Hi\n"
                             "Date: Thu, 05 Mar 2026 14:07:09 +0100\n";

// ---------------------------------------------------------------- body choice

struct BodyCase {
    // Used as the test's name suffix, so it must be unique in its table and contain only letters,
    // digits and underscores.
    const char* name;
    std::string message;
    std::string body;
    std::string contentType;
};

class BodyChoice : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyChoice, PicksTheDisplayBody)
{
    const Message message = convertText(GetParam().message);
    EXPECT_EQ(utf8(message.body), GetParam().body);
    EXPECT_EQ(utf8(message.contentType), GetParam().contentType);
}

// The newline before a boundary line belongs to the boundary, so bodies taken from a multipart end
// without one, while "Just plain.\n" keeps its own. Text parts are joined by a newline, giving
// "first\nsecond". With no text part at all the body is empty and its type is still text/plain. In
// the last row "=" at the end of a line is a soft break and disappears, so "soft=\n break" reads
// "soft break".
INSTANTIATE_TEST_SUITE_P(Cases, BodyChoice, ::testing::Values(
    BodyCase{"HtmlWinsOverPlain", kHeaders +
        "Content-Type: multipart/alternative; boundary=b\n\n"
        "--b\nContent-Type: text/plain; charset=utf-8\n\nplain text\n"
        "--b\nContent-Type: text/html; charset=utf-8\n\n<p>html text</p>\n--b--\n",
        "<p>html text</p>", "text/html"},
    BodyCase{"PlainOnly", kHeaders + "Content-Type: text/plain; charset=utf-8\n\nJust plain.\n",
        "Just plain.\n", "text/plain"},
    BodyCase{"NoTypeMeansPlain", kHeaders + "\nNo MIME headers at all.\n", "No MIME headers at all.\n", "text/plain"},
    BodyCase{"NeitherPlainNorHtml", kHeaders +
        "Content-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n--b--\n",
        "", "text/plain"},
    BodyCase{"TextPartsInOrder", kHeaders +
        "Content-Type: multipart/mixed; boundary=outer\n\n"
        "--outer\nContent-Type: multipart/alternative; boundary=inner\n\n"
        "--inner\nContent-Type: text/plain\n\nfirst\n--inner--\n"
        "--outer\nContent-Type: text/plain\n\nsecond\n--outer--\n",
        "first\nsecond", "text/plain"},
    // An attached HTML file is not the text the sender wrote.
    BodyCase{"AttachedHtmlIsNotTheBody", kHeaders +
        "Content-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain\n\nSee the attached page.\n"
        "--b\nContent-Type: text/html; name=page.html\nContent-Disposition: attachment; filename=page.html\n\n"
        "<p>attached</p>\n--b--\n",
        "See the attached page.", "text/plain"},
    BodyCase{"QuotedPrintableUtf8", kHeaders +
        "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n\n"
        "Gr=C3=BC=C3=9Fe, soft=\n break\n",
        "Grüße, soft break\n", "text/plain"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- nothing the sender wrote is lost

struct KeptCase {
    const char* name;
    std::string message;
    std::string body;
    std::string contentType;
    std::vector<std::string> attachments;  // "file name|media type"
};

class KeptContent : public ::testing::TestWithParam<KeptCase> {};

// The attachments are flattened to "name|type" strings and compared as one list, so a missing,
// extra or reordered attachment fails the test.
TEST_P(KeptContent, EveryPartEndsUpInTheBodyOrAnAttachment)
{
    const Message message = convertText(GetParam().message);
    EXPECT_EQ(utf8(message.body), GetParam().body);
    EXPECT_EQ(utf8(message.contentType), GetParam().contentType);
    std::vector<std::string> attachments;
    for (const Attachment& attachment : message.attachments)
        attachments.push_back(utf8(attachment.filename + QLatin1Char('|') + attachment.mimeType));
    EXPECT_EQ(attachments, GetParam().attachments);
    // The fallback record shows the raw text under this subject, so its absence proves that the
    // message was really parsed.
    EXPECT_NE(utf8(message.subject), "(corvane couldn't read this message)");
}

// Has a body and a PDF of its own. The cases that embed it expect one .eml attachment and no
// r.pdf, because the PDF stays inside the embedded message.
const std::string kInner = "From: x@example.org\nSubject: Inner one\nContent-Type: multipart/mixed; boundary=i\n\n"
                           "--i\nContent-Type: text/plain\n\ninner body\n"
                           "--i\nContent-Type: application/pdf; name=r.pdf\nContent-Transfer-Encoding: base64\n\nJVBERg==\n--i--\n";

// In a digest, a part without a Content-Type is message/rfc822, so both parts become .eml files:
// "First/one" turns into First_one.eml, and the one without a subject into message.eml. In the
// last row "/" and ":" become "_", tab and DEL become spaces, and %E2%80%AE, the right-to-left
// override U+202E, is removed, leaving fdp.exe. The name ".." is replaced by "attachment".
INSTANTIATE_TEST_SUITE_P(Cases, KeptContent, ::testing::Values(
    // Embedded messages are kept, named after their subject, and give the body when the
    // message shows none of its own.
    KeptCase{"ForwardedAsAttachment", kHeaders + "Content-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain\n\nSee below.\n--b\nContent-Type: message/rfc822\n\n" + kInner + "--b--\n",
        "See below.", "text/plain", {"Inner one.eml|message/rfc822"}},
    KeptCase{"OneEmbeddedMessage", kHeaders + "Content-Type: message/rfc822\n\n" + kInner,
        "inner body", "text/plain", {"Inner one.eml|message/rfc822"}},
    KeptCase{"DigestWithDefaultTypes", kHeaders + "Content-Type: multipart/digest; boundary=d\n\n"
        "--d\n\nSubject: First/one\n\nfirst body\n--d\n\nFrom: y@example.org\n\nsecond body\n--d--\n",
        "first body", "text/plain", {"First_one.eml|message/rfc822", "message.eml|message/rfc822"}},
    // A media type that cannot be parsed is text/plain; unknown parameters change nothing.
    KeptCase{"TypeWithoutSubtype", kHeaders + "Content-Type: text\n\nbody text\n", "body text\n", "text/plain", {}},
    KeptCase{"TypeWithBrokenParameters", kHeaders + "Content-Type: text/plain; foo; =bar\n\nbody text\n",
        "body text\n", "text/plain", {}},
    KeptCase{"UnknownTopLevelType", kHeaders + "Content-Type: image\n\nbody text\n", "body text\n", "text/plain", {}},
    // A line that is not a header field starts the body, with or without a blank line.
    KeptCase{"BodyRightAfterTheHeaders", kHeaders + "Hello there\nsecond line\n", "Hello there\nsecond line\n",
        "text/plain", {}},
    KeptCase{"PartBodyRightAfterItsHeaders", kHeaders + "Content-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain\nhello there\n--b\nno headers at all\n--b--\n",
        "hello there\nno headers at all", "text/plain", {}},
    // Text parts of a mixed message are shown one after the other; plain text inside an
    // HTML body is escaped in <pre>.
    KeptCase{"TextAroundAnInlineImage", kHeaders + "Content-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain\n\nHello\n"
        "--b\nContent-Type: image/png; name=pic.png\nContent-Disposition: inline\nContent-Transfer-Encoding: base64\n\niVBORw==\n"
        "--b\nContent-Type: text/plain\n\nWorld\n--b--\n",
        "Hello\nWorld", "text/plain", {"pic.png|image/png"}},
    KeptCase{"ListFooterAfterAlternative", kHeaders + "Content-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: multipart/alternative; boundary=a\n\n"
        "--a\nContent-Type: text/plain\n\nHi\n--a\nContent-Type: text/html\n\n<p>Hi</p>\n--a--\n"
        "--b\nContent-Type: text/plain\n\n-- <list@example.org>\n--b--\n",
        "<p>Hi</p><pre>-- &lt;list@example.org&gt;</pre>", "text/html", {}},
    // An empty HTML alternative does not hide the plain one.
    KeptCase{"EmptyHtmlAlternative", kHeaders + "Content-Type: multipart/alternative; boundary=a\n\n"
        "--a\nContent-Type: text/plain\n\nplain words\n--a\nContent-Type: text/html\n\n\n--a--\n",
        "plain words", "text/plain", {}},
    // Parts without a file name are kept under one.
    KeptCase{"UnnamedParts", kHeaders + "Content-Type: multipart/related; boundary=r\n\n"
        "--r\nContent-Type: text/html\n\n<img src=\"cid:a\">\n"
        "--r\nContent-Type: image/png\nContent-ID: <a>\nContent-Transfer-Encoding: base64\n\niVBORw==\n"
        "--r\nContent-Type: text/plain\nContent-Disposition: attachment\n\nnotes\n--r--\n",
        "<img src=\"cid:a\">", "text/html", {"attachment.png|image/png", "attachment.txt|text/plain"}},
    // Names shown and saved carry no line breaks, path separators or direction overrides.
    KeptCase{"HostileFileNames", kHeaders + "Content-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: application/octet-stream; name=\"../../etc/passwd\"\n\nx\n"
        "--b\nContent-Type: application/octet-stream; name*=UTF-8''%E2%80%AEfdp.exe\n\nx\n"
        "--b\nContent-Type: application/octet-stream; name*=UTF-8''C%3Aa%09b%7F.txt\n\nx\n"
        "--b\nContent-Type: application/octet-stream; name=\"..\"\n\nx\n--b--\n",
        "", "text/plain", {".._.._etc_passwd|application/octet-stream", "fdp.exe|application/octet-stream",
                           "C_a b .txt|application/octet-stream", "attachment|application/octet-stream"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeptContent, HeaderTextIsCleaned)
{
    // The line breaks and NULs are hidden in encoded words and appear only after decoding, so
    // cleaning has to follow the decoding. CR and LF each become a space: "a=0D=0Ab" gives "a  b"
    // with two.
    const Message message = convertText("From: =?UTF-8?Q?Eve=0D=0AX=00?= <eve@example.org>\n"
                                        "To: =?UTF-8?Q?B=0Ab?= <b@example.org>\nSubject: =?UTF-8?Q?a=0D=0Ab=00c?=\n\nx\n");
    // GMime gives a NUL inside an encoded word as "?".
    EXPECT_EQ(utf8(message.subject), "a  b?c");
    EXPECT_EQ(utf8(message.from), "Eve  X? <eve@example.org>");
    EXPECT_EQ(message.to, QStringList({"B b <b@example.org>"}));
}

// ---------------------------------------------------------------- GMime 3.2.13 defects

// GMime joins adjacent base64 words before decoding and stops at the first padding.
TEST(GMimeDefects, AdjacentPaddedBase64EncodedWordsDecodeWhole)
{
    // The words decode to "Hello" and " world". White space between two adjacent encoded words is
    // not part of the text, so the one space in the result comes from the second word.
    const Message message = convertText("From: a@example.org\nSubject: =?UTF-8?B?SGVsbG8=?= =?UTF-8?B?IHdvcmxk?=\n\nx\n");
    EXPECT_EQ(utf8(message.subject), "Hello world");
}

TEST(GMimeDefects, AdjacentPaddedBase64WordsInDisplayNamesAndFileNames)
{
    // The same pair of words goes through From, To and a quoted filename parameter, since a fix
    // for subjects alone would not cover them. In the file name the second word decodes to "
    // world.pdf".
    const Message message = convertText(
        "From: =?UTF-8?B?SGVsbG8=?= =?UTF-8?B?IHdvcmxk?= <hw@example.org>\n"
        "To: =?UTF-8?B?SGVsbG8=?= =?UTF-8?B?IHdvcmxk?= <to@example.org>\nSubject: s\n"
        "Content-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: application/pdf\n"
        "Content-Disposition: attachment; filename=\"=?UTF-8?B?SGVsbG8=?= =?UTF-8?B?IHdvcmxkLnBkZg==?=\"\n"
        "Content-Transfer-Encoding: base64\n\nJVBERg==\n--b--\n");
    EXPECT_EQ(utf8(message.from), "Hello world <hw@example.org>");
    ASSERT_EQ(message.to.size(), 1);
    EXPECT_EQ(utf8(message.to[0]), "Hello world <to@example.org>");
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(utf8(message.attachments[0].filename), "Hello world.pdf");
}

// GMime decodes only the first of several padded chunks.
TEST(GMimeDefects, BodyPaddedLineByLineDecodesEveryChunk)
{
    // Each line is a complete base64 text: "SGVsbG8=" ends in padding after "Hello", and the next
    // line starts afresh with " world".
    const Message message = convertText(
        "From: a@example.org\nSubject: s\nContent-Type: text/plain; charset=utf-8\n"
        "Content-Transfer-Encoding: base64\n\nSGVsbG8=\nIHdvcmxk\n");
    EXPECT_EQ(utf8(message.body), "Hello world");
}

TEST(GMimeDefects, AttachmentPaddedLineByLineKeepsEveryByte)
{
    const Message message = convertText(
        "From: a@example.org\nSubject: s\nContent-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: application/octet-stream; name=x.bin\nContent-Transfer-Encoding: base64\n\n"
        "SGVsbG8=\nIHdvcmxk\n--b--\n");
    ASSERT_EQ(message.attachments.size(), 1u);
    // 5 bytes from the first line and 6 from the second. The stored content is encoded anew as one
    // piece, so the padding in the middle is gone.
    EXPECT_EQ(message.attachments[0].size, 11);
    EXPECT_EQ(utf8(message.attachments[0].content), "SGVsbG8gd29ybGQ=");
}

// ---------------------------------------------------------------- character sets

struct CharsetCase {
    const char* name;
    // Empty means that the Content-Type has no charset parameter at all.
    std::string charset;
    std::string encodedBody;  // quoted-printable
    std::string expected;
};

class Charsets : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(Charsets, DecodeToUnicode)
{
    // The separator is added together with the value, so an empty charset leaves a plain
    // "text/plain" and no dangling "; charset=".
    const std::string charset = GetParam().charset.empty() ? "" : "; charset=" + GetParam().charset;
    const Message message = convertText("From: a@example.org\nSubject: s\nContent-Type: text/plain" + charset
                                        + "\nContent-Transfer-Encoding: quoted-printable\n\n" + GetParam().encodedBody);
    EXPECT_EQ(utf8(message.body), GetParam().expected);
}

// "+AOQ-" is U+00E4 in UTF-7, and "=1B$B" and "=1B(B" switch ISO-2022-JP to two-byte characters
// and back to ASCII. A lone E4 is not valid UTF-8, so the unlabelled and unknown rows fall back to
// Windows-1252 and give "ä". With a utf-8 label the bad byte FF becomes U+FFFD instead. The last
// literal is split before "b" because "b" would otherwise be read as another digit of the hex
// escape.
INSTANTIATE_TEST_SUITE_P(Cases, Charsets, ::testing::Values(
    CharsetCase{"Latin1", "iso-8859-1", "K=E4se", "Käse"},
    CharsetCase{"Latin2", "ISO-8859-2", "=A3=F3d=BC", "Łódź"},
    CharsetCase{"Windows1252SmartQuotes", "windows-1252", "=93hi=94 =80", "“hi” €"},
    CharsetCase{"Windows1251", "windows-1251", "=CF=F0=E8=E2=E5=F2", "Привет"},
    CharsetCase{"ShiftJis", "Shift_JIS", "=82=B1=82=F1=82=C9=82=BF=82=CD", "こんにちは"},
    CharsetCase{"Utf7", "UTF-7", "Hi +AOQ-", "Hi ä"},
    CharsetCase{"Iso2022Jp", "ISO-2022-JP", "=1B$B$3$s=1B(B", "こん"},
    // Unlabelled or mislabelled 8-bit text: UTF-8 when valid, else Windows-1252.
    CharsetCase{"NoCharsetUtf8", "", "=C3=A4", "ä"},
    CharsetCase{"NoCharsetLatin1", "", "=E4", "ä"},
    CharsetCase{"AsciiLabelUtf8", "us-ascii", "=C3=A4", "ä"},
    CharsetCase{"UnknownCharset", "x-no-such-charset", "=E4", "ä"},
    CharsetCase{"InvalidUtf8Replaced", "utf-8", "a=FFb", "a\xEF\xBF\xBD" "b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Charsets, EncodedWordsInSubjectsAndNames)
{
    // Each encoded word names its own character set, so one subject can mix Windows-1252 and
    // Shift_JIS. The spaces around the plain word "and" belong to the text and are kept.
    const Message message = convertText(
        "From: =?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@example.org>\n"
        "Subject: =?windows-1252?Q?=93Quoted=94?= and =?Shift_JIS?B?grGC8YLJgr+CzQ==?=\n\nx\n");
    EXPECT_EQ(utf8(message.from), "Jürgen Müller <jm@example.org>");
    EXPECT_EQ(utf8(message.subject), "“Quoted” and こんにちは");
}

// ---------------------------------------------------------------- addresses

struct FormatCase {
    std::string name;
    std::string address;
    std::string expected;
};

class FormatAddress : public ::testing::TestWithParam<FormatCase> {};

// Calls the formatter directly, without a message around it, so a quoting error is not mixed up
// with a parsing error.
TEST_P(FormatAddress, QuotesNamesWithSpecials)
{
    EXPECT_EQ(utf8(corvane::_formatAddress(QString::fromStdString(GetParam().name),
                                           QString::fromStdString(GetParam().address))),
              GetParam().expected);
}

// A comma, dot, quote or backslash puts the whole name in quotes, and quotes and backslashes
// inside it get a backslash in front. Names are trimmed first, so one of spaces alone counts as
// empty and the address stands without brackets.
INSTANTIATE_TEST_SUITE_P(Cases, FormatAddress, ::testing::Values(
    FormatCase{"Doe, Jane", "jane@example.org", "\"Doe, Jane\" <jane@example.org>"},
    FormatCase{"Jane \"JD\" Doe", "jane@example.org", "\"Jane \\\"JD\\\" Doe\" <jane@example.org>"},
    FormatCase{"back\\slash", "b@example.org", "\"back\\\\slash\" <b@example.org>"},
    FormatCase{"J. Doe", "jd@example.org", "\"J. Doe\" <jd@example.org>"},
    FormatCase{"Jane Doe", "jane@example.org", "Jane Doe <jane@example.org>"},
    FormatCase{"  Jane  ", "jane@example.org", "Jane <jane@example.org>"},
    FormatCase{"", "jane@example.org", "jane@example.org"},
    FormatCase{"   ", "jane@example.org", "jane@example.org"}));

TEST(Addresses, FromToAndCcAsReceived)
{
    // Covers three shapes of address list: a From with two senders, a To with an empty "<>" entry,
    // and a Cc written as a group.
    const Message message = convertText(
        "From: \"Doe, Jane\" <jane@example.org>, second@example.org\n"
        "To: Bob <bob@example.org>, carol@example.org, Empty <>\n"
        "Cc: Team: dave@example.org, \"Eve \\\"E\\\"\" <eve@example.org>;\n"
        "Subject: s\n\nx\n");
    EXPECT_EQ(utf8(message.from), "\"Doe, Jane\" <jane@example.org>");
    // "Empty <>" has no address and is dropped, although it has a name.
    EXPECT_EQ(message.to, QStringList({"Bob <bob@example.org>", "carol@example.org"}));
    // The group is flattened: its members are listed and its name "Team" disappears. The escaped
    // quotes in the second name are unescaped on reading and escaped again on output.
    EXPECT_EQ(message.cc, QStringList({"dave@example.org", "\"Eve \\\"E\\\"\" <eve@example.org>"}));
}

TEST(Addresses, MissingFieldsGiveEmptyValues)
{
    // A missing From gives an empty string and missing lists give empty lists; the conversion does
    // not fail.
    const Message message = convertText("Subject: s\n\nx\n");
    EXPECT_EQ(utf8(message.from), "");
    EXPECT_TRUE(message.to.isEmpty());
    EXPECT_TRUE(message.cc.isEmpty());
}

// ---------------------------------------------------------------- subject and date

TEST(Subject, MissingEmptyAndEncoded)
{
    // The placeholder is used only when the field is absent. A Subject that is present but empty,
    // or that decodes to nothing, stays an empty string, as the next two checks show.
    EXPECT_EQ(utf8(convertText("From: a@example.org\n\nx\n").subject), "(no subject)");
    EXPECT_EQ(utf8(convertText("From: a@example.org\nSubject:\n\nx\n").subject), "");
    EXPECT_EQ(utf8(convertText("From: a@example.org\nSubject: =?utf-8?q?" "?=\n\nx\n").subject), "");
    // Unfolding removes just the line break. The two spaces that began the second line stay, hence
    // the double space.
    EXPECT_EQ(utf8(convertText("From: a@example.org\nSubject: a long\n  folded subject\n\nx\n").subject),
              "a long  folded subject");
}

TEST(Date, HeaderThenReceivedAtThenNow)
{
    const DateTime received = *DateTime::parseIso8601(u"2026-01-02T03:04:05.000Z");
    const Message dated = convertText("From: a@example.org\nDate: Thu, 05 Mar 2026 14:07:09 +0100\n\nx\n", received);
    // The offset is applied on conversion to UTC: 14:07:09 at +0100 is 13:07:09Z.
    EXPECT_EQ(utf8(dated.date.toIso8601()), "2026-03-05T13:07:09.000Z");

    // A missing date and one that cannot be parsed are treated alike: both take the receipt time.
    EXPECT_EQ(convertText("From: a@example.org\n\nx\n", received).date, received);
    EXPECT_EQ(convertText("From: a@example.org\nDate: not a date\n\nx\n", received).date, received);

    // With neither a date nor a receipt time the clock is used, so the value is bracketed between
    // two readings. The checks are written as "not earlier" so that equal timestamps pass.
    const DateTime before = DateTime::currentUtc();
    const DateTime now = convertText("From: a@example.org\n\nx\n").date;
    EXPECT_FALSE(now < before);
    EXPECT_FALSE(DateTime::currentUtc() < now);
}

// ---------------------------------------------------------------- attachments

TEST(Attachments, DepthFirstWalkInDocumentOrder)
{
    // logo.png lies one level deeper than the PDF but comes first, since a nested multipart is
    // finished before its next sibling. The inline text part has no file name and so joins the
    // body.
    const Message message = convertText(kHeaders +
        "Content-Type: multipart/mixed; boundary=outer\n\n"
        "--outer\nContent-Type: multipart/related; boundary=rel\n\n"
        "--rel\nContent-Type: text/html\n\n<img src=\"cid:logo\">\n"
        "--rel\nContent-Type: image/png; name=\"logo.png\"\nContent-Disposition: inline\nContent-ID: <logo>\n"
        "Content-Transfer-Encoding: base64\n\niVBORw==\n--rel--\n"
        "--outer\nContent-Type: text/plain\nContent-Disposition: inline\n\nno file name: not an attachment\n"
        "--outer\nContent-Type: application/pdf\n"
        "Content-Disposition: attachment; filename*=UTF-8''%E2%82%AC%20report.pdf\n"
        "Content-Transfer-Encoding: base64\n\nJVBERi0=\n"
        "--outer\nContent-Type: TEXT/Calendar; method=REQUEST; name=invite.ics\n\nBEGIN:VCALENDAR\n"
        "--outer--\n");
    ASSERT_EQ(message.attachments.size(), 3u);
    // The sizes are those of the decoded bytes: "iVBORw==" is 4 bytes and "JVBERi0=" is 5.
    EXPECT_EQ(message.attachments[0], (Attachment{"logo.png", "image/png", 4, "iVBORw=="}));
    EXPECT_EQ(message.attachments[1], (Attachment{"€ report.pdf", "application/pdf", 5, "JVBERi0="}));
    // The media type is put in lower case and loses its parameters. "BEGIN:VCALENDAR" is 15 bytes:
    // the newline before the boundary is not part of the content.
    EXPECT_EQ(message.attachments[2], (Attachment{"invite.ics", "text/calendar", 15, "QkVHSU46VkNBTEVOREFS"}));
    // The HTML body sets the type of the whole, so the plain part that follows it is wrapped in
    // <pre>.
    EXPECT_EQ(utf8(message.body), "<img src=\"cid:logo\"><pre>no file name: not an attachment</pre>");
}

TEST(Attachments, ForwardedMessageWithFileNameKeepsItsText)
{
    const Message message = convertText(kHeaders +
        "Content-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain\n\nForwarded.\n"
        "--b\nContent-Type: message/rfc822; name=fwd.eml\n\nFrom: x@example.org\nSubject: inner\n\ninner body\n"
        "--b--\n");
    ASSERT_EQ(message.attachments.size(), 1u);
    // An embedded message is stored as base64 of its full text, headers included, and size counts
    // the decoded bytes.
    const QByteArray content = QByteArray::fromBase64(message.attachments[0].content.toLatin1());
    EXPECT_EQ(message.attachments[0].size, content.size());
    EXPECT_TRUE(content.contains("Subject: inner")) << content.toStdString();
    EXPECT_TRUE(content.contains("inner body"));
    EXPECT_EQ(utf8(message.body), "Forwarded.");
}

TEST(Attachments, TransferEncodingsAreUndone)
{
    // In the uuencoded line "&" stands for a length of 6, the six bytes of "Hello\n", and the
    // backquote line marks the end. The doubled backslash is one character in the message.
    const Message message = convertText(kHeaders +
        "Content-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain; name=uu.txt\nContent-Transfer-Encoding: x-uuencode\n\n"
        "begin 644 uu.txt\n&2&5L;&\\*\n`\nend\n"
        "--b\nContent-Type: text/plain; name=qp.txt\nContent-Transfer-Encoding: quoted-printable\n\n"
        "caf=C3=A9=\n!\n"
        "--b\nContent-Type: text/plain; name=raw.txt\nContent-Transfer-Encoding: 8bit\n\nraw\n--b--\n");
    ASSERT_EQ(message.attachments.size(), 3u);
    EXPECT_EQ(QByteArray::fromBase64(message.attachments[0].content.toLatin1()), "Hello\n");
    // The "=" at the end of the line was a soft break, so "!" follows directly after é (C3 A9).
    EXPECT_EQ(QByteArray::fromBase64(message.attachments[1].content.toLatin1()), "caf\xc3\xa9!");
    // The part ends at the newline before the boundary, so the content is "raw" without a line
    // end.
    EXPECT_EQ(QByteArray::fromBase64(message.attachments[2].content.toLatin1()), "raw");
}

struct Base64ContentCase {
    const char* name;
    std::string encoded;
    std::string content;  // standard base64 as stored
    // Number of decoded bytes, not the length of the base64 text.
    qint64 size;
};

class AttachmentBase64 : public ::testing::TestWithParam<Base64ContentCase> {};

// Canonical base64 is taken as it is; anything else is decoded and written canonically.
TEST_P(AttachmentBase64, StoredAsStandardBase64)
{
    const Message message = convertText(kHeaders + "Content-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: application/octet-stream; name=x.bin\nContent-Transfer-Encoding: base64\n\n"
        + GetParam().encoded + "\n--b--\n");
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(utf8(message.attachments[0].content), GetParam().content);
    EXPECT_EQ(message.attachments[0].size, GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Cases, AttachmentBase64, ::testing::Values(
    Base64ContentCase{"FoldedLines", "YWJj\nZGVm\nZw==", "YWJjZGVmZw==", 7},
    Base64ContentCase{"Unpadded", "YWI", "YWI=", 2},
    Base64ContentCase{"NonZeroUnusedBits", "QR==", "QQ==", 1},
    Base64ContentCase{"JunkInside", "YW*Jj", "YWJj", 3},
    Base64ContentCase{"BlankLines", "YWJj\n\n\nZGVm\n", "YWJjZGVm", 6},
    // Lines are read by the length of the line before when they end there.
    Base64ContentCase{"PaddingOnALineOfTheSameLength", "YWJj\nZw==\n", "YWJjZw==", 4},
    Base64ContentCase{"ShorterLineThenOneEndingThere", "YWJjZGVm\nYWJ\nZGVm\nZ", "YWJjZGVmYWJZGVmZ", 12},
    Base64ContentCase{"JunkOnALineOfTheSameLength", "YWJj\nYW*J\nj", "YWJjYWJj", 6},
    Base64ContentCase{"CrlfLines", "YWJj\r\nZGVm\r\nZw==\r\n", "YWJjZGVmZw==", 7},
    Base64ContentCase{"Empty", "", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A message of `bodyBytes` of plain text and two attachments of the given sizes.
std::string sizedMessage(qint64 bodyBytes, qint64 first, qint64 second, const std::string& bodyType = "text/plain")
{
    // The parameters are sizes after decoding. Base64 carries them exactly, while the message text
    // itself is about a third longer.
    const auto base64 = [](qint64 size) {
        return QByteArray(qsizetype(size), 'x').toBase64().toStdString();
    };
    return kHeaders + "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: " + bodyType
        + "\nContent-Transfer-Encoding: base64\n\n" + base64(bodyBytes) + "\n"
        + "--b\nContent-Type: application/octet-stream; name=one.bin\nContent-Transfer-Encoding: base64\n\n"
        + base64(first) + "\n"
        + "--b\nContent-Type: application/octet-stream; name=two.bin\nContent-Transfer-Encoding: base64\n\n"
        + base64(second) + "\n--b--\n";
}

TEST(SizeLimit, ExactlyTheLimitKeepsEveryAttachment)
{
    const qint64 body = 1000;
    const qint64 first = 10'000'000;
    // 1000 bytes of body, 10,000,000 of the first attachment and the rest for the second add up to
    // exactly kMessageSizeLimit. The body therefore counts towards the limit, and the limit itself
    // is still allowed.
    const Message message = convertText(sizedMessage(body, first, corvane::kMessageSizeLimit - body - first));
    ASSERT_EQ(message.attachments.size(), 2u);
    EXPECT_EQ(message.attachments[1].size, corvane::kMessageSizeLimit - body - first);
    EXPECT_EQ(message.body.size(), body);
}

TEST(SizeLimit, OneByteMoreDropsAllWithANotice)
{
    const qint64 body = 1000;
    const qint64 first = 10'000'000;
    const std::string notice = "[corvane: 2 attachment(s) (one.bin, two.bin) were removed because this message "
                               "exceeded the size limit.]";
    // The sum is now one byte over. All attachments go, the small ones too, so the reader never
    // gets an unmarked partial set.
    const Message plain = convertText(sizedMessage(body, first, corvane::kMessageSizeLimit - body - first + 1));
    EXPECT_TRUE(plain.attachments.empty());
    // In plain text the notice is set off from the body by a blank line.
    EXPECT_EQ(utf8(plain.body), std::string(size_t(body), 'x') + "\n\n" + notice);

    // 1000 + 16,000,000 + 1 = 16,001,001 bytes; the case depends on the limit being lower than
    // that.
    const Message html = convertText(sizedMessage(body, 16'000'000, 1, "text/html"));
    EXPECT_TRUE(html.attachments.empty());
    // An HTML body gets the notice as a paragraph of its own, so the markup stays valid around it.
    EXPECT_EQ(utf8(html.body), std::string(size_t(body), 'x') + "<p><em>" + notice + "</em></p>");
}

TEST(SizeLimit, NoticeNamesAreEscapedInHtml)
{
    // The file name really contains the characters "&lt;b&gt;", since a MIME parameter is not
    // HTML. Its "&" must be escaped once more to "&amp;lt;" for the notice to show the name as it
    // was sent.
    const Message message = convertText(kHeaders +
        "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/html\n\n<p>hi</p>\n"
        "--b\nContent-Type: application/octet-stream; name=\"&lt;b&gt;x.bin\"\nContent-Transfer-Encoding: base64\n\n"
        + QByteArray(16'000'000, 'x').toBase64().toStdString() + "\n--b--\n");
    EXPECT_EQ(utf8(message.body), "<p>hi</p><p><em>[corvane: 1 attachment(s) (&amp;lt;b&amp;gt;x.bin) were "
                                  "removed because this message exceeded the size limit.]</em></p>");
}

// ---------------------------------------------------------------- messages that cannot be read normally

TEST(NoHeaders, RawTextBecomesThePlainBody)
{
    const DateTime received = *DateTime::parseIso8601(u"2026-01-02T03:04:05.000Z");
    // Three ways to have no header at all: a first line that is not a field, an empty first line,
    // and an empty message.
    for (const std::string text : {"just some text\nwithout any header\n", "\nbody after an empty line\n", ""}) {
        const Message message = convertText(text, received);
        // The whole text is the body, with its CRLF line ends. In the second case that includes
        // the leading empty line, which is not taken as the end of an empty header block.
        EXPECT_EQ(utf8(message.body), corvane::test::crlf(text).toStdString());
        EXPECT_EQ(utf8(message.subject), "(no subject)");
        EXPECT_EQ(utf8(message.contentType), "text/plain");
        EXPECT_TRUE(message.from.isEmpty() && message.to.isEmpty() && message.cc.isEmpty());
        EXPECT_TRUE(message.attachments.empty());
        EXPECT_EQ(message.date, received);
    }
}

TEST(Unreadable, HeadersOverLimitsShowTheRawText)
{
    corvane::MimeLimits limits;
    limits.maxHeaderFieldBytes = 20;
    const QByteArray raw = corvane::test::crlf(kHeaders + "Content-Type: multipart/mixed; boundary=b\n\n"
                                               "--b\n\na\n--b\n\nb\n--b--\n\xff\n");
    const DateTime received = *DateTime::parseIso8601(u"2026-01-02T03:04:05.000Z");
    const Message message = corvane::convertRawMessage(raw, "id-1", received, limits);
    EXPECT_EQ(utf8(message.subject), "(corvane couldn't read this message)");
    // The body is the complete source, with headers and boundary lines, because no part of the
    // message was split up.
    EXPECT_EQ(message.body, QString::fromUtf8(raw));
    // The byte FF near the end is not valid UTF-8 and shows as U+FFFD, so undecodable bytes do not
    // stop the raw text from being shown.
    EXPECT_TRUE(message.body.endsWith(QChar(0xFFFD) + QStringLiteral("\r\n")));
    EXPECT_EQ(utf8(message.contentType), "text/plain");
    EXPECT_TRUE(message.from.isEmpty() && message.to.isEmpty() && message.cc.isEmpty());
    EXPECT_TRUE(message.attachments.empty());
    // The message has a Date field, but its headers are not used, so the receipt time stands in
    // for it.
    EXPECT_EQ(message.date, received);
    EXPECT_EQ(utf8(message.id), "id-1");
}

TEST(Unreadable, FirstLineIsABrokenHeaderField)
{
    // The space in "X Bad" makes it no valid field name, although the colon gives the line the
    // look of a header. That is treated as damage, unlike "just some text", which counts as a
    // message without headers. The valid Subject on the next line is not used either.
    EXPECT_EQ(utf8(convertText("X Bad: 1\nSubject: hi\n\nbody\n").subject), "(corvane couldn't read this message)");
}

TEST(Converted, RecordDefaults)
{
    const Message message = convertText(kHeaders + "\nx\n");
    EXPECT_EQ(utf8(message.id), "ext-acc1-7-42");
    // A converted message starts out as read and unstarred, and the optional fields checked last
    // stay unset.
    EXPECT_TRUE(message.read);
    EXPECT_FALSE(message.starred);
    EXPECT_FALSE(message.deletedAt || message.trashedFrom || message.externalLocation || message.sourceFile);
}

} // namespace
