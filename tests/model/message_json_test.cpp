/*
 * Pins down the stored JSON form of messages, attachments, locations and flags, and the copying
 * methods of Message. The parameterised suites feed text to Message::fromJsonText(): text in
 * normal form must come back byte for byte from toJsonText(), looser input must come out in normal
 * form, and bad input must raise a ModelFormatError that says what is wrong. The read and starred
 * states and the source file live on the message in memory but stay out of its JSON; the two
 * states have their own form in MessageFlags.
 */
#include "model/message.h"

#include <gtest/gtest.h>

#include <string>

using corvane::Attachment;
using corvane::DateTime;
using corvane::ExternalMessageLocation;
using corvane::Json;
using corvane::Message;
using corvane::MessageFlags;
using corvane::ModelFormatError;

namespace {

QByteArray bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

// Reads and writes in one step. Comparing the result as text also covers key order, escaping and
// date precision, which a comparison of parsed values would miss.
std::string rewrite(const std::string& text)
{
    return Message::fromJsonText(bytes(text)).toJsonText().toStdString();
}

// Compact JSON as stored: reading and writing again gives the same bytes.
class MessageRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(MessageRoundTrip, SameBytes)
{
    EXPECT_EQ(rewrite(GetParam()), GetParam());
}

// The dates differ on purpose: ".123Z" must keep three digits and its Z, while ".123456" must keep
// six and gain no Z. Optional keys that are absent must stay absent, inside the location too. In
// the last text, control characters are written as escapes and non-ASCII letters as plain UTF-8,
// and the escaped zero character must not cut off the "end" that follows it.
INSTANTIATE_TEST_SUITE_P(StoredTexts, MessageRoundTrip, ::testing::Values(
    std::string(R"({"id":"1772719629123456","from":"Ann <ann@example.org>","to":["bob@example.org","https://bob.example/profile/card#me"],"cc":[],"subject":"Hi","body":"Hello\nthere","date":"2026-03-05T14:07:09.123Z","contentType":"text/plain","attachments":[]})"),
    // Every optional key, with every optional key of the location.
    std::string(R"({"id":"ext-a1b2c3-7-42","from":"","to":[],"cc":["c@example.org"],"subject":"","body":"<p>x</p>","date":"2026-03-05T14:07:09.123456","contentType":"text/html","attachments":[{"filename":"a.pdf","mimeType":"application/pdf","size":3,"content":"YWJj"},{"filename":"stub.bin","mimeType":"application/octet-stream","size":1048576,"content":""}],"deletedAt":"2026-03-06T08:00:00.000Z","trashedFrom":"account-a1b2c3","externalLocation":{"mailbox":"Trash","uidValidity":7,"uid":42,"messageIdHeader":"<m1@example.org>"}})"),
    std::string(R"({"id":"x","from":"a","to":[],"cc":[],"subject":"s","body":"b","date":"2026-03-05T14:07:09.000Z","contentType":"text/plain","attachments":[],"externalLocation":{"mailbox":"Trash"}})"),
    std::string(R"({"id":"x","from":"a","to":[],"cc":[],"subject":"s","body":"b","date":"2026-03-05T14:07:09.000Z","contentType":"text/plain","attachments":[],"trashedFrom":"inbox"})"),
    // Escapes, control characters and non-ASCII text as our writer produces them.
    std::string("{\"id\":\"q\\\"\\\\/\",\"from\":\"J\xc3\xb6rg \xf0\x9f\x90\xa6\",\"to\":[],\"cc\":[],\"subject\":\"tab\\there\\u0001\\u001f\",\"body\":\"\\r\\n\\b\\f\\u0000end\",\"date\":\"2026-03-05T14:07:09.000Z\",\"contentType\":\"text/plain\",\"attachments\":[]}")));

// The input is a form the reader accepts but the writer would not produce; written is what must
// come out for it.
struct DefaultCase {
    const char* name;
    std::string input;
    std::string written;
};

class MessageReadDefaults : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(MessageReadDefaults, WritesTheNormalForm)
{
    EXPECT_EQ(rewrite(GetParam().input), GetParam().written);
}

// Has no braces and no comma at either end, so each case adds its own and can append further keys
// before closing the object.
const std::string kTail = R"("subject":"s","body":"b","date":"2026-03-05T14:07:09.000Z")";
// The normal form with no optional key set. Empty lists and the default content type are still
// written out, in this key order.
const std::string kNormal = R"({"id":"x","from":"a","to":["b@example.org"],"cc":[],"subject":"s","body":"b","date":"2026-03-05T14:07:09.000Z","contentType":"text/plain","attachments":[]})";

// A null counts as a missing key for the optional fields. The date 16:07:09+02:00 is the same
// moment as 14:07:09 UTC and is written as such. The last case cuts the closing brace off kNormal
// to append the location. The lambda turns name into part of the test name, so names may hold
// letters, digits and underscores but no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, MessageReadDefaults, ::testing::Values(
    DefaultCase{"ToAsOneText", R"({"id":"x","from":"a","to":"b@example.org",)" + kTail + "}", kNormal},
    DefaultCase{"NullsAndMissingKeys",
                R"({"id":"x","from":"a","to":["b@example.org"],"cc":null,)" + kTail
                    + R"(,"contentType":null,"attachments":null,"deletedAt":null,"trashedFrom":null,"externalLocation":null})",
                kNormal},
    DefaultCase{"UnknownKeysDroppedAndOrderFixed",
                R"({"zzz":1,"date":"2026-03-05T14:07:09.000Z","body":"b","subject":"s","to":["b@example.org"],"from":"a","id":"x","read":false,"sourceFile":"f.ttl"})",
                kNormal},
    DefaultCase{"OffsetDateInUtc", R"({"id":"x","from":"a","to":["b@example.org"],"subject":"s","body":"b","date":"2026-03-05T16:07:09+02:00"})",
                kNormal},
    DefaultCase{"NullLocationFields",
                R"({"id":"x","from":"a","to":["b@example.org"],)" + kTail
                    + R"(,"externalLocation":{"mailbox":"T","uidValidity":null,"uid":null,"messageIdHeader":null,"other":1}})",
                kNormal.substr(0, kNormal.size() - 1) + R"(,"externalLocation":{"mailbox":"T"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageJson, ReaderDefaultsAndUnstoredFields)
{
    // Gives "to" as one text and a date without a zone. The first must become a list of one, and
    // the second must not be taken for UTC.
    const Message message = Message::fromJsonText(bytes(R"({"id":"x","from":"a","to":"b","subject":"s","body":"b","date":"2026-03-05T14:07:09.000"})"));
    EXPECT_EQ(message.to, QStringList{QStringLiteral("b")});
    EXPECT_TRUE(message.cc.isEmpty());
    EXPECT_EQ(message.contentType, QStringLiteral("text/plain"));
    EXPECT_TRUE(message.attachments.empty());
    EXPECT_FALSE(message.date.isUtc());
    // With nothing said about its state, a message counts as read, matching the default in
    // MessageFlags.
    EXPECT_TRUE(message.read);
    EXPECT_FALSE(message.starred);
    EXPECT_FALSE(message.sourceFile.has_value());

    // Sets the three in-memory fields to values other than their defaults, so their absence below
    // shows that they are left out as such and not merely because they were unchanged.
    const Json written = message.withState(false, true, QStringLiteral("f.ttl")).toJson();
    for (const char* key : {"deletedAt", "trashedFrom", "externalLocation", "read", "starred", "sourceFile"})
        EXPECT_FALSE(written.contains(key)) << key;
}

// errorMentions is a fragment searched for in the error text, so the wording around it may change
// freely.
struct BadCase {
    const char* name;
    std::string input;
    const char* errorMentions;
};

class MessageBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(MessageBadInput, FailsWithAFormatErrorNamingTheProblem)
{
    try {
        Message::fromJsonText(bytes(GetParam().input));
        // Reached when the bad input was accepted. An exception of another type is not caught
        // here, and GoogleTest reports it as a failure of the case.
        FAIL() << "accepted " << GetParam().input;
    } catch (const ModelFormatError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().errorMentions), std::string::npos) << error.what();
    }
}

// Ends in a comma and leaves the object open: kHead + kTail is a complete message except for the
// closing brace, which each case supplies after its faulty key.
const std::string kHead = R"({"id":"x","from":"a","to":[],)";

// A required key tells missing from null: without "id" the error says it is missing, with null
// that it must be text. 8e576 is too large for a double and fails the whole text although it sits
// under an unknown key. The size 18446744073709551615 is 2^64 - 1, a proper integer but beyond a
// signed 64-bit value, hence "out of range", whereas 1.5 is refused as no integer.
INSTANTIATE_TEST_SUITE_P(Cases, MessageBadInput, ::testing::Values(
    BadCase{"NotJson", "{\"id\":", "invalid JSON"},
    BadCase{"Empty", "", "invalid JSON"},
    BadCase{"InvalidUtf8", "{\"id\":\"\xff\"}", "invalid JSON"},
    BadCase{"NumberOverflow", kHead + kTail + R"(,"zzz":8e576})", "invalid JSON"},
    BadCase{"TrailingGarbage", kHead + kTail + "}x", "invalid JSON"},
    BadCase{"NotAnObject", "[1,2]", "not a JSON object"},
    BadCase{"IdNotText", R"({"id":7,"from":"a",)" + kTail + "}", "\"id\" must be text"},
    BadCase{"IdMissing", R"({"from":"a",)" + kTail + "}", "\"id\" is missing"},
    BadCase{"IdNull", R"({"id":null,"from":"a",)" + kTail + "}", "\"id\" must be text"},
    BadCase{"FromMissing", R"({"id":"x",)" + kTail + "}", "\"from\""},
    BadCase{"ToNumber", R"({"id":"x","from":"a","to":5,)" + kTail + "}", "\"to\""},
    BadCase{"CcWithNumber", R"({"id":"x","from":"a","cc":["a",1],)" + kTail + "}", "\"cc\""},
    BadCase{"SubjectMissing", R"({"id":"x","from":"a","body":"b","date":"2026-03-05T14:07:09Z"})", "\"subject\""},
    BadCase{"DateNotIso", R"({"id":"x","from":"a","subject":"s","body":"b","date":"5 March 2026"})", "\"date\" must be an ISO 8601 date"},
    BadCase{"DateNumber", R"({"id":"x","from":"a","subject":"s","body":"b","date":1772719629})", "\"date\" must be text"},
    BadCase{"ContentTypeNumber", kHead + kTail + R"(,"contentType":1})", "\"contentType\""},
    BadCase{"AttachmentsObject", kHead + kTail + R"(,"attachments":{}})", "\"attachments\" must be a list"},
    BadCase{"AttachmentNotObject", kHead + kTail + R"(,"attachments":["a"]})", "Attachment: not a JSON object"},
    BadCase{"AttachmentWithoutSize", kHead + kTail + R"(,"attachments":[{"filename":"f","mimeType":"m","content":""}]})", "\"size\" is missing"},
    BadCase{"AttachmentSizeText", kHead + kTail + R"(,"attachments":[{"filename":"f","mimeType":"m","size":"3","content":""}]})", "\"size\" must be an integer"},
    BadCase{"AttachmentSizeFraction", kHead + kTail + R"(,"attachments":[{"filename":"f","mimeType":"m","size":1.5,"content":""}]})", "\"size\" must be an integer"},
    BadCase{"AttachmentSizeHuge", kHead + kTail + R"(,"attachments":[{"filename":"f","mimeType":"m","size":18446744073709551615,"content":""}]})", "\"size\" is out of range"},
    BadCase{"AttachmentContentNull", kHead + kTail + R"(,"attachments":[{"filename":"f","mimeType":"m","size":0,"content":null}]})", "\"content\" must be text"},
    BadCase{"DeletedAtNotIso", kHead + kTail + R"(,"deletedAt":"soon"})", "\"deletedAt\""},
    BadCase{"TrashedFromList", kHead + kTail + R"(,"trashedFrom":[]})", "\"trashedFrom\""},
    BadCase{"LocationText", kHead + kTail + R"(,"externalLocation":"Trash"})", "\"externalLocation\" must be an object"},
    BadCase{"LocationWithoutMailbox", kHead + kTail + R"(,"externalLocation":{"uid":1}})", "\"mailbox\" is missing"},
    BadCase{"LocationUidText", kHead + kTail + R"(,"externalLocation":{"mailbox":"T","uid":"1"}})", "\"uid\" must be an integer"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stored values can be private mail content, and error texts tend to travel further than the
// message itself, so they may name the key but not repeat the value.
TEST(MessageJson, ErrorsNeverQuoteTheStoredValues)
{
    try {
        Message::fromJsonText(bytes(R"({"id":"x","from":"a","subject":"s","body":"b","date":"hunter2-secret"})"));
        FAIL();
    } catch (const ModelFormatError& error) {
        EXPECT_EQ(std::string(error.what()).find("hunter2"), std::string::npos);
    }
    try {
        // Here the unquoted word breaks the syntax, so the failure comes from parsing. JSON
        // parsers often quote the token they stopped at, and that text must not reach the error.
        Message::fromJsonText(bytes(R"({"id":"x","from":hunter2})"));
        FAIL();
    } catch (const ModelFormatError& error) {
        EXPECT_EQ(std::string(error.what()).find("hunter2"), std::string::npos);
    }
}

TEST(MessageJson, OrderedJsonObjectsReadLikeText)
{
    Json json = Json::parse(R"({"id":"x","from":"a","to":"b","subject":"s","body":"b","date":"2026-03-05T14:07:09.000Z","attachments":[{"filename":"f","mimeType":"m","size":0,"content":""}]})");
    const Message message = Message::fromJson(json);
    EXPECT_EQ(message.attachments.size(), 1u);
    // Size 0 with empty content is a complete empty attachment and not a stub.
    EXPECT_FALSE(message.attachments.front().isStub());
    // Each fromJson() has to check the kind of value itself, since it can be called without the
    // text reader. The empty object in the second check is of the right kind but lacks the
    // required keys.
    EXPECT_THROW(Message::fromJson(Json("text")), ModelFormatError);
    EXPECT_THROW(Attachment::fromJson(Json::object()), ModelFormatError);
    EXPECT_THROW(ExternalMessageLocation::fromJson(Json::array()), ModelFormatError);
}

TEST(MessageJson, InvalidUtf8InsideRecordsIsReplacedOnWrite)
{
    Json json = Json::object();
    // Put into the object directly, because the text parser would refuse the byte 0xFF as invalid
    // UTF-8.
    json["mailbox"] = std::string("Tr\xff" "sh");
    const ExternalMessageLocation location = ExternalMessageLocation::fromJson(json);
    Message message;
    // Needed for the write below to succeed, as a message with a default date is refused.
    message.date = DateTime::fromMicrosSinceEpoch(0, true);
    message.externalLocation = location;
    const QByteArray text = message.toJsonText();
    // The single bad byte comes back as one U+FFFD, with the letters around it intact.
    EXPECT_EQ(Message::fromJsonText(text).externalLocation->mailbox, QStringLiteral("Tr\uFFFDsh"));
}

// The reader rejects a file whose date it cannot read, so such a message is never written.
TEST(MessageJson, NeverWrittenWithoutAReadableDate)
{
    Message message;
    message.id = QStringLiteral("x");
    // The default date of a new message is not a readable one, so setting the id alone is not
    // enough.
    EXPECT_THROW(message.toJsonText(), ModelFormatError);
    // A moment past the year 9999, which does not fit the four year digits of the ISO form.
    message.date = DateTime::fromMicrosSinceEpoch(400'000'000'000'000'000, true);  // year 12,000 or so
    EXPECT_THROW(message.toJsonText(), ModelFormatError);
    message.date = DateTime::fromMicrosSinceEpoch(0, true);
    // An optional that holds an unreadable date is an error too; it is not treated like an empty
    // one.
    message.deletedAt = DateTime();
    EXPECT_THROW(message.toJsonText(), ModelFormatError);
    message.deletedAt.reset();
    // With deletedAt empty again the message can be written. Full equality holds after reading
    // because the unstored fields still have the defaults the reader fills in.
    EXPECT_EQ(Message::fromJsonText(message.toJsonText()), message);
}

struct StubCase {
    qint64 size;
    const char* content;
    bool stub;
};

// A stub needs both a size above zero and empty content. In the last case "YWJj" decodes to three
// bytes against a stated size of 5 and is still no stub: the two are not compared.
TEST(Attachment, StubIsNonEmptyWithoutContent)
{
    for (const StubCase c : {StubCase{0, "", false}, StubCase{1, "", true}, StubCase{5, "YWJj", false}}) {
        const Attachment attachment{QStringLiteral("f"), QStringLiteral("m"), c.size, QString::fromUtf8(c.content)};
        EXPECT_EQ(attachment.isStub(), c.stub) << c.size << c.content;
    }
}

struct FlagsCase {
    const char* input;
    bool read;
    bool starred;
};

// Each flag falls back on its own: giving starred alone leaves read at true, and giving read alone
// leaves starred at false.
TEST(MessageFlags, DefaultsForMissingOrNullKeys)
{
    for (const FlagsCase c : {FlagsCase{"{}", true, false}, FlagsCase{R"({"read":null,"starred":null})", true, false},
                              FlagsCase{R"({"read":false})", false, false}, FlagsCase{R"({"starred":true})", true, true}}) {
        const MessageFlags flags = MessageFlags::fromJson(Json::parse(c.input));
        EXPECT_EQ(flags.read, c.read) << c.input;
        EXPECT_EQ(flags.starred, c.starred) << c.input;
    }
    EXPECT_EQ((MessageFlags{false, true}).toJson().dump(), R"({"read":false,"starred":true})");
    // The fallback covers missing and null keys. A value of the wrong type is an error, as is
    // anything but an object.
    EXPECT_THROW(MessageFlags::fromJson(Json::parse(R"({"read":"yes"})")), ModelFormatError);
    EXPECT_THROW(MessageFlags::fromJson(Json::parse("true")), ModelFormatError);
}

// Each step starts from the result of an earlier one, so a field lost in a copy shows up in a
// later check.
TEST(Message, CopiesReplaceOnlyWhatIsGiven)
{
    Message message;
    message.id = QStringLiteral("1");
    message.date = DateTime::fromMicrosSinceEpoch(0, true);
    const Message stateful = message.withState(false, true, QStringLiteral("a.ttl"));
    EXPECT_FALSE(stateful.read);
    EXPECT_TRUE(stateful.starred);
    EXPECT_EQ(stateful.sourceFile, QStringLiteral("a.ttl"));

    // Leaving out the third argument keeps the source file and does not clear it.
    const Message keptSource = stateful.withState(true, false);
    EXPECT_EQ(keptSource.sourceFile, QStringLiteral("a.ttl"));
    EXPECT_TRUE(keptSource.read);

    const Message renamed = stateful.withSourceFile(QStringLiteral("b.ttl"));
    EXPECT_EQ(renamed.sourceFile, QStringLiteral("b.ttl"));
    EXPECT_FALSE(renamed.read);
    EXPECT_TRUE(renamed.starred);

    const ExternalMessageLocation location{QStringLiteral("Trash"), 7, 42, std::nullopt};
    // Replaces the id and the location; the starred state and the source file come from the
    // message copied.
    const Message copied = renamed._copy(QStringLiteral("2"), location);
    EXPECT_EQ(copied.id, QStringLiteral("2"));
    EXPECT_EQ(copied.externalLocation, location);
    EXPECT_EQ(copied.sourceFile, QStringLiteral("b.ttl"));
    EXPECT_TRUE(copied.starred);

    const Message unchanged = copied._copy();
    EXPECT_EQ(unchanged, copied);
    // Giving just a new id keeps the location, so a copy made this way still points at the same
    // place on the server.
    EXPECT_EQ(unchanged._copy(QStringLiteral("3")).externalLocation, location);
}

} // namespace
