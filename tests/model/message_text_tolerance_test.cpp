// What the reader of the stored message text accepts and refuses, pinned to the byte: the
// outcome of each input is either the text the record writes back or the exact error. Every
// reader of messages (Pod files, envelopes from strangers) relies on these staying the same.

#include "model/message.h"
#include "model/message_text_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using corvane::Message;
using corvane::ModelFormatError;

namespace {

struct ToleranceCase {
    // Ends up in the test's name, so it must be unique in the table and hold only letters, digits
    // and underscores.
    const char* name;
    // A std::string and not a C string, because TrailingNul carries a NUL byte in its middle that
    // has to reach the reader.
    std::string input;
    std::string outcome;  // the written text, or "error: " and the exact message
};

// Folds both possible results into one string, so that a single comparison covers them. Only
// ModelFormatError becomes text; an exception of another kind leaves the function and fails the
// test.
std::string outcomeOf(const std::string& input)
{
    try {
        return Message::fromJsonText(QByteArray::fromStdString(input)).toJsonText().toStdString();
    } catch (const ModelFormatError& error) {
        return std::string("error: ") + error.what();
    }
}

class MessageTextTolerance : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(MessageTextTolerance, SameOutcome)
{
    EXPECT_EQ(outcomeOf(GetParam().input), GetParam().outcome);
}

// Leaves out to, cc, contentType and attachments; kPlain shows what is written for them. Must stay
// above kHead, which is built from it during static initialization.
const std::string kFields = R"("from":"a","subject":"s","body":"b","date":"2026-03-05T14:07:09.000Z")";
// Left without its closing brace so that a case can append members or broken text. It is 79 bytes
// long: in TrailingObject the closing brace is byte 80 and the stray one after it byte 81, the
// position in the error.
const std::string kHead = R"({"id":"x",)" + kFields;
std::string written(const std::string& body, const std::string& tail = {})
{
    // The body is pasted in as raw JSON, quotes included. The tail brings its own leading comma,
    // since it lands between the attachments and the closing brace.
    return R"({"id":"x","from":"a","to":[],"cc":[],"subject":"s","body":)" + body
        + R"(,"date":"2026-03-05T14:07:09.000Z","contentType":"text/plain","attachments":[])" + tail + "}";
}
// Ends in the three bytes "[]}". The attachment cases cut them off with size() - 3 and add a
// filled array and a new brace, so attachments must stay the last member.
const std::string kPlain = written("\"b\"");
std::string withBody(const std::string& body)
{
    // The body comes last so that a case can run on past its value with a second body key. 76
    // bytes precede the value, so its opening quote is byte 77 and the first byte inside is 78,
    // where InvalidUtf8 expects its error.
    return R"({"id":"x","from":"a","subject":"s","date":"2026-03-05T14:07:09.000Z","body":)" + body + "}";
}
std::string deep(int levels)
{
    // deep(2) gives the unknown key the value [[]]. The two counts must match, or the text would
    // be refused for its syntax.
    return kHead + R"(,"zzz":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

// Positions count bytes from 1 and name the byte where the text stops being valid, not where the
// token began: in TruncatedUtf8 the sequence starts at byte 78, but the error is at 80, the quote
// found where a third byte was due. The size limits fail differently: one above the largest 64-bit
// integer is "out of range", one below the smallest is "must be an integer".
INSTANTIATE_TEST_SUITE_P(Cases, MessageTextTolerance, ::testing::Values(
    // Duplicate keys: the last one counts, whatever the earlier ones held.
    ToleranceCase{"DuplicateTextLastWins", withBody(R"("one","body":"two")"), written("\"two\"")},
    ToleranceCase{"DuplicateWrongTypeFirst", withBody(R"(5,"body":"b")"), kPlain},
    ToleranceCase{"DuplicateWrongTypeLast", withBody(R"("b","body":5)"), "error: Message: \"body\" must be text"},
    ToleranceCase{"DuplicateAttachmentsLastWins",
                  kHead + R"(,"attachments":[1],"attachments":[{"filename":"f","mimeType":"m","size":1,"content":"x","size":2}]})",
                  written("\"b\"").substr(0, kPlain.size() - 3) + R"([{"filename":"f","mimeType":"m","size":2,"content":"x"}]})"},
    ToleranceCase{"DuplicateLocationLastWins", kHead + R"(,"externalLocation":{"uid":1},"externalLocation":{"mailbox":"T","mailbox":"U"}})",
                  written("\"b\"", R"(,"externalLocation":{"mailbox":"U"})")},
    // Numbers: integers within 64 bits only; anything else in a size is refused, elsewhere ignored.
    ToleranceCase{"NegativeZeroSize", kHead + R"(,"attachments":[{"filename":"f","mimeType":"m","size":-0,"content":""}]})",
                  kPlain.substr(0, kPlain.size() - 3) + R"([{"filename":"f","mimeType":"m","size":0,"content":""}]})"},
    ToleranceCase{"NegativeSize", kHead + R"(,"attachments":[{"filename":"f","mimeType":"m","size":-3,"content":""}]})",
                  kPlain.substr(0, kPlain.size() - 3) + R"([{"filename":"f","mimeType":"m","size":-3,"content":""}]})"},
    ToleranceCase{"LargestSize", kHead + R"(,"attachments":[{"filename":"f","mimeType":"m","size":9223372036854775807,"content":""}]})",
                  kPlain.substr(0, kPlain.size() - 3) + R"([{"filename":"f","mimeType":"m","size":9223372036854775807,"content":""}]})"},
    ToleranceCase{"SizeJustTooLarge", kHead + R"(,"attachments":[{"filename":"f","mimeType":"m","size":9223372036854775808,"content":""}]})",
                  "error: Attachment: \"size\" is out of range"},
    ToleranceCase{"SizeBelowInt64", kHead + R"(,"attachments":[{"filename":"f","mimeType":"m","size":-9223372036854775809,"content":""}]})",
                  "error: Attachment: \"size\" must be an integer"},
    ToleranceCase{"SizeWithExponent", kHead + R"(,"attachments":[{"filename":"f","mimeType":"m","size":1e2,"content":""}]})",
                  "error: Attachment: \"size\" must be an integer"},
    ToleranceCase{"SizeLeadingZero", kHead + R"(,"attachments":[{"filename":"f","mimeType":"m","size":01,"content":""}]})",
                  "error: Message: invalid JSON text at byte 135"},
    ToleranceCase{"HugeIntegerIgnored", kHead + R"(,"zzz":123456789012345678901234567890})", kPlain},
    ToleranceCase{"OverflowingFloat", kHead + R"(,"zzz":-1e400})", "error: Message: invalid JSON text"},
    // Text: UTF-8 only, escapes decoded, control characters escaped.
    ToleranceCase{"InvalidUtf8", withBody("\"\xff\""), "error: Message: invalid JSON text at byte 78"},
    ToleranceCase{"OverlongUtf8", withBody("\"\xc0\xaf\""), "error: Message: invalid JSON text at byte 78"},
    ToleranceCase{"EncodedSurrogate", withBody("\"\xed\xa0\x80\""), "error: Message: invalid JSON text at byte 79"},
    ToleranceCase{"BeyondUnicode", withBody("\"\xf4\x90\x80\x80\""), "error: Message: invalid JSON text at byte 79"},
    ToleranceCase{"TruncatedUtf8", withBody("\"\xe2\x82\""), "error: Message: invalid JSON text at byte 80"},
    ToleranceCase{"InvalidUtf8InUnknownKey", kHead + ",\"z\xff\":1}", "error: Message: invalid JSON text at byte 83"},
    ToleranceCase{"FourByteUtf8", withBody("\"\xf0\x9f\x90\xa6\""), written("\"\xf0\x9f\x90\xa6\"")},
    ToleranceCase{"EscapedPair", withBody(R"("\ud83d\udc26")"), written("\"\xf0\x9f\x90\xa6\"")},
    ToleranceCase{"LoneHighSurrogate", withBody(R"("\ud83dx")"), "error: Message: invalid JSON text at byte 84"},
    ToleranceCase{"LoneLowSurrogate", withBody(R"("\udc26")"), "error: Message: invalid JSON text at byte 83"},
    ToleranceCase{"EscapedKey", R"({"\u0069d":"x",)" + kFields + "}", kPlain},
    ToleranceCase{"EscapesDecoded", withBody(R"("\u00e9\/\u0000\u001F")"), written("\"\xc3\xa9/\\u0000\\u001f\"")},
    ToleranceCase{"BadEscape", withBody(R"("\x")"), "error: Message: invalid JSON text at byte 79"},
    ToleranceCase{"RawControlCharacter", withBody("\"a\tb\""), "error: Message: invalid JSON text at byte 79"},
    ToleranceCase{"RawDelete", withBody("\"a\x7f\""), written("\"a\x7f\"")},
    // Depth: nesting is not limited.
    ToleranceCase{"DeepUnknownValue", deep(5000), kPlain},
    // Around the object.
    ToleranceCase{"ByteOrderMark", "\xef\xbb\xbf" + kHead + "}", kPlain},
    ToleranceCase{"SurroundingWhiteSpace", " \t\r\n" + kHead + "}\n\r\t ", kPlain},
    ToleranceCase{"TrailingObject", kHead + "}{}", "error: Message: invalid JSON text at byte 81"},
    // A NUL byte ends the text, whatever follows it.
    ToleranceCase{"TrailingNul", kHead + std::string("}\0{x", 4), kPlain},
    ToleranceCase{"Comment", "/**/" + kHead + "}", "error: Message: invalid JSON text at byte 1"},
    ToleranceCase{"TrailingComma", kHead + ",}", "error: Message: invalid JSON text at byte 81"},
    ToleranceCase{"SingleQuotes", "{'id':'x'}", "error: Message: invalid JSON text at byte 2"},
    ToleranceCase{"NotAnObject", R"("text")", "error: Message: not a JSON object"}),
    [](const auto& info) { return std::string(info.param.name); });

// The quick reader of the common form must give exactly what the general reader gives, or
// nothing. Every stored text below, each of its beginnings and each text with one byte replaced
// are read both ways.

std::optional<Message> generalReading(const std::string& text)
{
    try {
        return Message::fromJson(corvane::Json::parse(text));
    } catch (const std::exception&) {
        // Syntax errors from parse and refusals from fromJson count alike: the text was not
        // accepted.
        return std::nullopt;
    }
}

// Checks one direction only: what the quick reader accepts, the general one must accept with an
// equal result. A text the quick reader declines passes, even if the general reader would take it.
void expectSameAsGeneralReader(const std::string& text)
{
    const auto quick = corvane::message_text::readCommonForm(QByteArray::fromStdString(text));
    if (!quick)
        return;
    const auto general = generalReading(text);
    // Leaves only this function on failure, so the caller's loops go on, and an empty result is
    // not dereferenced below.
    ASSERT_TRUE(general.has_value()) << "accepted only by the quick reader: " << text;
    EXPECT_EQ(*quick, *general) << text;
}

TEST(MessageTextQuickReader, SameAsTheGeneralReaderOrNothing)
{
    // The first text is compact; the second has a single string in "to", filled attachments and
    // the optional members; the third has white space, another key order and members left out. The
    // second consists of two adjacent literals, so no comma may stand between them.
    const std::vector<std::string> texts = {
        R"({"id":"1772719629123456","from":"Ann <ann@example.org>","to":["bob@example.org","https://bob.example/profile/card#me"],"cc":[],"subject":"Hi \u00e9","body":"Hello\nthere\t\"x\"\\","date":"2026-03-05T14:07:09.123Z","contentType":"text/plain","attachments":[]})",
        "{\"id\":\"ext-a1-7-42\",\"from\":\"J\xc3\xb6rg \xf0\x9f\x90\xa6\",\"to\":\"b\",\"cc\":[\"c@example.org\"],\"subject\":\"\",\"body\":\"<p>\xe2\x82\xac</p>\",\"date\":\"2026-03-05T14:07:09.123456\",\"contentType\":\"text/html\","
        R"("attachments":[{"filename":"a.pdf","mimeType":"application/pdf","size":3,"content":"YWJj"},{"filename":"s","mimeType":"m","size":-10,"content":""}],"deletedAt":"2026-03-06T08:00:00.000Z","trashedFrom":"account-a1","externalLocation":{"mailbox":"Trash","uidValidity":7,"uid":42,"messageIdHeader":"<m1@example.org>"}})",
        " { \"date\" : \"2026-03-05T16:07:09+02:00\" , \"body\" : \"\\u0000\\u001f\\u00E9\\u20ac\" ,\"subject\":\"s\",\"from\":\"\",\"id\":\"x\",\"externalLocation\":{\"mailbox\":\"\"}}\r\n",
    };
    // NUL is appended by itself because a string built from a literal ends at the first NUL. That
    // makes 24 bytes to try.
    const std::string replacements = std::string("\"\\,:}]{[0 9-.eEu\x7f\x80\xbf\xc3\xed\xf4\xff") + std::string(1, '\0');
    for (const std::string& text : texts) {
        // Without this, a quick reader that declined everything would pass, since a refusal counts
        // as agreement below.
        ASSERT_TRUE(corvane::message_text::readCommonForm(QByteArray::fromStdString(text)).has_value()) << text;
        expectSameAsGeneralReader(text);
        // Each position gives one beginning, from the empty text on, and 24 replacements, so a
        // text of 300 bytes leads to 7500 quick readings.
        for (std::size_t at = 0; at < text.size(); ++at) {
            expectSameAsGeneralReader(text.substr(0, at));
            for (const char replacement : replacements) {
                std::string changed = text;
                changed[at] = replacement;
                expectSameAsGeneralReader(changed);
            }
        }
    }
}

} // namespace
