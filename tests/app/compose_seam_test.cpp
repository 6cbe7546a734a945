/*
 * Checks the rules around composing and saving: which addresses count as the user's own, which
 * account sends a reply, how attachment names are cleaned and where their bytes go, and how
 * compose windows share the screen. Most of it is table-driven, with each row giving an input and
 * the exact result expected, and look-alike addresses or hostile names placed beside ordinary
 * ones. The save test puts a scripted picker in place of the file dialog and writes into a
 * temporary folder, while the overlay test follows one controller through opening, maximising and
 * closing.
 */
#include "app/compose/compose_overlay_controller.h"
#include "app/compose/own_addresses.h"
#include "app/reading/attachment_saver.h"

#include "support/async.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::runTask;

namespace {

MailAccount account(const char* id, const char* address)
{
    MailAccount a;
    a.id = QString::fromLatin1(id);
    a.label = a.id;
    a.emailAddress = QString::fromLatin1(address);
    return a;
}

struct FakePicker final : SaveFilePicker {
    // Empty stands for a cancelled dialog, which is how the picker starts out.
    std::optional<QString> answer;
    QStringList suggested;
    QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName) override
    {
        suggested << suggestedName;
        co_return std::optional<QString>(answer);  // a copy: the next call asks again
    }
};

} // namespace

TEST(OwnAddresses, AreComparedWholeNeverAsSubstrings)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Display names and letter case do not matter, but the address itself has to match whole. In
    // the row with "mallory" the part in angle brackets decides, so an own address used as the
    // display name does not match. Equal texts that are no e-mail address, such as "bob", do not
    // match either.
    const Case cases[] = {
        { "bob@x.org", "bob@x.org", true },
        { "Bob <bob@X.ORG>", "bob@x.org", true },
        { "\"Lee, Bob\" <Bob@x.org>", "BOB@x.org", true },
        { "bob@x.org.evil", "bob@x.org", false },
        { "rebob@x.org", "bob@x.org", false },
        { "bob@x.org <mallory@evil.example>", "bob@x.org", false },
        { "https://bob.example/profile/card#me", "bob@x.org", false },
        { "bob", "bob", false },  // not an e-mail address
    };
    for (const Case& c : cases)
        EXPECT_EQ(sameMailAddress(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same) << c.a << " / " << c.b;
}

TEST(OwnAddresses, ReplyAllLeavesOutOnlyTheUsersOwnAddresses)
{
    Message m;
    m.from = QStringLiteral("Ann <ann@example.org>");
    m.to = { "Me <me@corvane.example>", "https://me.pod.example/profile/card#me", "bob@x.org.evil", "Dan <dan@example.org>" };
    m.cc = { "ME@Work.example", "dan@example.org", "Dan <dan@example.org>", "noreply-me@corvane.example" };
    const QStringList cc = replyAllCc(m, QStringLiteral("https://me.pod.example/profile/card#me"),
        QStringLiteral("me@corvane.example"), { "me@work.example", "bob@x.org" });
    EXPECT_EQ(cc, (QStringList { "bob@x.org.evil", "Dan <dan@example.org>", "dan@example.org", "noreply-me@corvane.example" }));
    // Without the look-ups only the accounts are left out.
    EXPECT_EQ(replyAllCc(m, std::nullopt, std::nullopt, {}).size(), 7);
}

TEST(OwnAddresses, SenderAccountOfAReply)
{
    const std::vector<MailAccount> accounts { account("work", "me@work.example"), account("home", "me@home.example") };
    struct Case {
        const char* id;
        QStringList to;
        std::optional<QString> preselected;
        std::optional<QString> expected;
    };
    // The rows run in order of precedence. An account named in the message id wins over both the
    // recipient and the preselection; next comes a recipient that is an account's address; then
    // the preselected account. A preselection such as "gone" that matches no account gives none.
    const Case cases[] = {
        { "ext-home-inbox-42", { "me@work.example" }, QStringLiteral("work"), QStringLiteral("home") },
        { "1700000000", { "Me <ME@Home.example>" }, QStringLiteral("work"), QStringLiteral("home") },
        { "1700000000", { "me@home.example.evil", "ame@work.example" }, std::nullopt, std::nullopt },
        { "1700000000", { "ann@example.org" }, QStringLiteral("work"), QStringLiteral("work") },
        { "1700000000", { "ann@example.org" }, QStringLiteral("gone"), std::nullopt },
    };
    for (const Case& c : cases) {
        Message m;
        m.id = QString::fromLatin1(c.id);
        m.to = c.to;
        const auto chosen = senderAccountFor(m, accounts, c.preselected);
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, c.expected) << c.id << " " << c.to.join(' ').toStdString();
    }
}

