// Outgoing mail: Message records rendered as Internet messages.

#include "mail/mime/mime_build.h"
#include "mime_test_support.h"

#include <gtest/gtest.h>

#include <string>

using corvane::Attachment;
using corvane::MailAddress;
using corvane::Message;
using corvane::MimeBuildError;
using corvane::buildMimeMessage;
using corvane::parseMailAddress;
using corvane::test::utf8;

namespace {

// Renders Message records as MIME text and checks the result, along with how one address string
// splits into name and address. composed() supplies a small valid message, render() passes it
// through buildMimeMessage, and field() reads single headers out of the text by way of
// headerFields(). Where the exact bytes matter less than the meaning, roundTrip() feeds the text
// to convertRawMessage and the resulting record is compared with the input. Refused input is
// tested by calling buildMimeMessage directly and expecting MimeBuildError. The parameterised
// suites read their cases from the table that follows the test body.
Message composed(const QString& body = QStringLiteral("Hello"), const QString& contentType = QStringLiteral("text/plain"))
{
    Message message;
    message.id = QStringLiteral("1772719629123456");
    message.from = QStringLiteral("ann@example.org");
    message.subject = QStringLiteral("Greetings");
    message.body = body;
    message.contentType = contentType;
    // The result is dereferenced unchecked, so the literal has to stay parseable.
    // FromMessageIdAndDate expects this same instant as "Thu, 05 Mar 2026 14:07:09 +0000".
    message.date = *corvane::DateTime::parseIso8601(u"2026-03-05T14:07:09.000Z");
    return message;
}

// Both recipient lists are QStringList and cc comes before to, so swapped arguments would still
// compile. By default there is one To recipient, no sender override, so From is taken from
// message.from, and the domain example.net for the Message-Id. A MimeBuildError passes straight
// through.
std::string render(const Message& message, const QStringList& cc = {}, const QStringList& to = {"bob@example.org"},
                   const std::optional<MailAddress>& from = std::nullopt,
                   const std::optional<QString>& domain = QStringLiteral("example.net"))
{
    return buildMimeMessage(message, cc, to, from, domain).render().toStdString();
}

// The header block of a rendered message, unfolded, one field per entry.
std::vector<std::string> headerFields(const std::string& rendered)
{
    std::vector<std::string> fields;
    // Without a blank line find() gives npos, and substr() then takes the whole text as headers.
    const std::string block = rendered.substr(0, rendered.find("\r\n\r\n"));
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find("\r\n", start);
        // The block was cut before its final CRLF, so the last field has no line end to find.
        if (end == std::string::npos)
            end = block.size();
        const std::string line = block.substr(start, end - start);
        // A line starting with a space or tab continues the field before it. Only the CRLF is
        // dropped and the white space stays, so "Subject: a\r\n b" becomes "Subject: a b". The
        // check for an empty list keeps back() from being called before there is a first field.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !fields.empty())
            fields.back() += line;
        else
            fields.push_back(line);
        // After the last line start becomes block.size() + 2, which ends the loop.
        start = end + 2;
    }
    return fields;
}

// Gives the first field of that name, compared case-sensitively, so callers must spell names as
// they are rendered, such as "Message-Id".
std::string field(const std::string& rendered, const std::string& name)
{
    for (const std::string& line : headerFields(rendered)) {
        // rfind() with position 0 can match only at the start of the line, which makes it a prefix
        // test. The ": " in the prefix stops "To" from matching a longer name that begins with it.
        if (line.rfind(name + ": ", 0) == 0)
            return line.substr(name.size() + 2);
    }
    // Absence is an ordinary string, so a table row can expect a missing field with the same
    // comparison as a present one.
    return "<missing>";
}

bool hasField(const std::string& rendered, const std::string& name)
{
    return field(rendered, name) != "<missing>";
}

