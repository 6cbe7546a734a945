#pragma once
// One folder's message list (MessageListScreen): loads the folder (the device's cache
// first, then the Pod, with a pull of new mail first for receiving folders), keeps it
// current while mail arrives, filters it by the search text, and starts every action on
// its messages: open, star, read/unread, select, bulk actions, move to Trash, delete
// forever, restore, spam / not spam, reply, reply all, forward, save an attachment. It
// decides the order of the calls, what the user sees while they run, the confirmation
// texts and the reports afterwards; the operations themselves belong to the store and
// the message actions.
//
// A refresh keeps the selection of the messages that are still listed, and the rows are
// updated by message id, so a poll that brings new mail neither empties the selection nor
// moves the list under the user.

#include "app/mailview/message_list_model.h"
#include "app/reading/reading_pane_view_model.h"
#include "app/shell/observable_property.h"
#include "app/shell/owned_tasks.h"
#include "app/shell/snack_bar.h"
#include "base/observable.h"
#include "model/mail_account.h"
#include "model/message.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class MailFolderSource;
class MessageListHandle;
class SharedRun;

/// What a compose button or a reply asks the compose window for.
struct ComposeRequest {
    enum class Intent { newMessage, reply, replyAll, forward };
    Intent intent = Intent::newMessage;
    std::optional<Message> message;
    std::optional<QString> accountId;
    /// Reply to all: the sender alone as To; the compose side builds the Cc from the
    /// message's "to" and "cc" without the user's own addresses (`webId`, `claimedAddress`
    /// when known, and the accounts' addresses).
    QStringList replyAllTo;
    std::optional<QString> webId;
    std::optional<QString> claimedAddress;
};

class MessageListViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    Q_PROPERTY(QString folderId READ folderId CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(corvane::MessageListModel* rows READ rows CONSTANT)
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
    Q_PROPERTY(bool isTrash READ isTrash CONSTANT)
    Q_PROPERTY(bool isInbox READ isInbox CONSTANT)
    Q_PROPERTY(bool isSpam READ isSpam CONSTANT)
    Q_PROPERTY(bool isAccountFolder READ isAccountFolderList CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(Body body READ body NOTIFY viewChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY viewChanged)
    Q_PROPERTY(QString emptyHeading READ emptyHeading CONSTANT)
    Q_PROPERTY(QString noResultsText READ noResultsText NOTIFY viewChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY viewChanged)
    Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)
    Q_PROPERTY(QString selectionText READ selectionText NOTIFY selectionChanged)
    Q_PROPERTY(bool allSelectedRead READ allSelectedRead NOTIFY selectionChanged)
    Q_PROPERTY(bool wideLayout READ wideLayout WRITE setWideLayout NOTIFY paneChanged)
    Q_PROPERTY(QString paneMessageId READ paneMessageId NOTIFY paneChanged)
    Q_PROPERTY(corvane::ReadingPaneViewModel* readingPane READ readingPane CONSTANT)
    Q_PROPERTY(QString paneSubject READ paneSubject NOTIFY paneChanged)
    Q_PROPERTY(int paneIndex READ paneIndex NOTIFY paneChanged)
    Q_PROPERTY(int paneTotal READ paneTotal NOTIFY paneChanged)
    Q_PROPERTY(bool hasNewer READ hasNewer NOTIFY paneChanged)
    Q_PROPERTY(bool hasOlder READ hasOlder NOTIFY paneChanged)
    Q_PROPERTY(bool confirming READ confirming NOTIFY confirmationChanged)
    Q_PROPERTY(QString confirmationText READ confirmationText NOTIFY confirmationChanged)
public:
    enum class Body { Loading, Error, Empty, NoResults, Rows };
    Q_ENUM(Body)

    struct Services {
        MailFolderSource& mail;
        /// The window's snack bars: reports still appear after the list has gone.
        SnackBar& notices;
        Observable<bool>& isOffline;
        Observable<QList<MailAccount>>& mailAccounts;
        /// Account folder id to messages fetched so far.
        Observable<QMap<QString, int>>& accountFetchProgress;
        /// The signed-in user's WebID; throws when it cannot be told.
        std::function<QString()> webId;
        /// The claimed address of the mail service (none: nothing claimed); throws when
        /// it cannot be looked up.
        std::function<QCoro::Task<std::optional<QString>>()> claimedAddress;
        std::function<QCoro::Task<void>()> refreshClaimedAddress;
        std::function<void(ComposeRequest)> compose;
        /// Asks where to save an attachment and writes it; the path, none when cancelled.
        std::function<QCoro::Task<std::optional<QString>>(Attachment)> saveAttachment;
        /// The shell's subpage holding only the reading pane (narrow layout), and its close.
        std::function<void()> openSubpage;
        std::function<void()> closeSubpage;
        std::chrono::milliseconds retryDelay = std::chrono::milliseconds(800);
    };

    /// Starts the first load. `handle`, when given, is bound while the list is shown.
    MessageListViewModel(Services services, QString folderId, QString title, MessageListHandle* handle = nullptr,
        QObject* parent = nullptr);
    ~MessageListViewModel() override;

    QString folderId() const { return m_folderId; }
    QString title() const { return m_title; }
    MessageListModel* rows() { return &m_rows; }
    QVariantMap labels() const;
    bool isTrash() const;
    bool isInbox() const;
    bool isSpam() const;
    bool isAccountFolderList() const;

    QString searchText() const { return m_search; }
    void setSearchText(const QString& text);
    Body body() const;
    QString errorText() const { return m_firstLoadError.value_or(QString()); }
    QString emptyHeading() const;
    QString noResultsText() const;
    bool refreshing() const { return m_loadsRunning > 0; }

    /// The list on screen (none until the first list is known), newest first.
    const std::optional<std::vector<Message>>& shownMessages() const { return m_shown; }
    /// The shown messages that match the search, in list order.
    std::vector<Message> visibleMessages() const;
    std::optional<Message> message(const QString& id) const;

    QStringList selectedIds() const { return m_selected; }
    /// The selected messages among the visible ones, in list order.
    std::vector<Message> selectedVisible() const;
    int selectionCount() const { return static_cast<int>(selectedVisible().size()); }
    QString selectionText() const;
    bool allSelectedRead() const;

    bool wideLayout() const { return m_wide; }
    void setWideLayout(bool wide);
    std::optional<QString> openMessageId() const { return m_openId; }
    std::optional<QString> subpageMessageId() const { return m_subpageId; }
    /// The message the reading pane shows: the subpage's, else the wide layout's.
    QString paneMessageId() const;
    std::optional<Message> paneMessage() const;
    /// The reading pane of this list; it shows `paneMessage` and acts through this list.
    ReadingPaneViewModel* readingPane() { return &m_pane; }
    QString paneSubject() const;
    int paneIndex() const;
    int paneTotal() const { return m_shown ? static_cast<int>(m_shown->size()) : 0; }
    bool hasNewer() const { return paneIndex() >= 1; }
    bool hasOlder() const { return paneIndex() >= 0 && paneIndex() < paneTotal() - 1; }

    bool confirming() const { return m_confirmation.has_value(); }
    QString confirmationText() const { return m_confirmation ? m_confirmation->text : QString(); }

    /// Loads the folder again (see the class comment); throws the load's error text.
    QCoro::Task<void> refreshList();
    /// Opens `id` as a tap on its row does; completes when it is shown.
    QCoro::Task<void> openMessage(QString id);
    /// The star and read toggles; complete when the store answered.
    QCoro::Task<void> toggleStarred(QString id);
    QCoro::Task<void> toggleReadState(QString id);
    /// The selection bar's actions on the selected visible messages.
    QCoro::Task<void> bulkSetRead();
    QCoro::Task<void> bulkDelete();
    QCoro::Task<void> bulkRestore();
    QCoro::Task<void> bulkMarkAsSpam();
    QCoro::Task<void> bulkNotSpam();
    /// A row's or the pane's buttons on one message.
    QCoro::Task<void> deleteOne(QString id);
    QCoro::Task<void> deleteForeverOne(QString id);
    QCoro::Task<void> restoreOne(QString id);
    QCoro::Task<void> markAsSpamOne(QString id);
    QCoro::Task<void> notSpamOne(QString id);
    QCoro::Task<void> replyAllTo(QString id);
    QCoro::Task<void> saveAttachmentOf(QString id, int index);
    /// Waits until every task this list started has ended (tests, the benchmark).
    QCoro::Task<void> settled();

    // From QML: each starts the matching task above.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void open(const QString& id);
    Q_INVOKABLE void toggleSelected(const QString& id);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void toggleStar(const QString& id);
    Q_INVOKABLE void toggleRead(const QString& id);
    Q_INVOKABLE void remove(const QString& id);
    Q_INVOKABLE void removeForever(const QString& id);
    Q_INVOKABLE void restore(const QString& id);
    Q_INVOKABLE void markAsSpam(const QString& id);
    Q_INVOKABLE void notSpam(const QString& id);
    Q_INVOKABLE void bulkToggleRead();
    Q_INVOKABLE void bulkRemove();
    Q_INVOKABLE void bulkRestoreSelected();
    Q_INVOKABLE void bulkSpam();
    Q_INVOKABLE void bulkUnspam();
    /// The row's delete button: to Trash at once; in Trash, for good after the confirmation.
    Q_INVOKABLE void deleteFromRow(const QString& id);
    Q_INVOKABLE void compose();
    Q_INVOKABLE void reply(const QString& id);
    Q_INVOKABLE void replyAll(const QString& id);
    Q_INVOKABLE void forward(const QString& id);
    Q_INVOKABLE void saveAttachment(const QString& id, int index);
    Q_INVOKABLE void closePane();
    Q_INVOKABLE void openNewer();
    Q_INVOKABLE void openOlder();
    /// The answer of the "Delete forever?" dialog (closing it otherwise is false).
    Q_INVOKABLE void answerConfirmation(bool confirmed);
    /// The shell closed the subpage (Back, Escape).
    void subpageClosed();
    /// Binds to or leaves the folder's handle (the page is shown or hidden).
    void setShown(bool shown);
    /// Leaves the folder's handle for good: the page is released, and a new list of the same
    /// folder may bind it before this one is deleted.
    void releaseHandle();

signals:
    void searchTextChanged();
    void viewChanged();
    void selectionChanged();
    void paneChanged();
    void confirmationChanged();

private:
    struct Confirmation {
        QString text;
        std::function<void()> onConfirm;
    };

    QCoro::Task<std::vector<Message>> load();
    QCoro::Task<void> firstLoad();
    QCoro::Task<void> pullIntoThisFolder();
    QCoro::Task<void> midFetchListing();
    void onFetchProgress();
    void onStoreChanged();
    QCoro::Task<void> storeRefreshes();
    void showList(std::vector<Message> messages);
    void redraw();
    void patchMessage(const Message& message);
    void closeIfOpen(const QString& id);
    void closeIfGone();
    void syncPane();
    QCoro::Task<void> runAndReport(QString verb, std::vector<Message> messages,
        std::function<QCoro::Task<QString>()> action);
    /// Runs `action` on the listed message `id` alone (nothing when it is no longer listed),
    /// reported as `verb`.
    QCoro::Task<void> reportOne(QString id, QString verb, std::function<QCoro::Task<QString>(std::vector<Message>)> action);
    /// Runs `action` on `messages` together, one report, then clears the selection.
    QCoro::Task<void> reportAll(
        QString verb, std::vector<Message> messages, std::function<QCoro::Task<QString>(std::vector<Message>)> action);
    /// Runs `action` on each selected visible message on its own, one report each.
    QCoro::Task<void> reportEach(QString verb, std::function<QCoro::Task<QString>(Message)> action);
    void confirmDeleteForever(const QString& what, const std::vector<Message>& messages, std::function<void()> onConfirm);
    QString serverWarning(const std::vector<Message>& messages) const;
    QString folderDisplayName(const QString& folderId) const;
    std::optional<QString> accountId() const;
    const QString& previewOf(const Message& message) const;
    /// The visible messages in list order, without copying them (valid until `m_shown` changes).
    std::vector<const Message*> visibleEntries() const;
    bool matches(const Message& message, const QString& query) const;
    void notify(const QString& text, SnackBar::Style style, int durationMs = 4000);
    void startTask(const QString& what, QCoro::Task<void> task);

    Services m_services;
    QString m_folderId;
    QString m_title;
    MessageListHandle* m_handle;
    OwnedTasks m_tasks;
    ObservableListeners m_listeners;
    MessageListModel m_rows;
    ReadingPaneViewModel m_pane;
    std::optional<std::vector<Message>> m_shown;
    std::optional<QString> m_firstLoadError;
    QStringList m_selected;
    std::optional<QString> m_openId;
    std::optional<QString> m_subpageId;
    QString m_search;
    bool m_wide = true;
    bool m_pullFailureShown = false;
    bool m_listAgain = false;
    bool m_storeRefreshRunning = false;
    bool m_storeRefreshAgain = false;
    std::shared_ptr<SharedRun> m_midFetch;
    int m_loadsRunning = 0;
    std::optional<Confirmation> m_confirmation;
    mutable QHash<QString, QString> m_previews; // message id -> preview text
};

/// "{count}": "Message" for one message, else "{n} messages".
QString messageCountText(int count);
/// The labels of accounts as a sentence lists them: "A", "A and B", "A, B and C".
QString joinLabels(const QStringList& labels);

} // namespace corvane