TEST(AttachmentNames, SuggestedNamesAreCleanBaseNames)
{
    struct Case {
        QString name;
        QString clean;
    };
    // Names are cut to 120 characters with the extension kept: 300 letters plus ".pdf" become 116
    // letters plus the 4 of ".pdf". Without an extension all 120 are letters.
    const QString longStem(300, QLatin1Char('a'));
    const Case cases[] = {
        { "report.pdf", "report.pdf" },
        { "../../.ssh/authorized_keys", "authorized_keys" },
        { "C:\\Windows\\system32\\evil.dll", "evil.dll" },
        { ".bashrc", "bashrc" },
        { " ..  .hidden.txt", "hidden.txt" },
        { "..", "attachment" },
        { "", "attachment" },
        { QString::fromUtf8("invoice\u202Efdp.exe"), "invoicefdp.exe" },
        { QString::fromUtf8("a\u2066b\u2069\u200Fc.txt"), "abc.txt" },
        { "line\r\nbreak\t\x01.txt", "linebreak.txt" },
        { "what?: a <b> \"c\" | d*.txt", "what__ a _b_ _c_ _ d_.txt" },
        { QString::fromUtf8("Zoë’s 写真.jpg"), QString::fromUtf8("Zoë’s 写真.jpg") },
        { longStem + ".pdf", QString(116, QLatin1Char('a')) + ".pdf" },
        { longStem, QString(120, QLatin1Char('a')) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanAttachmentFileName(c.name), c.clean) << c.name.toStdString();
    // A long name of emoji is cut between whole characters.
    QString emoji;
    // Each emoji takes two UTF-16 units, so the text is 200 units long and has to be cut. A cut
    // ending on a high surrogate would leave half a character.
    for (int i = 0; i < 100; ++i)
        emoji += QString::fromUtf8("😀");
    const QString cut = cleanAttachmentFileName(emoji);
    EXPECT_LE(cut.size(), 120);
    EXPECT_FALSE(cut.back().isHighSurrogate());
}

TEST(AttachmentNames, SavingWritesTheDecodedBytesWhereTheUserChose)
{
    QTemporaryDir dir;
    FakePicker picker;
    // The name carries a path on purpose: the picker must be offered "notes.txt" only.
    const Attachment attachment { "../notes.txt", "text/plain", 5, "aGVsbG8=" };
    EXPECT_EQ(runTask(saveAttachment(picker, attachment)), std::nullopt);  // cancelled
    picker.answer = dir.filePath("chosen.txt");
    EXPECT_EQ(runTask(saveAttachment(picker, attachment)), picker.answer);
    // Two entries, because the cancelled attempt asked the picker as well.
    EXPECT_EQ(picker.suggested, (QStringList { "notes.txt", "notes.txt" }));
    QFile saved(*picker.answer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "hello");
    // Content that does not decode, and empty content for an attachment with a stated size of 3,
    // both raise an error instead of writing a file.
    EXPECT_THROW(runTask(saveAttachment(picker, Attachment { "a.bin", "x/y", 3, "%%%" })), std::runtime_error);
    EXPECT_THROW(runTask(saveAttachment(picker, Attachment { "a.bin", "x/y", 3, "" })), std::runtime_error);
    // The folder is never created, so the file cannot be opened for writing and the save has to
    // report that.
    picker.answer = dir.filePath("missing-folder/x.txt");
    EXPECT_THROW(runTask(saveAttachment(picker, attachment)), std::runtime_error);
}

TEST(ComposeOverlay, OpeningMinimisesTheOthersAndTitlesFollowTheIntent)
{
    ComposeOverlayController overlay;
    Message m;
    m.subject = QStringLiteral("Lunch");
    overlay.openReply(m, QStringLiteral("work"));
    overlay.openReplyAll(m, { "dan@example.org" }, std::nullopt, { "ann@example.org" });
    // A message without a subject gives the bare title "Fwd:", with no trailing space.
    overlay.openForward(Message {}, std::nullopt);
    overlay.openNew(std::nullopt);
    const auto sessions = overlay.sessions();
    ASSERT_EQ(sessions.size(), 4u);
    QStringList titles;
    for (const ComposeSession& s : sessions)
        titles << s.title();
    EXPECT_EQ(titles, (QStringList { "Re: Lunch", "Re: Lunch", "Fwd:", "New message" }));
    EXPECT_EQ(sessions[0].accountId, QStringLiteral("work"));
    EXPECT_EQ(sessions[1].replyAllCc, QStringList { "dan@example.org" });
    EXPECT_EQ(sessions[1].replyAllTo, QStringList { "ann@example.org" });
    EXPECT_LT(sessions[2].id, sessions[3].id);
    // Each opening minimises the windows before it, so only the last of the four is still normal.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(sessions[i].windowState, ComposeWindowState::minimized);
    EXPECT_EQ(sessions[3].windowState, ComposeWindowState::normal);

    // Maximising an older window minimises the one that was in front. The controller is asked for
    // its sessions again because the local list was taken before this change.
    overlay.maximize(sessions[0].id);
    EXPECT_EQ(overlay.sessions()[0].windowState, ComposeWindowState::maximized);
    EXPECT_EQ(overlay.sessions()[3].windowState, ComposeWindowState::minimized);
    overlay.close(sessions[0].id);
    EXPECT_EQ(overlay.sessions().size(), 3u);
}