// The id is always "x" and no receipt time is given, so the id of the returned record says nothing
// about the one that was built.
Message roundTrip(const std::string& rendered)
{
    return corvane::convertRawMessage(QByteArray::fromStdString(rendered), QStringLiteral("x"), std::nullopt);
}

// ---------------------------------------------------------------- parseMailAddress

struct AddressCase {
    std::string text;
    std::string name;
    // Text that is not exactly one mailbox comes back here whole, with an empty name. It is
    // trimmed, and each CR or LF inside it becomes a space.
    std::string address;
};

class ParseMailAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ParseMailAddress, NameAndAddress)
{
    const MailAddress parsed = parseMailAddress(QString::fromStdString(GetParam().text));
    EXPECT_EQ(utf8(parsed.name), GetParam().name);
    EXPECT_EQ(utf8(parsed.address), GetParam().address);
}

// The quoted row loses its quotes and keeps the comma as part of the name. Two addresses in one
// text are not split: the text stays one address. In the row with a line break, CR and LF each
// turn into a space, which is why two spaces are expected before "Bcc:".
INSTANTIATE_TEST_SUITE_P(Cases, ParseMailAddress, ::testing::Values(
    AddressCase{"Jane Doe <jane@example.org>", "Jane Doe", "jane@example.org"},
    AddressCase{"  \"Doe, Jane\" <jane@example.org>  ", "Doe, Jane", "jane@example.org"},
    AddressCase{"jane@example.org", "", "jane@example.org"},
    AddressCase{"<jane@example.org>", "", "jane@example.org"},
    AddressCase{"Jürgen <j@example.de>", "Jürgen", "j@example.de"},
    AddressCase{"  not an address  ", "", "not an address"},
    AddressCase{"a@example.org, b@example.org", "", "a@example.org, b@example.org"},
    AddressCase{"a@example.org\r\nBcc: evil@example.org", "", "a@example.org  Bcc: evil@example.org"},
    AddressCase{"", "", ""}));

