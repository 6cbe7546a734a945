// The mailbox host: one list per folder, built when its page first becomes current and
// kept (with its handle bound) while the user stays in that mailbox; another mailbox
// releases them; pages that are not message lists show none.
#include "app/mailview/main_view_model.h"

#include "app/services/ui_prefs.h"
#include "store/mail_store_values.h"

#include "fake_mail_folder_source.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::FakeMailFolderSource;
using corvane::test::runTask;

namespace {

std::optional<MailPage> pageOf(const QString& folder)
{
    if (folder == u"inbox" || folder == u"sent")
        return MailPage { QStringLiteral("corvane"), folder == u"inbox" ? QStringLiteral("Inbox") : QStringLiteral("Sent") };
    if (folder.startsWith(u"account-w1"))
        return MailPage { QStringLiteral("account:w1"), QStringLiteral("Work") };
    return std::nullopt;
}

} // namespace

TEST(Mailbox, PagesAreBuiltOnceAndKeptWithinTheirMailbox)
{
    resetMailStoreValues();
    FakeMailFolderSource source;
    SnackBar notices;
    Observable<bool> offline { false };
    Observable<QList<MailAccount>> accounts;
    Observable<QMap<QString, int>> progress;
    MessageListHandles handles;
    MainViewModel mailbox(MessageListViewModel::Services { source, notices, offline, accounts, progress, {}, {}, {}, {}, {}, {}, {} },
        handles, QStringLiteral("https://me.example/profile/card#me"), pageOf);
    selectedPageId().set(QStringLiteral("inbox"));
    mailbox.start();
    runTask(mailbox.showFolder(QStringLiteral("inbox")));
    ASSERT_NE(mailbox.current(), nullptr);
    EXPECT_EQ(mailbox.current()->title(), QStringLiteral("Inbox"));
    runTask(setSelectedPage(QStringLiteral("sent")));
    runTask(mailbox.showFolder(QStringLiteral("sent")));
    MessageListViewModel* inbox = qobject_cast<MessageListViewModel*>(mailbox.pages().value(0));
    ASSERT_NE(inbox, nullptr);
    inbox->setSearchText(QStringLiteral("kept"));
    runTask(mailbox.showFolder(QStringLiteral("inbox")));
    EXPECT_EQ(mailbox.current(), inbox) << "the same page, not a new one";
    EXPECT_EQ(mailbox.current()->searchText(), QStringLiteral("kept"));
    EXPECT_EQ(mailbox.pages().size(), 2);
    EXPECT_TRUE(handles.handle(QStringLiteral("sent")).shown());
    EXPECT_EQ(source.calls, (QStringList { "pull inbox", "list inbox", "list sent" }));

    // Another mailbox: its screens are told the pages went while the lists still live (a
    // list deleted first leaves its screen's bindings reading nothing), then the lists go.
    const QPointer<MessageListViewModel> released(inbox);
    bool aliveWhenRemoved = false;
    const auto watch = QObject::connect(&mailbox, &MainViewModel::pagesChanged, [&] {
        if (!mailbox.pages().contains(inbox))
            aliveWhenRemoved = aliveWhenRemoved || !released.isNull();
    });
    runTask(mailbox.showFolder(QStringLiteral("account-w1")));
    QObject::disconnect(watch);
    EXPECT_TRUE(aliveWhenRemoved);
    EXPECT_EQ(mailbox.pages().size(), 1);
    EXPECT_FALSE(handles.handle(QStringLiteral("inbox")).shown());
    EXPECT_TRUE(handles.handle(QStringLiteral("account-w1")).shown());
    // Straight back: the new Inbox list keeps its handle when the old one is deleted.
    runTask(mailbox.showFolder(QStringLiteral("inbox")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(released.isNull());
    EXPECT_TRUE(handles.handle(QStringLiteral("inbox")).shown());
    runTask(mailbox.showFolder(QStringLiteral("account-w1")));

    runTask(mailbox.showFolder(QStringLiteral("feedback")));
    EXPECT_EQ(mailbox.current(), nullptr);
    EXPECT_TRUE(mailbox.selectedFolder().isEmpty());
    EXPECT_EQ(mailbox.messages()->count(), 0);
    selectedPageId().set(QStringLiteral("inbox")); // process-wide: as the next test expects it
}
