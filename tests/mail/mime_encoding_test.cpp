// The decoders behind the GMime workarounds, on their own.

#include "mail/mime/encoded_words.h"
#include "mail/mime/lenient_base64.h"

#include <gtest/gtest.h>

#include <string>

using corvane::mime::LenientBase64Decoder;
using corvane::mime::rewriteBase64Words;

namespace {

// Holds one input and the exact text it must decode to, whether passed in one call or fed byte by
// byte.
struct Base64Case {
    std::string encoded;
    std::string decoded;
};

class LenientBase64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(LenientBase64, DecodesWhatMailContains)
{
    const QByteArray input = QByteArray::fromStdString(GetParam().encoded);
    EXPECT_EQ(LenientBase64Decoder::decode(input).toStdString(), GetParam().decoded);

    // Fed one byte at a time, the result is the same.
    LenientBase64Decoder decoder;
    // Output gathers across the calls. A group such as SGVs arrives in four of them, so the
    // decoder has to carry unfinished bits from one to the next.
    QByteArray output;
    for (const char c : input)
        decoder.feed(QByteArrayView(&c, 1), output);
    // Marks the end of input: after an unpadded ending such as bGQ, the bytes alone can't show
    // that no fourth character follows.
    decoder.finish(output);
    EXPECT_EQ(output.toStdString(), GetParam().decoded);
}

// Padding ends a group, not the input, so decoding starts afresh after it. A lone S carries 6
// bits, too few for a byte, and gives nothing.
INSTANTIATE_TEST_SUITE_P(Cases, LenientBase64, ::testing::Values(
    Base64Case{"SGVsbG8gd29ybGQ=", "Hello world"},
    Base64Case{"SGVsbG8=\r\nIHdvcmxk\r\n", "Hello world"},     // padded line by line
    Base64Case{"SGVsbG8=IHdvcmxk", "Hello world"},             // padding mid-line
    Base64Case{"SGk=\r\nSGk=\r\nSGk=", "HiHiHi"},
    Base64Case{"SGVs\r\n bG8g\td29y*bGQ", "Hello world"},       // junk and blanks skipped, no padding
    Base64Case{"SGVsbG8==", "Hello"},
    Base64Case{"S", ""},
    Base64Case{"", ""}));

struct WordCase {
    std::string raw;
    std::optional<std::string> rewritten;
};

class Base64Words : public ::testing::TestWithParam<WordCase> {};

TEST_P(Base64Words, RewrittenAsEqualQWords)
{
    const std::optional<QByteArray> result = rewriteBase64Words(QByteArray::fromStdString(GetParam().raw));
    // Stops the test on a mismatch, so both optionals hold a value when they are dereferenced
    // below.
    ASSERT_EQ(result.has_value(), GetParam().rewritten.has_value());
    if (result)
        EXPECT_EQ(result->toStdString(), *GetParam().rewritten);
}

// Charset, language tag and surrounding text stay as they were; w6Q= becomes the bytes C3 A4,
// written =C3=A4. An empty charset, a missing end or a blank inside the base64 means no rewrite.
INSTANTIATE_TEST_SUITE_P(Cases, Base64Words, ::testing::Values(
    WordCase{"=?UTF-8?B?SGVsbG8=?= =?UTF-8?B?IHdvcmxk?=", "=?UTF-8?Q?Hello?= =?UTF-8?Q?=20world?="},
    WordCase{"Re: =?utf-8*en?b?w6Q=?=!", "Re: =?utf-8*en?Q?=C3=A4?=!"},
    WordCase{"=?UTF-8?Q?already_q?=", std::nullopt},
    WordCase{"=?UTF-8?B?not base64?=", std::nullopt},
    WordCase{"=??B?SGk=?=", std::nullopt},
    WordCase{"=?UTF-8?B?SGk=", std::nullopt},
    WordCase{"plain text", std::nullopt},
    WordCase{"=?=?=?UTF-8?B?SGk=?=", "=?=?=?UTF-8?Q?Hi?="}));

} // namespace
