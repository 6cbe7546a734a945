/*
 * Checks how the ids of messages from external accounts are put together and taken apart, and how
 * the keys inside them are made. Such an id is "ext-", the account id, a role word for sent or
 * drafts, and the key, joined by hyphens; the inbox has no role word. A composed message gets its
 * time in microseconds as its id instead, which the parser must not take for an external one.
 */
#include "model/date_time.h"
#include "model/message_id.h"

#include <gtest/gtest.h>

using corvane::ExternalMessageIdParts;

namespace {

struct BuildCase {
    const char* role;
    const char* id;
};

TEST(ExternalMessageId, BuildsAndParsesBack)
{
    for (const BuildCase c : {BuildCase{"inbox", "ext-a1b2c3-7-42"}, BuildCase{"sent", "ext-a1b2c3-sent-7-42"},
                              BuildCase{"drafts", "ext-a1b2c3-drafts-7-42"}}) {
        const QString id = corvane::externalMessageId(QStringLiteral("a1b2c3"), QString::fromLatin1(c.role), QStringLiteral("7-42"));
        EXPECT_EQ(id, QString::fromLatin1(c.id));
        const auto parts = corvane::parseExternalMessageId(id);
        // Stops here on failure, because the next check dereferences the optional.
        ASSERT_TRUE(parts.has_value()) << c.id;
        EXPECT_EQ(*parts, (ExternalMessageIdParts{QStringLiteral("a1b2c3"), QStringLiteral("7-42"), QString::fromLatin1(c.role)}));
    }
}

struct ParseCase {
    const char* id;
    const char* accountId;  // nullptr: not an external id
    const char* key;
    const char* role;
};

class ParseExternalMessageId : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseExternalMessageId, Parts)
{
    const ParseCase c = GetParam();
    const auto parts = corvane::parseExternalMessageId(QString::fromUtf8(c.id));
    // A null accountId marks text the parser must refuse; key and role are null as well then, so
    // the return skips their comparison.
    if (!c.accountId) {
        EXPECT_FALSE(parts.has_value()) << c.id;
        return;
    }
    ASSERT_TRUE(parts.has_value()) << c.id;
    EXPECT_EQ(parts->accountId, QString::fromUtf8(c.accountId));
    EXPECT_EQ(parts->key, QString::fromUtf8(c.key));
    EXPECT_EQ(parts->role, QString::fromUtf8(c.role));
}

// A word that is no known role stays in the key: "trash-42" is an inbox key. One role word is
// taken off at most, so "drafts-sent-1" gives role drafts and key "sent-1". A role word with
// nothing after it is refused, and so are an empty account id, one with capitals or an underscore,
// and a prefix in capitals.
INSTANTIATE_TEST_SUITE_P(Cases, ParseExternalMessageId, ::testing::Values(
    ParseCase{"ext-a1b2c3-trash-42", "a1b2c3", "trash-42", "inbox"},
    ParseCase{"ext-a1b2c3-0123456789abcdef0123456789abcdef", "a1b2c3", "0123456789abcdef0123456789abcdef", "inbox"},
    ParseCase{"ext-a1b2c3-sent-x", "a1b2c3", "x", "sent"},
    ParseCase{"ext-a1b2c3-drafts-sent-1", "a1b2c3", "sent-1", "drafts"},
    ParseCase{"ext-a1-sent", nullptr, nullptr, nullptr},
    ParseCase{"ext-a1b2c3", nullptr, nullptr, nullptr},
    ParseCase{"ext-a1b2c3-", nullptr, nullptr, nullptr},
    ParseCase{"ext--42", nullptr, nullptr, nullptr},
    ParseCase{"ext-A1B2-42", nullptr, nullptr, nullptr},
    ParseCase{"ext-a_1-42", nullptr, nullptr, nullptr},
    ParseCase{"ext-a1b2c3-drafts-", nullptr, nullptr, nullptr},
    ParseCase{"EXT-a1b2c3-42", nullptr, nullptr, nullptr},
    ParseCase{"1772719629123456", nullptr, nullptr, nullptr},
    ParseCase{"", nullptr, nullptr, nullptr}));

struct Pop3Case {
    const char* uidl;
    const char* key;
};

// The key is the first 32 hex digits, or 16 bytes, of the hash. The accented letter in the second
// case counts as its two UTF-8 bytes, and an empty UIDL still yields a key.
TEST(MessageKeys, Pop3KeyIsTheStartOfTheSha256OfTheUtf8Uidl)
{
    for (const Pop3Case c : {Pop3Case{"abc", "ba7816bf8f01cfea414140de5dae2223"},
                             Pop3Case{"UIDL-\xc3\xa9 17", "a725560005a477e4e75a2ba230dc7b84"},
                             Pop3Case{"", "e3b0c44298fc1c149afbf4c8996fb924"}})
        EXPECT_EQ(corvane::pop3MessageKey(QString::fromUtf8(c.uidl)), QString::fromLatin1(c.key)) << c.uidl;
}

TEST(MessageKeys, ImapKeyAndComposedId)
{
    EXPECT_EQ(corvane::imapMessageKey(7, 42), QStringLiteral("7-42"));
    EXPECT_EQ(corvane::composedMessageId(corvane::DateTime::fromMicrosSinceEpoch(1772719629123456, true)),
              QStringLiteral("1772719629123456"));
    const QString now = corvane::composedMessageId();
    // Microseconds since 1970 have 16 digits from 2001 until the year 2286.
    EXPECT_EQ(now.size(), 16);
    EXPECT_FALSE(corvane::parseExternalMessageId(now).has_value());
}

} // namespace