// GMime reads nested groups recursively: text of 100,000 of them never reaches its parser.
TEST(ParseMailAddress, NestedGroupsNeverReachTheParser)
{
    // The text is 100,000 times "g:" plus 14 characters, 200,014 in all, and has to come back
    // unchanged as the address.
    const QString nested = QStringLiteral("g:").repeated(100'000) + QStringLiteral("a@example.org;");
    EXPECT_EQ(parseMailAddress(nested), (MailAddress{QString(), nested}));
    // The builder must refuse the same text as a recipient, not write it into a To field.
    EXPECT_THROW(buildMimeMessage(composed(), {}, {nested}), MimeBuildError);
}

// ---------------------------------------------------------------- structure

TEST(BuildMime, MixedAroundAlternativePlainFirst)
{
    Message message = composed();
    // "YWJj" is the base64 form of "abc", three bytes, which agrees with the size=3 expected in
    // the disposition below.
    message.attachments = {Attachment{"a.pdf", "application/pdf", 3, "YWJj"}};
    const Message back = roundTrip(render(message));
    const std::string rendered = render(message);

    const size_t mixed = rendered.find("Content-Type: multipart/mixed; boundary=");
    const size_t alternative = rendered.find("Content-Type: multipart/alternative; boundary=");
    const size_t plain = rendered.find("Content-Type: text/plain; charset=utf-8");
    const size_t html = rendered.find("Content-Type: text/html; charset=utf-8");
    const size_t pdf = rendered.find("Content-Type: application/pdf; name=a.pdf");
    // Only the first position needs its own check. npos is the largest size_t, so if the
    // alternative, plain or HTML part is missing, the EXPECT_LT that has it on the left fails.
    // Plain comes before HTML because the parts of multipart/alternative run from the simplest to
    // the richest, and mail readers show the last one they can.
    ASSERT_NE(mixed, std::string::npos) << rendered;
    EXPECT_LT(mixed, alternative);
    EXPECT_LT(alternative, plain);
    EXPECT_LT(plain, html);
    EXPECT_LT(html, pdf);
    // One search string spans both fields, the blank line and the content, so it also fixes their
    // order and adjacency.
    EXPECT_NE(rendered.find("Content-Transfer-Encoding: base64\r\n"
                            "Content-Disposition: attachment; filename=a.pdf; size=3\r\n\r\nYWJj\r\n"),
              std::string::npos) << rendered;
    EXPECT_EQ(field(rendered, "MIME-Version"), "1.0");
    ASSERT_EQ(back.attachments.size(), 1u);
    EXPECT_EQ(back.attachments[0], message.attachments[0]);
}

TEST(BuildMime, MarkdownBodyGetsAnHtmlAlternative)
{
    const std::string rendered = render(composed(QStringLiteral("Some **bold** words")));
    // The plain part carries the Markdown source untouched. It is short ASCII, so 7bit is enough,
    // and the text gets a closing CRLF that the body did not have.
    EXPECT_NE(rendered.find("Content-Transfer-Encoding: 7bit\r\n\r\nSome **bold** words\r\n"), std::string::npos) << rendered;
    const Message back = roundTrip(rendered);
    // The converter prefers HTML over plain text, so the body that comes back is the generated
    // alternative and not the Markdown.
    EXPECT_EQ(utf8(back.contentType), "text/html");
    EXPECT_TRUE(back.body.startsWith(QStringLiteral("<html><body>")));
    EXPECT_TRUE(back.body.contains(QStringLiteral("<strong>bold</strong>"))) << utf8(back.body);
    EXPECT_TRUE(back.body.trimmed().endsWith(QStringLiteral("</body></html>")));
}

TEST(BuildMime, HtmlBodyGetsAPlainAlternative)
{
    // Markup is removed and runs of white space collapse for the plain part: the three spaces and
    // the newline between the paragraphs each become one space, giving "Hello there again".
    const std::string rendered = render(composed(QStringLiteral("<p>Hello   <b>there</b></p>\n<p>again</p>"),
                                                 QStringLiteral("text/html")));
    const size_t plain = rendered.find("Content-Type: text/plain; charset=utf-8\r\n"
                                       "Content-Transfer-Encoding: 7bit\r\n\r\nHello there again\r\n");
    EXPECT_NE(plain, std::string::npos) << rendered;
    // The HTML part keeps its three spaces; just the line end changes, from LF to CRLF.
    EXPECT_NE(rendered.find("<p>Hello   <b>there</b></p>\r\n<p>again</p>"), std::string::npos);
}

TEST(BuildMime, NonAsciiTextIsQuotedPrintableUtf8AndQEncodedInHeaders)
{
    Message message = composed(QStringLiteral("Grüße aus Köln"));
    message.subject = QStringLiteral("Grüße – こんにちは");
    const std::string rendered = render(message, {}, {"Jürgen Müller <j@example.de>"});
    // In UTF-8 ü is C3 BC and ß is C3 9F, so each letter takes two =XX groups in quoted-printable.
    EXPECT_NE(rendered.find("Content-Transfer-Encoding: quoted-printable\r\n\r\nGr=C3=BC=C3=9Fe aus K=C3=B6ln"),
              std::string::npos) << rendered;
    // Only the beginning is compared, since a long subject may be split into several encoded words
    // further on. The underscore stands for a space in Q encoding.
    EXPECT_EQ(field(rendered, "Subject").rfind("=?UTF-8?Q?Gr=C3=BC=C3=9Fe_", 0), 0u) << field(rendered, "Subject");
    EXPECT_EQ(field(rendered, "To"), "=?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <j@example.de>");
    // Header bytes must be ASCII whether char is signed or not: a byte of 0x80 or more is either
    // negative and fails the first test, or large and fails the second. NUL and DEL fail as well.
    for (const std::string& line : headerFields(rendered))
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c > 0 && c < 0x7f; })) << line;

    const Message back = roundTrip(rendered);
    EXPECT_EQ(back.subject, message.subject);
    EXPECT_EQ(back.to, QStringList({"Jürgen Müller <j@example.de>"}));
}

