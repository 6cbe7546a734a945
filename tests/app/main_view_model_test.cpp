#include "app/mailview/main_view_model.h"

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

TEST(MainScreen, ListsTheFiveMailFoldersInOrder)
{
    FakeMailFolderSource source;
    MainViewModel model(source);
    QStringList ids;
    for (const QVariant& folder : model.folders())
        ids << folder.toMap().value(QStringLiteral("id")).toString();
    EXPECT_EQ(ids, (QStringList { "inbox", "sent", "drafts", "trash", "spam" }));
}

TEST(MainScreen, ShowsMessagesNewestFirstWithSenderDateAndUnread)
{
    FakeMailFolderSource source;
    const DateTime now = DateTime::currentLocal();
    const DateTime older = now.addDays(-30);
    source.folders[QStringLiteral("inbox")] = {
        message("a", "\"Doe, Jane\" <jane@example.org>", "Older", older, true),
        message("b", "https://bob.example/bob-builder/profile/card#me", "Newer", now, false),
    };
    MainViewModel model(source);
    runTask(model.start(QStringLiteral("https://alice.example/profile/card#me")));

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
    MainViewModel model(source);
    runTask(model.start(QStringLiteral("https://alice.example/profile/card#me")));

    runTask(model.showFolder(QStringLiteral("spam")));
    EXPECT_EQ(model.folderError(), source.failures.value(QStringLiteral("spam")));
    EXPECT_EQ(model.messages()->count(), 0);
    EXPECT_FALSE(model.loading());

    runTask(model.showFolder(QStringLiteral("sent")));
    EXPECT_TRUE(model.folderError().isEmpty());
    EXPECT_EQ(model.messages()->count(), 1);
    EXPECT_EQ(model.selectedTitle(), QStringLiteral("Sent"));

    runTask(model.showFolder(QStringLiteral("../secrets"))); // not a mail folder: ignored
    EXPECT_EQ(model.selectedFolder(), QStringLiteral("sent"));
    EXPECT_EQ(source.listed, (QStringList { "inbox", "spam", "sent" }));
}
