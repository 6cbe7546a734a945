#include "app/mailview/main_view_model.h"

#include "app/services/ui_prefs.h"
#include "store/mail_store_values.h"

#include "fake_mail_folder_source.h"
#include "model/display.h"
#include "support/async.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::FakeMailFolderSource;
using corvane::test::runTask;

namespace {

Message message(const char* id, const char* from, const char* subject, const DateTime& date, bool read)
{
    Message m;
    m.id = QString::fromUtf8(id);
    m.from = QString::fromUtf8(from);
    m.subject = QString::fromUtf8(subject);
    m.date = date;
    m.read = read;
    return m;
}

} // namespace

TEST(MainScreen, ShowsMessagesNewestFirstWithSenderDateAndUnread)
{
    FakeMailFolderSource source;
    const DateTime now = DateTime::currentLocal();
    const DateTime older = now.addDays(-30);
    source.folders[QStringLiteral("inbox")] = {
        message("a", "\"Doe, Jane\" <jane@example.org>", "Older", older, true),
        message("b", "https://bob.example/bob-builder/profile/card#me", "Newer", now, false),
    };
    MessageListHandles lists;
    MainViewModel model(source, lists, QStringLiteral("https://alice.example/profile/card#me"));
    runTask(model.showFolder(QStringLiteral("inbox")));

    EXPECT_EQ(model.webId(), QStringLiteral("https://alice.example/profile/card#me"));
    EXPECT_EQ(model.selectedFolder(), QStringLiteral("inbox"));
    const auto& rows = model.messages()->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].subject, QStringLiteral("Newer"));
    EXPECT_EQ(rows[0].sender, displayName(QStringLiteral("https://bob.example/bob-builder/profile/card#me")));
    EXPECT_TRUE(rows[0].unread);
    EXPECT_EQ(rows[1].sender, QStringLiteral("Doe, Jane"));
    EXPECT_EQ(rows[1].date, formatMessageDate(older, now));
    EXPECT_FALSE(rows[1].unread);
    // The same values reach QML through the model's roles.
    const QModelIndex first = model.messages()->index(0);
    EXPECT_EQ(first.data(MessageListModel::UnreadRole).toBool(), true);
    EXPECT_EQ(first.data(MessageListModel::SubjectRole).toString(), QStringLiteral("Newer"));
}

TEST(MainScreen, FolderThatCannotBeReadShowsItsErrorAndOthersStillWork)
{
    FakeMailFolderSource source;
    source.failures[QStringLiteral("spam")]
        = QStringLiteral("Access to https://pod.example/corvane/data/spam/ is not allowed");
    source.folders[QStringLiteral("sent")]
        = { message("s", "me@example.org", "Sent one", DateTime::currentLocal(), true) };
    MessageListHandles lists;
    MainViewModel model(source, lists, QStringLiteral("https://alice.example/profile/card#me"));
    runTask(model.showFolder(QStringLiteral("inbox")));

    runTask(model.showFolder(QStringLiteral("spam")));
    EXPECT_EQ(model.folderError(), source.failures.value(QStringLiteral("spam")));
    EXPECT_EQ(model.messages()->count(), 0);
    EXPECT_FALSE(model.loading());

    runTask(model.showFolder(QStringLiteral("sent")));
    EXPECT_TRUE(model.folderError().isEmpty());
    EXPECT_EQ(model.messages()->count(), 1);
    EXPECT_EQ(model.selectedTitle(), QStringLiteral("Sent"));

    runTask(model.showFolder(QStringLiteral("../secrets"))); // not a mail folder: nothing listed
    EXPECT_TRUE(model.selectedFolder().isEmpty());
    EXPECT_EQ(source.listed, (QStringList { "inbox", "spam", "sent" }));
}

// The list follows the selected page and binds itself to that folder's handle only; a
// refresh through the handle reports the folder's error to the caller (the poll), and the
// folder is marked loading only while it lists.
TEST(MainScreen, FollowsTheSelectedPageThroughItsHandle)
{
    FakeMailFolderSource source;
    source.folders[QStringLiteral("sent")] = { message("s", "me@example.org", "Sent one", DateTime::currentLocal(), true) };
    MessageListHandles lists;
    selectedPageId().set(QStringLiteral("inbox"));
    {
        MainViewModel model(source, lists, QString());
        model.start();
        EXPECT_TRUE(lists.handle(QStringLiteral("inbox")).shown());
        runTask(setSelectedPage(QStringLiteral("sent")));
        EXPECT_EQ(model.selectedFolder(), QStringLiteral("sent"));
        EXPECT_FALSE(lists.handle(QStringLiteral("inbox")).shown());
        EXPECT_TRUE(lists.handle(QStringLiteral("sent")).shown());
        EXPECT_EQ(model.messages()->count(), 1);

        source.failures[QStringLiteral("sent")] = QStringLiteral("The Pod did not answer.");
        EXPECT_THROW(runTask(lists.handle(QStringLiteral("sent")).refresh()), std::runtime_error);
        EXPECT_EQ(model.folderError(), QStringLiteral("The Pod did not answer."));
        EXPECT_TRUE(loadingFolders().value().isEmpty());

        runTask(setSelectedPage(QStringLiteral("feedback")));
        EXPECT_FALSE(lists.handle(QStringLiteral("sent")).shown());
    }
    EXPECT_FALSE(lists.handle(QStringLiteral("feedback")).shown());
    runTask(setSelectedPage(QStringLiteral("inbox")));
    EXPECT_FALSE(lists.handle(QStringLiteral("inbox")).shown()) << "a destroyed list leaves no binding";
    EXPECT_EQ(source.listed, (QStringList { "inbox", "sent", "sent" }));
}

// The inbox pulls new mail in before it is listed; a failed pull still lists what the Pod
// holds and is shown once until a pull succeeds again. Other folders pull nothing.
TEST(MainScreen, InboxPullsNewMailFirstAndAFailedPullIsShownOnce)
{
    FakeMailFolderSource source;
    source.folders[QStringLiteral("inbox")] = { message("i", "a@example.org", "Kept", DateTime::currentLocal(), false) };
    MessageListHandles lists;
    SnackBar notices;
    MainViewModel model(source, lists, QString(), &notices);
    source.pullFailure = QStringLiteral("Failed to pull inbound mail: 503 busy");
    runTask(model.showFolder(QStringLiteral("inbox")));
    runTask(model.refresh());
    EXPECT_EQ(model.messages()->count(), 1);
    ASSERT_EQ(notices.openNotices().size(), 1u);
    EXPECT_EQ(notices.openNotices().front().text,
        QStringLiteral("Couldn't fetch new mail for Inbox: Failed to pull inbound mail: 503 busy"));
    EXPECT_EQ(notices.openNotices().front().style, SnackBar::Style::Orange);

    source.pullFailure.reset();
    runTask(model.refresh());
    source.pullFailure = QStringLiteral("Failed to pull inbound mail: 503 busy");
    runTask(model.refresh());
    EXPECT_EQ(notices.count(), 2) << "shown again after a pull succeeded";

    runTask(model.showFolder(QStringLiteral("sent")));
    EXPECT_EQ(source.pulled, (QStringList { "inbox", "inbox", "inbox", "inbox" }));
}