TEST(BuildMime, LongSubjectsFoldAndComeBackWhole)
{
    Message message = composed();
    // 165 characters: 40 that need encoding, 5 of plain joining text, and 120 without a space
    // where a line could be folded.
    message.subject = QString(40, QChar(0x00e4)) + QStringLiteral(" and ") + QString(120, QLatin1Char('w'));
    const std::string rendered = render(message);
    const std::string block = rendered.substr(0, rendered.find("\r\n\r\n"));
    for (size_t start = 0, end; start < block.size(); start = end + 2) {
        // The last line has no CRLF in block, so npos is cut down to the block's size. The
        // measured length leaves out the CRLF, as the 998 limit does.
        end = std::min(block.find("\r\n", start), block.size());
        EXPECT_LE(end - start, 998u);
    }
    EXPECT_EQ(roundTrip(rendered).subject, message.subject);
}

TEST(BuildMime, RecipientHeaders)
{
    // The quotes around "Doe, Jane" must survive, because an unquoted comma would separate two
    // recipients.
    const std::string rendered = render(composed(), {"Carol <carol@example.org>"},
                                        {"\"Doe, Jane\" <jane@example.org>", "bob@example.org"});
    EXPECT_EQ(field(rendered, "To"), "\"Doe, Jane\" <jane@example.org>, bob@example.org");
    EXPECT_EQ(field(rendered, "Cc"), "Carol <carol@example.org>");
    EXPECT_FALSE(hasField(rendered, "Bcc"));

    // With both lists empty the build still succeeds, and the fields are left out instead of being
    // written without a value.
    const std::string bccOnly = render(composed(), {}, {});
    EXPECT_FALSE(hasField(bccOnly, "To"));
    EXPECT_FALSE(hasField(bccOnly, "Cc"));
    EXPECT_FALSE(hasField(bccOnly, "Bcc"));
}

TEST(BuildMime, FromMessageIdAndDate)
{
    Message message = composed();
    // With neither a sender nor a domain given, From falls back to message.from and the Message-Id
    // to corvane.app.
    const std::string viaService = render(message, {}, {"bob@example.org"}, std::nullopt, std::nullopt);
    EXPECT_EQ(field(viaService, "From"), "ann@example.org");
    EXPECT_EQ(field(viaService, "Message-Id"), "<1772719629123456@corvane.app>");
    EXPECT_EQ(field(viaService, "Date"), "Thu, 05 Mar 2026 14:07:09 +0000");

    const std::string viaAccount = render(message, {}, {"bob@example.org"}, MailAddress{"Ann Smith", "ann@mail.example"},
                                          QStringLiteral("mail.example"));
    EXPECT_EQ(field(viaAccount, "From"), "Ann Smith <ann@mail.example>");
    EXPECT_EQ(field(viaAccount, "Message-Id"), "<1772719629123456@mail.example>");

    // A sender that is a URL and no mailbox is written as a quoted phrase, so From is present
    // without pretending to hold an address.
    message.from = QStringLiteral("https://ann.example/profile/card#me");
    EXPECT_EQ(field(render(message), "From"), "\"https://ann.example/profile/card#me\"");
}

