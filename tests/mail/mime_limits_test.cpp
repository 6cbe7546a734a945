// Hostile structure: generated inputs that would cost GMime unbounded time, memory or
// stack. Each must still convert, at worst to the unreadable form showing its raw text.

#include "mail/mime/structure_scan.h"
#include "mime_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using corvane::Message;
using corvane::MimeLimits;
using corvane::test::utf8;

namespace {

// Subject of the fallback message. The tests compare against it to tell a fallback from a normal
// conversion, so it has to match the converter's text exactly.
const QString kUnreadable = QStringLiteral("(corvane couldn't read this message)");

// Reserves the full size first, so that a million appends don't regrow the buffer. A count of zero
// gives an empty array.
QByteArray repeated(const QByteArray& piece, qsizetype count)
{
    QByteArray out;
    out.reserve(piece.size() * count);
    for (qsizetype i = 0; i < count; ++i)
        out.append(piece);
    return out;
}

// Each level declares its boundary and opens it at once, so the next Content-Type line becomes the
// header of the part inside. Depth 2 gives b0, --b0, b1, --b1 and then the text part; depth 0 is a
// plain text message. No boundary is ever closed, so the end of input has to end every level.
QByteArray nestedMultiparts(int depth)
{
    QByteArray raw("From: a@example.org\r\nSubject: deep\r\n");
    for (int i = 0; i < depth; ++i)
        raw.append("Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b"
                   + QByteArray::number(i) + "\r\n");
    raw.append("Content-Type: text/plain\r\n\r\ninnermost\r\n");
    return raw;
}

struct HostileCase {
    // Becomes the suffix of the test's name, so it has to be unique and made of characters
    // GoogleTest accepts there.
    const char* name;
    // A function rather than the bytes, so that a large input is built when its test runs, not
    // held from registration on.
    std::function<QByteArray()> make;
    bool readable;  // converts normally (true) or to the unreadable form (false)
};

class HostileStructure : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileStructure, StillYieldsAMessage)
{
    const QByteArray raw = GetParam().make();
    const Message message = corvane::convertRawMessage(raw, QStringLiteral("id"), std::nullopt);
    // A message cut at a structure limit still counts as readable: NestingBeyondLimits keeps its
    // own subject, and only the parts past the limit stay unparsed.
    if (GetParam().readable) {
        EXPECT_NE(message.subject, kUnreadable);
    } else {
        EXPECT_EQ(message.subject, kUnreadable);
        // Holds only while the raw input fits in maxBodyBytes. A longer one also gets the size
        // notice appended, as BodyLineOfHundredsOfMegabytes checks, so new unreadable cases here
        // must stay within that limit.
        EXPECT_EQ(message.body, QString::fromUtf8(raw.left(MimeLimits{}.maxBodyBytes)));
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, HostileStructure, ::testing::Values(
    HostileCase{"NestingWithinLimits", [] { return nestedMultiparts(200); }, true},
    HostileCase{"NestingBeyondLimits", [] { return nestedMultiparts(5000); }, true},
    HostileCase{"ManyPartsWithinLimits", [] {
        // The blank line straight after --b gives each part an empty header block, so the cost
        // lies in the number of parts alone.
        return "From: a@example.org\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
            + repeated("--b\r\n\r\nx\r\n", 5000) + "--b--\r\n";
    }, true},
    HostileCase{"HugePartCount", [] {
        return "From: a@example.org\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
            + repeated("--b\r\n\r\nx\r\n", 1'000'000) + "--b--\r\n";
    }, true},
    // Few multiparts, but lines that each must be checked against every enclosing boundary.
    HostileCase{"BoundaryLikeLinesUnderDeepNesting", [] {
        // 900 open boundaries times 15,000 lines would be 13.5 million comparisons, though neither
        // number is large by itself.
        return nestedMultiparts(900) + repeated("--not-a-boundary\r\n", 15'000);
    }, true},
    HostileCase{"EnormousHeaderBlockOfTinyFields", [] {
        // Each field is just 8 bytes, but together they make one header block of 800,000 bytes, so
        // a check on the longest field alone would not catch it.
        return "From: a@example.org\r\n" + repeated("X-A: b\r\n", 100'000) + "\r\nbody\r\n";
    }, false},
    HostileCase{"HeaderFieldsSpreadOverParts", [] {
        // 30,000 fields in total, but only 100 in each part's header block, so this one stays
        // readable.
        return "From: a@example.org\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
            + repeated("--b\r\n" + repeated("X-A: b\r\n", 100) + "\r\nx\r\n", 300) + "--b--\r\n";
    }, true},
    HostileCase{"HeaderFieldOfTwoMegabytes", [] {
        return "From: a@example.org\r\nSubject: " + QByteArray(2 << 20, 'a') + "\r\n\r\nbody\r\n";
    }, false},
    HostileCase{"FoldedHeaderFieldOfTwoMegabytes", [] {
        // Each line starts with a space and so continues the Subject. The 300,000 short lines form
        // a single field of about 2.7 million bytes.
        return "From: a@example.org\r\nSubject: a\r\n" + repeated(" folded\r\n", 300'000) + "\r\nbody\r\n";
    }, false},
    // GMime reads nested groups recursively and overflows the stack.
    HostileCase{"NestedAddressGroups", [] {
        // Each g: opens another group inside the last one, and none is closed, which makes 100,000
        // levels from 200,000 bytes.
        return "From: a@example.org\r\nTo: " + repeated("g:", 100'000) + "\r\n\r\nbody\r\n";
    }, false},
    HostileCase{"DeeplyNestedMessages", [] {
        // The blank line ends one header block, and the next Content-Type line then starts the
        // headers of the message embedded in it.
        return "From: a@example.org\r\n" + repeated("Content-Type: message/rfc822\r\n\r\n", 2000)
            + "\r\ninnermost\r\n";
    }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostileStructure, NestingWithinLimitsFindsTheInnermostText)
{
    const Message message = corvane::convertRawMessage(nestedMultiparts(200), QStringLiteral("id"), std::nullopt);
    // The converted body has plain newlines, although the raw text ends its lines with CRLF.
    EXPECT_EQ(utf8(message.body), "innermost\n");
}

// Past a structure limit, the headers and the parts before the limit are read and the rest
// is kept unread as one attachment: every byte of the message is still there.
TEST(HostileStructure, PastALimitTheRestIsOneAttachment)
{
    const QByteArray bomb = nestedMultiparts(2000);
    const Message message = corvane::convertRawMessage(bomb, QStringLiteral("id"), std::nullopt);
    EXPECT_EQ(utf8(message.subject), "deep");
    EXPECT_EQ(utf8(message.from), "a@example.org");
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(utf8(message.attachments[0].filename), "remaining-parts.txt");
    // Attachment content is held as base64 text, so it is decoded before being compared with the
    // raw bytes.
    const QByteArray rest = QByteArray::fromBase64(message.attachments[0].content.toLatin1());
    EXPECT_TRUE(bomb.endsWith(rest));
    // Boundaries are numbered from zero, so the unread rest begins where the thousandth multipart
    // opens its first part.
    EXPECT_TRUE(rest.startsWith("--b999\r\n")) << rest.left(40).toStdString();
    EXPECT_TRUE(rest.endsWith("innermost\r\n"));
    EXPECT_TRUE(message.body.contains(QStringLiteral("remaining-parts.txt")));

    MimeLimits limits;
    // Two --b lines are allowed, so the first two parts are read. The third --b line starts the
    // attachment, which runs on through the closing --b--.
    limits.maxBoundaryLines = 2;
    const QByteArray parts = corvane::test::crlf("Subject: parts\nContent-Type: multipart/mixed; boundary=b\n\n"
                                                 "--b\n\nfirst\n--b\n\nsecond\n--b\n\nthird\n--b--\n");
    const Message cut = corvane::convertRawMessage(parts, QStringLiteral("id"), std::nullopt, limits);
    EXPECT_TRUE(cut.body.startsWith(QStringLiteral("first\nsecond\n\n\n[corvane:"))) << utf8(cut.body);
    ASSERT_EQ(cut.attachments.size(), 1u);
    EXPECT_EQ(QByteArray::fromBase64(cut.attachments[0].content.toLatin1()), "--b\r\n\r\nthird\r\n--b--\r\n");
}

// Only header blocks count as headers: a long line in a body is content, whatever it holds.
TEST(HostileStructure, LongBodyLinesAreNotHeaderFields)
{
    // Starts like a header field and is over a million bytes long, so a scan that took body lines
    // for headers would see one enormous field.
    const QByteArray line = "x:" + QByteArray(1'200'000, 'a');
    const QByteArray raw = corvane::test::crlf("From: a@example.org\nSubject: big\nContent-Type: multipart/mixed; boundary=b\n\n"
                                               "--b\nContent-Type: text/plain\n\nsee attached\n"
                                               "--b\nContent-Type: application/octet-stream; name=big.bin\n"
                                               "Content-Transfer-Encoding: 8bit\n\n")
        + line + corvane::test::crlf("\n--b--\n");
    const Message message = corvane::convertRawMessage(raw, QStringLiteral("id"), std::nullopt);
    EXPECT_EQ(utf8(message.subject), "big");
    ASSERT_EQ(message.attachments.size(), 1u);
    // The line break before the closing --b-- belongs to the boundary, so it isn't part of the
    // attachment's size.
    EXPECT_EQ(message.attachments[0].size, line.size());
}

// A line of hundreds of megabytes: the body is decoded only up to the body limit, so the
// conversion costs one pass and a bounded amount of memory beyond the input itself.
TEST(HostileStructure, BodyLineOfHundredsOfMegabytes)
{
    const QByteArray headers("From: a@example.org\r\nSubject: long\r\n\r\n");
    QByteArray raw(256 << 20, 'a');
    // Overwrites as many bytes as the headers take, so the total stays at 256 MiB and the
    // remaining letters form one body line with no end.
    raw.replace(0, headers.size(), headers);
    const Message message = corvane::convertRawMessage(raw, QStringLiteral("id"), std::nullopt);
    EXPECT_EQ(utf8(message.subject), "long");
    const QString notice = QStringLiteral("\n\n[corvane: this message was cut short because it exceeded the size limit.]");
    // The text is all ASCII, so the byte limit and the length of the QString can be added and
    // compared directly.
    EXPECT_EQ(message.body.size(), MimeLimits{}.maxBodyBytes + notice.size());
    EXPECT_TRUE(message.body.endsWith(notice));

    // The same line in the header block: never handed to the parser.
    raw.replace(0, headers.size(), QByteArray("From: a@example.org\r\nSubject: "));
    const Message unreadable = corvane::convertRawMessage(raw, QStringLiteral("id"), std::nullopt);
    EXPECT_EQ(unreadable.subject, kUnreadable);
    EXPECT_TRUE(unreadable.body.endsWith(notice));
    EXPECT_EQ(unreadable.body.size(), MimeLimits{}.maxBodyBytes + notice.size());
}

// The limit counts bytes, but the cut must not split a character. The tag <p> takes 3 bytes and
// each ä takes 2, so three of them reach 9; the fourth would need bytes 10 and 11 and is dropped
// whole. For an HTML body the notice is added as markup.
TEST(BodyLimit, CutAtACharacterBoundaryWithANotice)
{
    MimeLimits limits;
    limits.maxBodyBytes = 10;
    const QByteArray raw = corvane::test::crlf("From: a@example.org\nSubject: s\nContent-Type: text/html; charset=utf-8\n\n")
        + "<p>\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4</p>";
    const Message message = corvane::convertRawMessage(raw, QStringLiteral("id"), std::nullopt, limits);
    EXPECT_EQ(utf8(message.body), "<p>äää<p><em>[corvane: this message was cut short because it exceeded the size "
                                  "limit.]</em></p>");
}

// The scan's figures are upper bounds of what the parser will meet.
struct ScanFigures {
    // Counts lines that start with two dashes, whether or not such a boundary was declared:
    // closing lines, "---" and a "-- " signature line all count.
    qint64 boundaryLines;
    qint64 multipartFields;
    // Measured in bytes over all folded lines, line endings included. In FoldedContentType that is
    // 15 + 19 + 13 = 47.
    qint64 longestHeaderField;
    // The highest count in a single address field, leaving out the colon after the field's name.
    // "To: g: a@b, c@d;, h:" continued by " i:;" has 3.
    qint64 mostAddressColons;
};

struct ScanCase {
    const char* name;
    std::string raw;
    ScanFigures expected;
};

class StructureScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(StructureScan, CountsWhatCouldCostTheParser)
{
    const corvane::mime::StructureScan scan = corvane::mime::scanStructure(QByteArray::fromStdString(GetParam().raw));
    EXPECT_EQ(scan.boundaryLines, GetParam().expected.boundaryLines);
    EXPECT_EQ(scan.multipartFields, GetParam().expected.multipartFields);
    EXPECT_EQ(scan.longestHeaderField, GetParam().expected.longestHeaderField);
    EXPECT_EQ(scan.mostAddressColons, GetParam().expected.mostAddressColons);
}

// Fields count only inside header blocks, which begin at the top of the message, after a dashed
// line and after the headers of a message/rfc822 part. In PartAndEmbeddedHeadersCount the embedded
// To gives 3, while the second To, with 4 colons, follows a blank line and is body text.
INSTANTIATE_TEST_SUITE_P(Cases, StructureScan, ::testing::Values(
    ScanCase{"Empty", "", {0, 0, 0, 0}},
    ScanCase{"FoldedContentType", "Content-Type:\r\n\tMultiPart/mixed;\r\n boundary=x\r\n\r\n--x\r\n--x--\r\n",
             {2, 1, 47, 0}},
    ScanCase{"SpaceBeforeColonAndEightBitName", "Content-Type : multipart/a\r\nX-\xc3\xa4: v\n", {0, 1, 28, 0}},
    ScanCase{"AddressColons", "To: g: a@b, c@d;, h:\r\n i:;\r\nSubject: a:b:c\r\n", {0, 0, 28, 3}},
    ScanCase{"BodyLinesAreNotFields", "just text\r\n  indented: yes\r\n-- \r\n", {1, 0, 0, 0}},
    ScanCase{"NoFinalNewline", "Subject: abc", {0, 0, 12, 0}},
    ScanCase{"DashesInBodyLines", "Subject: a\r\n\r\nx--y\r\n-\r\n- -\r\n--b\r\n---\r\nend-\r\n-", {2, 0, 12, 0}},
    ScanCase{"PartHeadersAfterADashedBody", "Subject: a\r\n\r\nbody-\n--b\nContent-Type: multipart/x; boundary=c\n\n-\n--c\nTo: a:b\n\n",
             {2, 1, 38, 1}},
    ScanCase{"FieldsOfTheBodyAreNotCounted", "Subject: a\r\n\r\nContent-Type: multipart/x\r\nTo: a:b:c:\r\n", {0, 0, 12, 0}},
    ScanCase{"PartAndEmbeddedHeadersCount", "Subject: a\r\n\r\n--b\r\nContent-Type: message/rfc822\r\n\r\n"
             "To: g: h: i:;\r\n\r\nTo: j:k:l:m:\r\n", {1, 0, 30, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
