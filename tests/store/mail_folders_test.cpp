// Folder predicates and message file names.
#include "store/mail_folders.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Pins down in tables how folder ids are read and how message files are named. An account folder
// id is "account-", the account id and, for roles other than inbox, a hyphen and the role; the
// tests take such ids apart and build them again. File names depend on the folder as well as the
// message id. A missing value is compared as "(none)", which keeps it apart from the empty account
// id that "account-" yields.
QString orNone(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("(none)");
}

} // namespace

TEST(MailFolders, Predicates)
{
    // The account id ends at the next hyphen and the rest is the role, hyphens included:
    // "account-a1-odd-role" gives a1 and odd-role. Without a rest the role is inbox.
    const struct {
        const char* folder;
        bool account;
        const char* accountId;
        const char* role;
        bool inbox;
        bool receiving;
    } cases[] = {
        {"inbox", false, "(none)", "(none)", true, true},
        {"sent", false, "(none)", "(none)", false, false},
        {"trash", false, "(none)", "(none)", false, false},
        {"account-abc", true, "abc", "inbox", true, true},
        {"account-abc-sent", true, "abc", "sent", false, true},
        {"account-abc-drafts", true, "abc", "drafts", false, true},
        {"account-a1-odd-role", true, "a1", "odd-role", false, true},
        {"account-", true, "", "inbox", true, true},
        {"accounts", false, "(none)", "(none)", false, false},
    };
    for (const auto& c : cases) {
        const QString folder = QString::fromUtf8(c.folder);
        EXPECT_EQ(isAccountFolder(folder), c.account) << c.folder;
        EXPECT_EQ(orNone(accountIdForFolder(folder)), QString::fromUtf8(c.accountId)) << c.folder;
        EXPECT_EQ(orNone(accountRoleForFolder(folder)), QString::fromUtf8(c.role)) << c.folder;
        EXPECT_EQ(isInboxFolder(folder), c.inbox) << c.folder;
        EXPECT_EQ(isReceivingFolder(folder), c.receiving) << c.folder;
    }
}

TEST(MailFolders, AccountFolderIdsRoundTrip)
{
    EXPECT_EQ(accountFolder(QStringLiteral("abc")), QStringLiteral("account-abc"));
    EXPECT_EQ(accountFolder(QStringLiteral("abc"), QStringLiteral("inbox")), QStringLiteral("account-abc"));
    EXPECT_EQ(accountFolder(QStringLiteral("abc"), QStringLiteral("sent")), QStringLiteral("account-abc-sent"));
    for (const char* role : {"inbox", "sent", "drafts"}) {
        const QString folder = accountFolder(QStringLiteral("x9"), QString::fromUtf8(role));
        EXPECT_EQ(accountIdForFolder(folder), QStringLiteral("x9"));
        EXPECT_EQ(accountRoleForFolder(folder), QString::fromUtf8(role));
    }
}

TEST(MailFolders, MessageFileNames)
{
    // In an account's own folder the account part is cut from an external id, since the folder
    // already tells it: in "account-abc-sent", ext-abc-sent-7-42 becomes ext-7-42.ttl. In trash it
    // stays, so ids from two accounts do not meet in one name.
    const struct {
        const char* folder;
        const char* id;
        const char* file;
    } cases[] = {
        {"account-abc", "ext-abc-7-42", "ext-7-42.ttl"},
        {"trash", "ext-abc-7-42", "ext-abc-7-42.ttl"},
        {"account-abc", "1712345678901234", "1712345678901234.ttl"},
        {"account-abc-sent", "ext-abc-sent-7-42", "ext-7-42.ttl"},
        {"inbox", "ext-abc-7-42", "ext-abc-7-42.ttl"},
        {"account-abc", "ext-A1-42", "ext-A1-42.ttl"},  // not an external id: capitals
        {"sent", "pulled-3", "pulled-3.ttl"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mailFileNameFor(QString::fromUtf8(c.folder), QString::fromUtf8(c.id)), QString::fromUtf8(c.file))
            << c.folder << " " << c.id;
    }
    Message message;
    message.id = QStringLiteral("ext-abc-7-42");
    EXPECT_EQ(mailFileName(QStringLiteral("account-abc"), message), QStringLiteral("ext-7-42.ttl"));
}