TEST(BuildMime, AttachmentFileNamesAndTypes)
{
    Message message = composed();
    // "eA==" is the single byte "x", so all three contents match their size of 1. What varies is a
    // non-ASCII name, a media type that does not parse, and a name with line breaks.
    message.attachments = {Attachment{"Übersicht 2026.pdf", "application/pdf", 1, "eA=="},
                           Attachment{"x.bin", "not a type\r\nBcc: evil@example.org", 1, "eA=="},
                           Attachment{"a\r\nX-Evil: 1\r\n\r\n--b.txt", "text/plain", 1, "eA=="}};
    const std::string rendered = render(message);
    // A non-ASCII name takes the filename* form with percent-encoded UTF-8: Ü becomes %C3%9C and
    // the space %20.
    EXPECT_NE(rendered.find("filename*=UTF-8''%C3%9Cbersicht%202026.pdf"), std::string::npos) << rendered;
    EXPECT_NE(rendered.find("Content-Type: application/octet-stream; name=x.bin"), std::string::npos) << rendered;
    // The bad media type is replaced as a whole by application/octet-stream, so nothing of its
    // text remains. The search is case-sensitive and does not hit "X-Evil" in the third name.
    EXPECT_EQ(rendered.find("evil"), std::string::npos);
    EXPECT_EQ(rendered.find("\nX-Evil"), std::string::npos) << rendered;
    const Message back = roundTrip(rendered);
    ASSERT_EQ(back.attachments.size(), 3u);
    EXPECT_EQ(back.attachments[0].filename, message.attachments[0].filename);
    // Each CR or LF in the name has become one space and the colon an underscore, so "\r\n\r\n"
    // shows up as four spaces.
    EXPECT_EQ(utf8(back.attachments[2].filename), "a  X-Evil_ 1    --b.txt");
}

TEST(BuildMime, UnusableAttachmentsFailTheBuild)
{
    Message message = composed();
    message.attachments = {Attachment{"bad.bin", "application/octet-stream", 3, "not base64!"}};
    EXPECT_THROW(buildMimeMessage(message, {}, {"bob@example.org"}), MimeBuildError);
    // Empty content with a size of 1024 means the bytes are absent, and the build must fail
    // instead of sending an empty file. Size 0 with empty content, tested last, is a real empty
    // file and passes.
    message.attachments = {Attachment{"stub.bin", "application/octet-stream", 1024, ""}};
    EXPECT_THROW(buildMimeMessage(message, {}, {"bob@example.org"}), MimeBuildError);
    message.attachments = {Attachment{"empty.txt", "text/plain", 0, ""}};
    EXPECT_NO_THROW(buildMimeMessage(message, {}, {"bob@example.org"}));
}

// What a mail server expects of the fields we write: blank recipients name nobody, a message
// always names its sender, no address is longer than SMTP carries, every line fits in 998
// octets, and the Message-Id keeps every character of the id.
struct FieldCase {
    // Becomes the suffix of the test's name, so it must be unique within the table and made of
    // letters, digits and underscores.
    const char* name;
    QString id;
    QStringList to;
    // When unset, the sender is message.from of composed().
    std::optional<MailAddress> from;
    QString domain;
    const char* field;     // field to look at
    std::string expected;  // its value; "<missing>" when absent, "throws" when the build is refused
};

class OutgoingFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(OutgoingFields, AreWhatServersExpect)
{
    Message message = composed();
    message.id = GetParam().id;
    // These rows go to the builder directly, because an exception inside render() would end the
    // test before anything is compared.
    if (GetParam().expected == "throws") {
        EXPECT_THROW(buildMimeMessage(message, {}, GetParam().to, GetParam().from, GetParam().domain), MimeBuildError);
        return;
    }
    const std::string rendered = render(message, {}, GetParam().to, GetParam().from, GetParam().domain);
    EXPECT_EQ(field(rendered, GetParam().field), GetParam().expected);
    // The length check runs over the whole rendered text, body included, and not just over the
    // headers.
    size_t start = 0;
    for (size_t end; (end = rendered.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 998u);
}

// Twice the length that fits on one line, so it cannot be written without being broken up.
const QString kLongName = QString(2000, QLatin1Char('n'));

// The long recipient has 250 + 12 = 262 characters. In ids, space, "<", ">" and "%" become %20,
// %3C, %3E and %25; escaping "%" itself keeps "a b" and "a%20b" apart. A dot stays only between
// two other characters: in ".a..b." the first, third and last dots become %2E, giving
// "%2Ea.%2Eb%2E". The domain is put in lower case, its trailing dot is escaped too, and an empty
// one becomes corvane.invalid.
INSTANTIATE_TEST_SUITE_P(Cases, OutgoingFields, ::testing::Values(
    FieldCase{"BlankRecipientsNameNobody", "1", {"", "  ", "\r\n", "bob@example.org"}, std::nullopt, "example.net",
              "To", "bob@example.org"},
    FieldCase{"OnlyBlankRecipients", "1", {" "}, std::nullopt, "example.net", "To", "<missing>"},
    FieldCase{"EmptySender", "1", {"bob@example.org"}, MailAddress{"Ann", " "}, "example.net", "From", "throws"},
    FieldCase{"AddressLongerThanSmtpCarries", "1", {QString(250, QLatin1Char('b')) + "@example.org"}, std::nullopt,
              "example.net", "To", "throws"},
    FieldCase{"LongSenderAddress", "1", {"bob@example.org"}, MailAddress{"", QString(300, QLatin1Char('a'))},
              "example.net", "From", "throws"},
    FieldCase{"LongNamesAreFolded", "1", {"bob@example.org"}, MailAddress{kLongName, "ann@example.org"}, "example.net",
              "Subject", "Greetings"},
    FieldCase{"IdCharactersAreKept", "a b<c>%", {"bob@example.org"}, std::nullopt, "example.net", "Message-Id",
              "<a%20b%3Cc%3E%25@example.net>"},
    FieldCase{"IdsDifferingInOneCharacterStayDifferent", "ab", {"bob@example.org"}, std::nullopt, "example.net",
              "Message-Id", "<ab@example.net>"},
    FieldCase{"DotsOnlyBetweenCharacters", ".a..b.", {"bob@example.org"}, std::nullopt, "Example.NET.", "Message-Id",
              "<%2Ea.%2Eb%2E@example.net%2E>"},
    FieldCase{"EmptyDomain", "7", {"bob@example.org"}, std::nullopt, "", "Message-Id", "<7@corvane.invalid>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutgoingFields, EmptyOrHugeIdsGiveUsableMessageIds)
{
    Message message = composed();
    message.id.clear();
    const std::string empty = field(render(message), "Message-Id");
    // Taking off the brackets and the domain leaves 32 characters generated in place of the empty
    // id.
    EXPECT_EQ(empty.size(), std::string("<@example.net>").size() + 32) << empty;
    // Each build generates a new value, so two messages without an id do not share a Message-Id.
    EXPECT_NE(empty, field(render(message), "Message-Id"));
    // 5000 characters would not fit on a line, so the part before the "@" comes out as 64
    // characters instead.
    message.id = QString(5000, QLatin1Char('9'));
    EXPECT_EQ(field(render(message), "Message-Id").size(), std::string("<@example.net>").size() + 64);
}

// ---------------------------------------------------------------- injection and line ends

struct InjectionCase {
    const char* name;
    QString subject;
    QStringList to;
    std::optional<MailAddress> from;
    // How many To entries the converter finds after the round trip: one for each text passed in,
    // whatever commas or line breaks it holds.
    int recipients;
};

class HeaderInjection : public ::testing::TestWithParam<InjectionCase> {};

TEST_P(HeaderInjection, LineBreaksNeverMakeHeadersOrRecipients)
{
    Message message = composed();
    message.subject = GetParam().subject;
    const std::string rendered = render(message, {}, GetParam().to, GetParam().from);
    for (const std::string& line : headerFields(rendered)) {
        const std::string name = line.substr(0, line.find(':'));
        // Cc is not in the list because render() gets no cc here, so a Cc field would count as an
        // extra one.
        EXPECT_TRUE(name == "From" || name == "To" || name == "Subject" || name == "Date" || name == "Message-Id"
                    || name == "MIME-Version" || name == "Content-Type")
            << line;
    }
    const Message back = roundTrip(rendered);
    EXPECT_EQ(back.to.size(), GetParam().recipients) << utf8(back.to.join(" | "));
    // The expected subject is built by the same rule: every CR and LF turns into one space, so
    // "Hi\r\nBcc:" reads "Hi  Bcc:" with two spaces, and the ends are trimmed.
    QString subject = GetParam().subject;
    subject.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    EXPECT_EQ(back.subject, subject.trimmed());
}

// A comma or group syntax inside one text still counts as one recipient. The rows with a NUL pass
// explicit lengths (17, 14 and 10 bytes), because a QByteArray made from a bare char pointer would
// stop at the first NUL.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderInjection, ::testing::Values(
    InjectionCase{"Subject", "Hi\r\nBcc: evil@example.org", {"bob@example.org"}, std::nullopt, 1},
    InjectionCase{"SubjectLoneLf", "Hi\nTo: evil@example.org\n\nbody", {"bob@example.org"}, std::nullopt, 1},
    InjectionCase{"DisplayName", "s", {"Bob\r\nBcc: evil@example.org <bob@example.org>"}, std::nullopt, 1},
    InjectionCase{"Address", "s", {"bob@example.org\r\nBcc: evil@example.org"}, std::nullopt, 1},
    InjectionCase{"TwoAddressesInOneText", "s", {"bob@example.org, evil@example.org"}, std::nullopt, 1},
    InjectionCase{"GroupSyntax", "s", {"x: evil@example.org;"}, std::nullopt, 1},
    InjectionCase{"FromName", "s", {"bob@example.org"}, MailAddress{"Ann\r\nBcc: evil@example.org", "ann@example.org"}, 1},
    InjectionCase{"FromAddress", "s", {"bob@example.org"}, MailAddress{"", "ann@example.org\r\nBcc: evil@example.org"}, 1},
    // A NUL ends the header text for GMime, and every field after it with it.
    InjectionCase{"NulInAddress", "s", {QString::fromUtf8(QByteArray("Jo <j@example.org", 17)),
                                        QString::fromUtf8(QByteArray("\0x@example.org", 14))}, std::nullopt, 2},
    InjectionCase{"NulInDisplayName", "s", {"bob@example.org"},
                  MailAddress{QString::fromUtf8(QByteArray("Ann\0\0Smith", 10)), "ann@example.org"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineEnds, OnlyCrlf)
{
    Message message = composed(QStringLiteral("one\ntwo\r\nthree\rfour\n"));
    // The content decodes to "a\nb\r", with a bare LF and a bare CR. They stay inside the base64
    // text, so the scan below must not meet them.
    message.attachments = {Attachment{"a.txt", "text/plain", 4, "YQpiDQ=="}};
    const std::string rendered = render(message, {"c@example.org"});
    // Both directions are checked: an LF needs a CR before it, and a CR needs an LF after it.
    for (size_t i = 0; i < rendered.size(); ++i) {
        if (rendered[i] == '\n')
            ASSERT_TRUE(i > 0 && rendered[i - 1] == '\r') << "bare LF at " << i;
        if (rendered[i] == '\r')
            ASSERT_TRUE(i + 1 < rendered.size() && rendered[i + 1] == '\n') << "bare CR at " << i;
    }
    EXPECT_NE(rendered.find("one\r\ntwo\r\nthree\r\nfour\r\n"), std::string::npos);
}

TEST(LineEnds, OverlongLinesAreQuotedPrintable)
{
    // The text is pure ASCII, but one line of 2000 characters is over the limit of 998, so 7bit
    // will not do.
    const std::string rendered = render(composed(QString(2000, QLatin1Char('a'))));
    EXPECT_NE(rendered.find("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable"),
              std::string::npos);
    // The body that returns is the HTML alternative. Its markup has no letter "a", so the count
    // shows that the soft line breaks were joined again without loss.
    EXPECT_EQ(roundTrip(rendered).body.count(QLatin1Char('a')), 2000);
}

} // namespace
