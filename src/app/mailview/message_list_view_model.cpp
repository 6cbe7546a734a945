/*
 * Loads one folder, keeps its messages newest first in m_shown, and derives the rows and the
 * reading pane from them. New lists enter through showList and single changed messages through
 * patchMessage; both end in redraw, which updates the row model and then signals the views. User
 * actions run as coroutines in m_tasks and report through snack bars, while moved or deleted
 * messages vanish with the refresh that a new store version starts. The object can be destroyed
 * while a coroutine waits, which is what the alive tokens, local copies and references taken at
 * the start are for.
 */
#include "app/mailview/message_list_view_model.h"

#include "app/mailview/mail_folder_source.h"
#include "app/scaffold/message_list_handles.h"
#include "base/log.h"
#include "mail/mailbox_ops/message_actions.h"
#include "model/display.h"
#include "model/message_id.h"
#include "store/mail_folders.h"
#include "store/mail_store_values.h"
#include "store/shared_run.h"

#include <QByteArray>
#include <QCoro/QCoroTimer>
#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace corvane {
namespace {

constexpr QStringView kSource = u"MessageListScreen";
constexpr int kLongNoticeMs = 8000;
constexpr int kDefaultNoticeMs = 4000;

QString whatOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

void writeLog(const QString& line)
{
    logLine(kSource, line);
}

void publishLoading(const QString& folderId, bool loading)
{
    loadingFolders().update([&](QSet<QString>& set) {
        if (loading)
            set.insert(folderId);
        else
            set.remove(folderId);
    });
}

void sortNewestFirst(std::vector<Message>& messages)
{
    // Messages with the same date keep the order the listing gave them, both in the check and in
    // the stable sort.
    const auto newerFirst = [](const Message& a, const Message& b) { return b.date < a.date; };
    // Listings mostly come sorted already; moving 10,000 messages through a sort is not free.
    if (std::is_sorted(messages.begin(), messages.end(), newerFirst))
        return;
    std::stable_sort(messages.begin(), messages.end(), newerFirst);
}

std::vector<Message> toVector(const QList<Message>& list)
{
    return std::vector<Message>(list.begin(), list.end());
}

QList<Message> toList(const std::vector<Message>& messages)
{
    return QList<Message>(messages.begin(), messages.end());
}

/// Runs the listing; after a failure waits `delay` and runs it once more.
QCoro::Task<std::vector<Message>> withRetry(
    std::function<QCoro::Task<std::vector<Message>>()> listing, std::chrono::milliseconds delay)
{
    // A handler may not contain co_await, so the catch only swallows the first failure, and the
    // wait and the second try follow it. If that one fails too, its exception reaches the caller.
    try {
        co_return co_await listing();
    } catch (const std::exception&) {
    }
    co_await QCoro::sleepFor(delay);
    co_return co_await listing();
}

QCoro::Task<std::vector<Message>> trashListing(MailFolderSource& mail)
{
    co_return toVector(co_await mail.actions().syncTrashAndQueuePurges());
}

// "inbox", "sent", ... as the user reads them; an account's folder as "{label}'s {name}".
QString folderName(const QString& folderId, const QList<MailAccount>& accounts)
{
    // For an account folder with the role "inbox" and an account labelled Work this gives "Work's
    // Inbox"; if the account is not in the list, plain "Inbox". An unknown role is shown as it
    // stands.
    const QString role = accountRoleForFolder(folderId).value_or(folderId);
    static const QHash<QString, QString> names { { QStringLiteral("inbox"), QStringLiteral("Inbox") },
        { QStringLiteral("sent"), QStringLiteral("Sent") }, { QStringLiteral("drafts"), QStringLiteral("Drafts") },
        { QStringLiteral("trash"), QStringLiteral("Trash") }, { QStringLiteral("spam"), QStringLiteral("Spam") } };
    const QString name = names.value(role, role);
    if (const auto account = accountIdForFolder(folderId)) {
        for (const MailAccount& candidate : accounts) {
            if (candidate.id == *account)
                return QStringLiteral("%1's %2").arg(candidate.label, name);
        }
    }
    return name;
}

QCoro::Task<QString> deleteAll(MailFolderSource& mail, QString folderId, std::vector<Message> messages)
{
    // The text is made only after the call has succeeded; a failure leaves as an exception, which
    // runAndReport turns into a notice.
    co_await mail.actions().deleteMessagesExternally(folderId, toList(messages));
    co_return QStringLiteral("%1 moved to Trash.").arg(messageCountText(static_cast<int>(messages.size())));
}

QCoro::Task<QString> deleteForeverAll(MailFolderSource& mail, QString folderId, std::vector<Message> messages)
{
    co_await mail.actions().deleteMessagesPermanentlyExternally(folderId, toList(messages));
    co_return QStringLiteral("%1 deleted forever.").arg(messageCountText(static_cast<int>(messages.size())));
}

QCoro::Task<QString> restoreAll(
    MailFolderSource& mail, Observable<QList<MailAccount>>& accounts, std::vector<Message> messages)
{
    const QStringList folders = co_await mail.actions().restoreMessages(toList(messages));
    const QString count = messageCountText(static_cast<int>(messages.size()));
    const QSet<QString> distinct(folders.begin(), folders.end());
    // One common destination is named. With several, or none reported, the text leaves the folder
    // out.
    if (distinct.size() == 1)
        co_return QStringLiteral("%1 moved back to %2.").arg(count, folderName(folders.first(), accounts.value()));
    co_return QStringLiteral("%1 moved back.").arg(count);
}

QCoro::Task<QString> spamOne(MailFolderSource& mail, QString folderId, Message message)
{
    co_await mail.markAsSpam(folderId, std::move(message));
    co_return QStringLiteral("Message marked as spam.");
}

QCoro::Task<QString> unspamOne(MailFolderSource& mail, Observable<QList<MailAccount>>& accounts, Message message)
{
    const QString folder = co_await mail.unmarkAsSpam(std::move(message));
    // The account list is read only now, after the wait, so the label is the current one.
    co_return QStringLiteral("Message moved back to %1.").arg(folderName(folder, accounts.value()));
}

} // namespace

QString messageCountText(int count)
{
    // Capitalised because it opens a sentence: 1 gives "Message moved to Trash.", 3 gives "3
    // messages moved to Trash."
    return count == 1 ? QStringLiteral("Message") : QStringLiteral("%1 messages").arg(count);
}

QString joinLabels(const QStringList& labels)
{
    // value(0) yields an empty string for an empty list. Two labels become "A and B", three become
    // "A, B and C".
    if (labels.size() <= 1)
        return labels.value(0);
    return labels.mid(0, labels.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + labels.last();
}

MessageListViewModel::MessageListViewModel(
    Services services, QString folderId, QString title, MessageListHandle* handle, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_folderId(std::move(folderId))
    , m_title(std::move(title))
    , m_handle(handle)
    , m_tasks(kSource.toString())
    , m_rows(this)
    , m_pane(m_services.notices)
{
    // Connected before anything loads, so the first redraw already reaches the pane.
    connect(this, &MessageListViewModel::paneChanged, this, &MessageListViewModel::syncPane);
    m_listeners.listen(mailStoreVersion(), [this] { onStoreChanged(); });
    if (isAccountFolder(m_folderId))
        m_listeners.listen(m_services.accountFetchProgress, [this] { onFetchProgress(); });
    setShown(true);
    // A QCoro task runs at once up to its first wait, so this stands after the listeners and the
    // handle are set up.
    startTask(QStringLiteral("listing"), firstLoad());
    // Only the folder with the exact id "inbox" does this, not the inbox of an external account.
    if (m_folderId == u"inbox" && m_services.refreshClaimedAddress)
        startTask(QStringLiteral("claimed address"), m_services.refreshClaimedAddress());
}

MessageListViewModel::~MessageListViewModel()
{
    setShown(false);
}

void MessageListViewModel::releaseHandle()
{
    setShown(false);
    m_handle = nullptr;
}

void MessageListViewModel::setShown(bool shown)
{
    if (!m_handle)
        return;
    // The bound function holds `this`, so it has to be unbound before the object goes; the
    // destructor and releaseHandle both see to that.
    if (shown)
        m_handle->bind([this] { return refreshList(); });
    else
        m_handle->unbind();
}

QVariantMap MessageListViewModel::labels() const
{
    return {
        { QStringLiteral("searchHint"), QStringLiteral("Search %1").arg(m_title) },
        { QStringLiteral("clearSearch"), QStringLiteral("Clear search") },
        { QStringLiteral("clearSelection"), QStringLiteral("Clear selection") },
        { QStringLiteral("markAsRead"), QStringLiteral("Mark as read") },
        { QStringLiteral("markAsUnread"), QStringLiteral("Mark as unread") },
        { QStringLiteral("markAsSpam"), QStringLiteral("Mark as spam") },
        { QStringLiteral("notSpam"), QStringLiteral("Not spam") },
        { QStringLiteral("restore"), QStringLiteral("Restore") },
        { QStringLiteral("deleteForever"), QStringLiteral("Delete forever") },
        { QStringLiteral("delete"), QStringLiteral("Delete") },
        { QStringLiteral("addStar"), QStringLiteral("Add star") },
        { QStringLiteral("removeStar"), QStringLiteral("Remove star") },
        { QStringLiteral("compose"), QStringLiteral("Compose") },
        { QStringLiteral("retry"), QStringLiteral("Retry") },
        { QStringLiteral("cancel"), QStringLiteral("Cancel") },
        { QStringLiteral("failedToLoad"), QStringLiteral("Failed to load %1").arg(m_title) },
        { QStringLiteral("emptyText"), QStringLiteral("Nothing in %1 right now.").arg(m_title) },
        { QStringLiteral("confirmTitle"), QStringLiteral("Delete forever?") },
        { QStringLiteral("selectMessage"), QStringLiteral("Select a message to read") },
        { QStringLiteral("attachments"), QStringLiteral("Has attachments") },
        { QStringLiteral("messages"), QStringLiteral("Messages in %1").arg(m_title) },
        { QStringLiteral("loading"), QStringLiteral("Loading %1").arg(m_title) },
        { QStringLiteral("selectMessageRow"), QStringLiteral("Select") },
        { QStringLiteral("unreadPrefix"), QStringLiteral("Unread, ") },
    };
}

bool MessageListViewModel::isTrash() const
{
    return m_folderId == u"trash";
}

bool MessageListViewModel::isInbox() const
{
    return isInboxFolder(m_folderId);
}

bool MessageListViewModel::isSpam() const
{
    return m_folderId == u"spam";
}

bool MessageListViewModel::isAccountFolderList() const
{
    return isAccountFolder(m_folderId);
}

std::optional<QString> MessageListViewModel::accountId() const
{
    return accountIdForFolder(m_folderId);
}

QString MessageListViewModel::emptyHeading() const
{
    if (isInboxFolder(m_folderId))
        return QStringLiteral("You're all caught up");
    // Sent and drafts are matched by role, so an account's folders share these headings. Spam and
    // trash are matched by the full id; an account folder with such a role gets "No messages".
    const QString role = accountRoleForFolder(m_folderId).value_or(m_folderId);
    if (role == u"sent")
        return QStringLiteral("No sent messages yet");
    if (role == u"drafts")
        return QStringLiteral("No drafts");
    if (m_folderId == u"spam")
        return QStringLiteral("No spam here");
    if (m_folderId == u"trash")
        return QStringLiteral("Trash is empty");
    return QStringLiteral("No messages");
}

QString MessageListViewModel::noResultsText() const
{
    return QStringLiteral("No results for \"%1\"").arg(m_search.trimmed());
}

void MessageListViewModel::setSearchText(const QString& text)
{
    if (text == m_search)
        return;
    m_search = text;
    emit searchTextChanged();
    // The selection is left alone: a selected message hidden by the search stays selected, but
    // selectedVisible leaves it out of bulk actions.
    redraw();
}

MessageListViewModel::Body MessageListViewModel::body() const
{
    // An error counts only while there is no list to show. Once there is one, a failed refresh
    // leaves the old rows up, and the state depends on whether the folder or just the search
    // result is empty.
    if (!m_shown)
        return m_firstLoadError ? Body::Error : Body::Loading;
    if (m_shown->empty())
        return Body::Empty;
    return m_rows.count() == 0 ? Body::NoResults : Body::Rows;
}

const QString& MessageListViewModel::previewOf(const Message& message) const
{
    if (message.contentType != u"text/html")
        return message.body;
    // The search asks for the text of many messages at each change of the query, so stripped HTML
    // is kept by message id. The returned reference points into the message or this cache and
    // should be used at once rather than kept.
    auto it = m_previews.find(message.id);
    if (it == m_previews.end())
        it = m_previews.insert(message.id, stripHtmlTags(message.body).simplified());
    return it.value();
}

bool MessageListViewModel::matches(const Message& message, const QString& query) const
{
    // `query` must already be trimmed and in lower case, as visibleEntries passes it. The whole
    // preview text is searched, not just the part a row draws.
    return message.subject.toLower().contains(query) || displayName(message.from).toLower().contains(query)
        || displayNameList(message.to).toLower().contains(query)
        || displayNameList(message.cc).toLower().contains(query) || previewOf(message).toLower().contains(query);
}

// The pointers lead into m_shown and die with the next showList, so they must not be kept across a
// wait. Callers that wait use the copies from selectedVisible or message instead.
std::vector<const Message*> MessageListViewModel::visibleEntries() const
{
    std::vector<const Message*> visible;
    if (!m_shown)
        return visible;
    // " Anna " becomes "anna", which also finds Joanna; a search of blanks only counts as none.
    const QString query = m_search.trimmed().toLower();
    // Without a search the whole folder is visible and the size is known; with one it is not
    // guessed.
    visible.reserve(query.isEmpty() ? m_shown->size() : 0);
    for (const Message& message : *m_shown) {
        if (query.isEmpty() || matches(message, query))
            visible.push_back(&message);
    }
    return visible;
}

std::vector<Message> MessageListViewModel::visibleMessages() const
{
    std::vector<Message> visible;
    for (const Message* message : visibleEntries())
        visible.push_back(*message);
    return visible;
}

// Returns a copy, so the caller's message survives a refresh that replaces the list during a wait.
std::optional<Message> MessageListViewModel::message(const QString& id) const
{
    if (!m_shown)
        return std::nullopt;
    for (const Message& message : *m_shown) {
        if (message.id == id)
            return message;
    }
    return std::nullopt;
}

std::vector<Message> MessageListViewModel::selectedVisible() const
{
    std::vector<Message> selected;
    if (m_selected.isEmpty())
        return selected;
    // The result follows the list's order, not the order of selecting. With five selected and two
    // of them hidden by the search, three come back.
    const QSet<QString> ids(m_selected.begin(), m_selected.end());
    for (const Message* message : visibleEntries()) {
        if (ids.contains(message->id))
            selected.push_back(*message);
    }
    return selected;
}

QString MessageListViewModel::selectionText() const
{
    return QStringLiteral("%1 selected").arg(selectionCount());
}

bool MessageListViewModel::allSelectedRead() const
{
    const std::vector<Message> selected = selectedVisible();
    // all_of is true for an empty set, so the extra test keeps an empty selection from counting as
    // read.
    return !selected.empty()
        && std::all_of(selected.begin(), selected.end(), [](const Message& message) { return message.read; });
}

void MessageListViewModel::redraw()
{
    const QSet<QString> selected(m_selected.begin(), m_selected.end());
    std::vector<MessageRow> rows;
    const std::vector<const Message*> visible = visibleEntries();
    rows.reserve(visible.size());
    for (const Message* entry : visible) {
        const Message& message = *entry;
        const QString& preview = previewOf(message);
        rows.push_back(messageRow(message, preview, selected.contains(message.id)));
    }
    // The rows change before the signals, because body() counts them and the receivers read the
    // new state. paneChanged also runs syncPane, which hands the pane the new message data and
    // neighbours.
    m_rows.update(std::move(rows));
    emit viewChanged();
    emit selectionChanged();
    emit paneChanged();
}

void MessageListViewModel::showList(std::vector<Message> messages)
{
    sortNewestFirst(messages);
    m_shown = std::move(messages);
    m_firstLoadError.reset();
    // The selection keeps the messages that are still listed.
    QSet<QString> listed;
    for (const Message& message : *m_shown)
        listed.insert(message.id);
    // Ids of vanished messages would otherwise stay selected and be marked again should such a
    // message come back.
    m_selected.removeIf([&](const QString& id) { return !listed.contains(id); });
    redraw();
}

void MessageListViewModel::patchMessage(const Message& message)
{
    if (!m_shown)
        return;
    // Replaces the entry in place without sorting, which keeps the order right as long as its date
    // is the same. If the id has left the list nothing happens, so a late answer or rollback
    // cannot bring a message back.
    for (Message& entry : *m_shown) {
        if (entry.id == message.id) {
            entry = message;
            redraw();
            return;
        }
    }
}

void MessageListViewModel::notify(const QString& text, SnackBar::Style style, int durationMs)
{
    m_services.notices.show({ text, style, durationMs, {}, {} });
}

void MessageListViewModel::startTask(const QString& what, QCoro::Task<void> task)
{
    m_tasks.start(what, std::move(task));
}

QCoro::Task<void> MessageListViewModel::settled()
{
    // Looks again every 5 ms. A task in m_tasks must not await this, since it would count itself
    // as running.
    while (m_tasks.running() > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}

// --- Loading ---

QCoro::Task<std::vector<Message>> MessageListViewModel::load()
{
    // What is needed later is copied or taken as a reference here, because after a wait members
    // may be read only while *alive holds.
    const auto alive = m_tasks.aliveToken();
    MailFolderSource& mail = m_services.mail;
    const QString folderId = m_folderId;
    const auto delay = m_services.retryDelay;
    publishLoading(folderId, true);
    // Runs on each way out, exceptions included, and holds only a copy of the id, so the loading
    // mark goes even if the list is destroyed meanwhile.
    const auto unmark = qScopeGuard([folderId] { publishLoading(folderId, false); });

    co_await mail.ensureMailFolders();
    std::vector<Message> cached = co_await mail.listCachedMessages(folderId);
    // An empty cache is not shown: it would change the state from Loading to Empty and tell the
    // user there is no mail before the Pod has answered.
    if (!cached.empty() && *alive)
        showList(std::move(cached));

    if (folderId == u"trash")
        co_return co_await withRetry([&mail] { return trashListing(mail); }, delay);
    const auto listing = [&mail, folderId] { return mail.listFolder(folderId); };
    // Folders that receive nothing have no mail to fetch first and are just listed.
    if (!isReceivingFolder(folderId))
        co_return co_await withRetry(listing, delay);

    // A failed pull does not throw, so the folder is still listed with what the Pod has.
    if (*alive && !m_services.isOffline.value())
        co_await pullIntoThisFolder();
    if (*alive && m_midFetch) {
        // A listing started by fetch progress may still be under way, and its older result could
        // replace ours if it came in last. The local shared_ptr keeps the run alive while
        // midFetchListing resets the member.
        const std::shared_ptr<SharedRun> running = m_midFetch;
        co_await SharedRun::wait(running);
    }
    co_return co_await withRetry(listing, delay);
}

QCoro::Task<void> MessageListViewModel::pullIntoThisFolder()
{
    const auto alive = m_tasks.aliveToken();
    const QString folderId = m_folderId;
    std::optional<QString> failure;
    try {
        co_await m_services.mail.pullNewMail(folderId);
    } catch (const std::exception& error) {
        failure = whatOf(error);
    }
    if (!failure) {
        if (*alive)
            m_pullFailureShown = false;
        co_return;
    }
    writeLog(QStringLiteral("pull into %1 failed (non-fatal): %2").arg(folderId, *failure));
    // One notice per streak of failures: fails, fails, works, fails gives two notices, for the
    // first and the last. The log gets each failure.
    if (*alive && !m_pullFailureShown) {
        m_pullFailureShown = true;
        notify(QStringLiteral("Couldn't fetch new mail for %1: %2").arg(m_title, *failure), SnackBar::Style::Orange,
            kLongNoticeMs);
    }
}

QCoro::Task<void> MessageListViewModel::firstLoad()
{
    const auto alive = m_tasks.aliveToken();
    const QString folderId = m_folderId;
    // A counter rather than a flag, because the first load, a store refresh and a refresh by the
    // user can overlap.
    ++m_loadsRunning;
    std::optional<std::vector<Message>> listed;
    QString failure;
    try {
        listed = co_await load();
    } catch (const std::exception& error) {
        failure = whatOf(error);
    }
    // Not even the counter may be touched once the object is gone.
    if (!*alive)
        co_return;
    --m_loadsRunning;
    if (listed) {
        showList(std::move(*listed));
        co_return;
    }
    writeLog(QStringLiteral("failed to list %1: %2").arg(folderId, failure));
    // With cached rows on screen the failure is only logged. The error state is for a folder with
    // nothing to show.
    if (!m_shown)
        m_firstLoadError = failure;
    emit viewChanged();
}

// Takes the same path as firstLoad, but throws the failure on, so whoever asked through the handle
// or MainViewModel::refresh gets the text.
QCoro::Task<void> MessageListViewModel::refreshList()
{
    const auto alive = m_tasks.aliveToken();
    const QString folderId = m_folderId;
    ++m_loadsRunning;
    if (!m_shown && m_firstLoadError) // Retry: the placeholder while the folder loads again
        m_firstLoadError.reset();
    emit viewChanged();
    std::optional<std::vector<Message>> listed;
    QString failure;
    try {
        listed = co_await load();
    } catch (const std::exception& error) {
        failure = whatOf(error);
    }
    if (*alive) {
        --m_loadsRunning;
        if (listed) {
            showList(std::move(*listed));
            // Has to follow showList, as it looks the open message up in the new list.
            closeIfGone();
        } else {
            if (!m_shown)
                m_firstLoadError = failure;
            emit viewChanged();
        }
    }
    // Logging and throwing use locals only, so a waiting caller gets its answer even when the list
    // is gone.
    if (!listed) {
        writeLog(QStringLiteral("refresh failed for %1: %2").arg(folderId, failure));
        throw std::runtime_error(failure.toStdString());
    }
}

void MessageListViewModel::refresh()
{
    // The list is passed as a parameter, not captured: parameters are copied into the coroutine's
    // frame, while captures live in the lambda object, which is destroyed at the end of this
    // statement.
    m_tasks.start(QStringLiteral("refresh"), [](MessageListViewModel* self) -> QCoro::Task<void> {
        try {
            co_await self->refreshList();
        } catch (const std::exception&) {
            // logged by refreshList; the list on screen stays
        }
    }(this));
}

void MessageListViewModel::onStoreChanged()
{
    // Every move bumps the store's version: a bulk action on fifty messages would start
    // fifty listings. One runs at a time, and changes during it cause exactly one more.
    if (m_storeRefreshRunning) {
        // With fifty changes the first starts a listing and the other forty-nine, if they arrive
        // during it, only set this flag: two listings in all.
        m_storeRefreshAgain = true;
        return;
    }
    m_storeRefreshRunning = true;
    startTask(QStringLiteral("refresh"), storeRefreshes());
}

QCoro::Task<void> MessageListViewModel::storeRefreshes()
{
    const auto alive = m_tasks.aliveToken();
    do {
        // Cleared before the listing, not after: a change that arrives while it runs may be
        // missing from its result and must lead to another round.
        m_storeRefreshAgain = false;
        try {
            co_await refreshList();
        } catch (const std::exception&) {
            // logged by refreshList; the list on screen stays
        }
        if (!*alive)
            co_return;
    } while (m_storeRefreshAgain);
    // No wait lies between the check of the flag and this line, so no change can be noted in
    // between and forgotten.
    m_storeRefreshRunning = false;
}

void MessageListViewModel::onFetchProgress()
{
    // A folder without an entry counts as 0, and only a count above 0 leads to a listing.
    if (m_services.accountFetchProgress.value().value(m_folderId, 0) <= 0)
        return;
    if (m_midFetch) {
        m_listAgain = true;
        return;
    }
    // Made before the task starts, since midFetchListing reads it at once and load may wait on it.
    m_midFetch = std::make_shared<SharedRun>();
    startTask(QStringLiteral("mid-fetch listing"), midFetchListing());
}

QCoro::Task<void> MessageListViewModel::midFetchListing()
{
    const auto alive = m_tasks.aliveToken();
    // A reference of its own, as the member is reset before the end and waiting loads must be
    // released even if the list has been destroyed.
    const std::shared_ptr<SharedRun> run = m_midFetch;
    MailFolderSource& mail = m_services.mail;
    const QString folderId = m_folderId;
    do {
        m_listAgain = false;
        std::optional<std::vector<Message>> listed;
        try {
            listed = co_await mail.listFolder(folderId);
        } catch (const std::exception& error) {
            writeLog(QStringLiteral("listing %1 mid-fetch failed: %2").arg(folderId, whatOf(error)));
        }
        // Leaves the loop instead of returning, so that finish below still runs.
        if (!*alive)
            break;
        if (listed)
            showList(std::move(*listed));
    } while (m_listAgain);
    // Reset before finish, so progress that arrives once the waiters resume starts a new run and
    // does not join a finished one.
    if (*alive)
        m_midFetch.reset();
    run->finish(nullptr);
}

// --- Opening and closing ---

QString MessageListViewModel::paneMessageId() const
{
    // A subpage comes before the wide pane. m_openId counts only in the wide layout but is kept in
    // the narrow one, so widening the window brings the message back.
    if (m_subpageId)
        return *m_subpageId;
    return m_wide && m_openId ? *m_openId : QString();
}

std::optional<Message> MessageListViewModel::paneMessage() const
{
    const QString id = paneMessageId();
    return id.isEmpty() ? std::nullopt : message(id);
}

QString MessageListViewModel::paneSubject() const
{
    const std::optional<Message> open = paneMessage();
    return open ? open->subject : QString();
}

int MessageListViewModel::paneIndex() const
{
    // A position in the whole folder, not in the search result, so newer and older also step to
    // messages the search hides. -1 means nothing is open or the message is gone.
    const QString id = paneMessageId();
    if (id.isEmpty() || !m_shown)
        return -1;
    for (std::size_t i = 0; i < m_shown->size(); ++i) {
        if ((*m_shown)[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

void MessageListViewModel::syncPane()
{
    const std::optional<Message> open = paneMessage();
    if (!open) {
        // Clears only a filled pane, because paneChanged arrives with each redraw.
        if (m_pane.hasMessage())
            m_pane.clear();
        return;
    }
    // The callbacks hold the id rather than the message, so an action looks up the current state
    // when it is chosen.
    const QString id = open->id;
    ReadingPaneInputs inputs;
    inputs.message = *open;
    inputs.isTrash = isTrash();
    inputs.index = paneIndex();
    inputs.total = paneTotal();
    inputs.onClose = [this] { closePane(); };
    // Left unset when there is no neighbour in that direction.
    if (hasNewer())
        inputs.onNewer = [this] { openNewer(); };
    if (hasOlder())
        inputs.onOlder = [this] { openOlder(); };
    inputs.onReply = [this, id] { reply(id); };
    inputs.onReplyAll = [this, id] { replyAll(id); };
    inputs.onForward = [this, id] { forward(id); };
    inputs.onDelete = [this, id] { remove(id); };
    inputs.onDeleteForever = [this, id] { removeForever(id); };
    inputs.onRestore = [this, id] { restore(id); };
    inputs.onToggleStar = [this, id] { toggleStar(id); };
    if (isInbox())
        inputs.onMarkAsSpam = [this, id] { markAsSpam(id); };
    if (isSpam())
        inputs.onNotSpam = [this, id] { notSpam(id); };
    inputs.onSaveAttachment = [this, id](const Attachment& attachment) {
        // The attachment is searched by value in the message as it is now and turned into an
        // index, which is what saveAttachment takes. If a refresh has removed it, nothing is
        // saved.
        const std::optional<Message> shown = message(id);
        if (!shown)
            return;
        const auto it = std::find(shown->attachments.begin(), shown->attachments.end(), attachment);
        if (it != shown->attachments.end())
            saveAttachment(id, static_cast<int>(it - shown->attachments.begin()));
    };
    m_pane.setInputs(std::move(inputs));
}

void MessageListViewModel::setWideLayout(bool wide)
{
    if (wide == m_wide)
        return;
    m_wide = wide;
    emit paneChanged();
}

QCoro::Task<void> MessageListViewModel::openMessage(QString id)
{
    const auto alive = m_tasks.aliveToken();
    std::optional<Message> found = message(id);
    if (!found)
        co_return;
    const Message original = *found;
    Message shown = original;
    MailFolderSource& mail = m_services.mail;
    const QString folderId = m_folderId;
    // The row turns read at once, and the write runs as a task of its own so that a slow Pod does
    // not hold up opening the message.
    if (!original.read) {
        shown = original.withState(true, original.starred);
        patchMessage(shown);
        // Parameters instead of captures, for the same reason as in refresh.
        startTask(QStringLiteral("mark read"), [](MessageListViewModel* self, MailFolderSource& mail, QString folderId,
                                                   Message original) -> QCoro::Task<void> {
            const auto alive = self->m_tasks.aliveToken();
            try {
                co_await mail.setMessageRead(folderId, original, true);
            } catch (const std::exception& error) {
                writeLog(QStringLiteral("failed to mark read on open: %1").arg(whatOf(error)));
                if (*alive)
                    self->patchMessage(original);
            }
        }(this, mail, folderId, original));
    }
    // The contents are fetched before the message opens. A failure is only logged, and the message
    // opens without them.
    if (!original.attachments.empty()) {
        try {
            const Message hydrated = co_await mail.hydrateAttachments(folderId, shown);
            if (!*alive)
                co_return;
            // The flags come from the list as it is now, since the user may have starred the
            // message or marked it unread during the wait. A message that has left the list is not
            // patched.
            if (const auto current = message(id))
                patchMessage(hydrated.withState(current->read, current->starred));
        } catch (const std::exception& error) {
            writeLog(QStringLiteral("failed to hydrate attachments: %1").arg(whatOf(error)));
        }
    }
    if (!*alive)
        co_return;
    // The layout is read after the waits, so the one in force at that moment decides.
    if (!m_wide) {
        // Set before the callback, so anything that reads the pane while the subpage opens finds
        // its message id.
        m_subpageId = id;
        if (m_services.openSubpage)
            m_services.openSubpage();
    } else {
        m_openId = id;
    }
    emit paneChanged();
}

void MessageListViewModel::open(const QString& id)
{
    startTask(QStringLiteral("open"), openMessage(id));
}

void MessageListViewModel::closeIfOpen(const QString& id)
{
    if (m_subpageId == id) {
        // Reset before the callback: should closing lead back into subpageClosed, that finds no id
        // and returns.
        m_subpageId.reset();
        if (m_services.closeSubpage)
            m_services.closeSubpage();
    }
    if (m_openId == id)
        m_openId.reset();
    emit paneChanged();
}

void MessageListViewModel::closeIfGone()
{
    if (m_openId && !message(*m_openId)) {
        m_openId.reset();
        emit paneChanged();
    }
}

void MessageListViewModel::closePane()
{
    const QString id = paneMessageId();
    if (!id.isEmpty())
        closeIfOpen(id);
}

void MessageListViewModel::subpageClosed()
{
    if (!m_subpageId)
        return;
    m_subpageId.reset();
    emit paneChanged();
}

void MessageListViewModel::openNewer()
{
    const int index = paneIndex();
    // The list is newest first, so the newer neighbour is one place lower, from index 3 to 2. At
    // index 0, or at -1 with nothing open, nothing happens.
    if (index >= 1)
        open((*m_shown)[static_cast<std::size_t>(index - 1)].id);
}

void MessageListViewModel::openOlder()
{
    const int index = paneIndex();
    if (index >= 0 && index < paneTotal() - 1)
        open((*m_shown)[static_cast<std::size_t>(index + 1)].id);
}

// --- Flags ---

QCoro::Task<void> MessageListViewModel::toggleStarred(QString id)
{
    const auto alive = m_tasks.aliveToken();
    const std::optional<Message> old = message(id);
    if (!old)
        co_return;
    // The star flips before the write, so the click shows at once. `old` is the state to return to
    // if the write cannot be made.
    patchMessage(old->withState(old->read, !old->starred));
    if (m_services.isOffline.value()) {
        patchMessage(*old);
        co_return;
    }
    // Held by reference so that a failure can be reported after the list is gone; toggleReadState
    // shows no notice in that case.
    SnackBar& notices = m_services.notices;
    try {
        co_await m_services.mail.setMessageStarred(m_folderId, *old, !old->starred);
    } catch (const std::exception& error) {
        if (*alive)
            patchMessage(*old);
        writeLog(QStringLiteral("failed to toggle star: %1").arg(whatOf(error)));
        notices.show({ QStringLiteral("Couldn't update starred status: %1").arg(whatOf(error)),
            SnackBar::Style::Orange, kLongNoticeMs, {}, {} });
    }
}

QCoro::Task<void> MessageListViewModel::toggleReadState(QString id)
{
    const auto alive = m_tasks.aliveToken();
    const std::optional<Message> old = message(id);
    if (!old)
        co_return;
    patchMessage(old->withState(!old->read, old->starred));
    // Nothing is sent or kept for later while offline; the row goes back to `old` without a
    // notice.
    if (m_services.isOffline.value()) {
        patchMessage(*old);
        co_return;
    }
    try {
        co_await m_services.mail.setMessageRead(m_folderId, *old, !old->read);
    } catch (const std::exception& error) {
        writeLog(QStringLiteral("failed to toggle read state: %1").arg(whatOf(error)));
        if (*alive) {
            patchMessage(*old);
            notify(QStringLiteral("Couldn't update read status: %1").arg(whatOf(error)), SnackBar::Style::Orange,
                kLongNoticeMs);
        }
    }
}

void MessageListViewModel::toggleStar(const QString& id)
{
    startTask(QStringLiteral("star"), toggleStarred(id));
}

void MessageListViewModel::toggleRead(const QString& id)
{
    startTask(QStringLiteral("read state"), toggleReadState(id));
}

// --- Selection ---

void MessageListViewModel::toggleSelected(const QString& id)
{
    // removeOne reports whether the id was there, so one call both tests and deselects. Only the
    // rows' selected flags change, which needs no redraw of the whole list.
    if (!m_selected.removeOne(id))
        m_selected.append(id);
    m_rows.setSelected(QSet<QString>(m_selected.begin(), m_selected.end()));
    emit selectionChanged();
}

void MessageListViewModel::clearSelection()
{
    if (m_selected.isEmpty())
        return;
    m_selected.clear();
    m_rows.setSelected({});
    emit selectionChanged();
}

QCoro::Task<void> MessageListViewModel::bulkSetRead()
{
    const auto alive = m_tasks.aliveToken();
    // An empty result is harmless here: the loop does nothing and the selection is cleared.
    const std::vector<Message> messages = selectedVisible();
    // One target for all: two read and one unread become all read. Only when the visible selected
    // messages are all read already do they turn unread.
    const bool read = !allSelectedRead();
    if (m_services.isOffline.value()) {
        clearSelection();
        co_return;
    }
    MailFolderSource& mail = m_services.mail;
    SnackBar& notices = m_services.notices;
    const QString folderId = m_folderId;
    int failed = 0;
    // One by one, and a failure only counts up, so the rest still get their turn. Unlike the
    // single toggle, a row changes only after its write has succeeded.
    for (const Message& message : messages) {
        try {
            co_await mail.setMessageRead(folderId, message, read);
            if (*alive)
                patchMessage(message.withState(read, message.starred));
        } catch (const std::exception& error) {
            writeLog(QStringLiteral("failed to bulk-mark read=%1: %2")
                    .arg(read ? QStringLiteral("true") : QStringLiteral("false"), whatOf(error)));
            ++failed;
        }
    }
    if (*alive)
        clearSelection();
    // Two failures among five give "Couldn't mark 2 of 5 messages as read." One notice covers
    // them, however many there are.
    if (failed > 0) {
        const int n = static_cast<int>(messages.size());
        notices.show({ QStringLiteral("Couldn't mark %1 of %2 %3 as %4.")
                           .arg(failed)
                           .arg(n)
                           .arg(n == 1 ? QStringLiteral("message") : QStringLiteral("messages"),
                               read ? QStringLiteral("read") : QStringLiteral("unread")),
            SnackBar::Style::Orange, kLongNoticeMs, {}, {} });
    }
}

// --- Moves, deletions, spam ---

QCoro::Task<void> MessageListViewModel::runAndReport(
    QString verb, std::vector<Message> messages, std::function<QCoro::Task<QString>()> action)
{
    // `action` does the work and returns the text for success. On an exception the red notice
    // shows and this ends normally, so callers carry on: reportAll clears the selection and
    // reportEach goes to the next message.
    const auto alive = m_tasks.aliveToken();
    SnackBar& notices = m_services.notices;
    QString text;
    try {
        text = co_await action();
    } catch (const std::exception& error) {
        writeLog(QStringLiteral("%1 failed: %2").arg(verb, whatOf(error)));
        notices.show({ QStringLiteral("%1 failed: %2").arg(verb, whatOf(error)), SnackBar::Style::Red,
            kLongNoticeMs, {}, {} });
        co_return;
    }
    // Closed only after success; a failed delete leaves the message open, ready for another try.
    if (*alive) {
        for (const Message& message : messages)
            closeIfOpen(message.id);
    }
    writeLog(QStringLiteral("%1 succeeded: %2").arg(verb, text));
    notices.show({ text, SnackBar::Style::Green, kDefaultNoticeMs, {}, {} });
}

QString MessageListViewModel::serverWarning(const std::vector<Message>& messages) const
{
    QSet<QString> ids;
    for (const Message& message : messages) {
        // An id that does not parse as an external one adds no account, so a selection without
        // such ids gets no warning.
        if (const auto parts = parseExternalMessageId(message.id))
            ids.insert(parts->accountId);
    }
    QStringList pop3;
    QStringList others;
    for (const MailAccount& account : m_services.mailAccounts.value()) {
        // Accounts without incoming settings or without deleteOnServer add nothing to the warning.
        if (!ids.contains(account.id) || !account.incoming || !account.incoming->deleteOnServer)
            continue;
        (account.incoming->protocol == IncomingProtocol::pop3 ? pop3 : others) << account.label;
    }
    QString warning;
    // Each sentence starts with a space because it is appended to the question. A POP3 account
    // Home and an account Work of another kind give two sentences, one for each.
    if (!pop3.isEmpty())
        warning += QStringLiteral(" It will also be permanently deleted from %1. POP3 accounts have no Trash, so no "
                                  "device or webmail can get it back.")
                       .arg(joinLabels(pop3));
    if (!others.isEmpty())
        warning += QStringLiteral(" It will also be permanently deleted from %1 on the server.").arg(joinLabels(others));
    return warning;
}

void MessageListViewModel::confirmDeleteForever(
    const QString& what, const std::vector<Message>& messages, std::function<void()> onConfirm)
{
    // The two-argument arg fills both places in one pass, so a "%2" inside a subject is not taken
    // for a placeholder. A question still open is replaced by the new one.
    m_confirmation = Confirmation {
        QStringLiteral("%1 will be permanently deleted and cannot be recovered.%2").arg(what, serverWarning(messages)),
        std::move(onConfirm) };
    emit confirmationChanged();
}

void MessageListViewModel::answerConfirmation(bool confirmed)
{
    if (!m_confirmation)
        return;
    // Taken out and cleared before the call, so onConfirm may ask a new question and a second
    // answer to this one finds nothing.
    const Confirmation confirmation = std::move(*m_confirmation);
    m_confirmation.reset();
    emit confirmationChanged();
    if (confirmed)
        confirmation.onConfirm();
}

QCoro::Task<void> MessageListViewModel::reportOne(
    QString id, QString verb, std::function<QCoro::Task<QString>(std::vector<Message>)> action)
{
    // The id is looked up when the task runs; a message already gone ends it without a notice.
    const std::optional<Message> found = message(id);
    if (!found)
        co_return;
    const std::vector<Message> one { *found };
    co_await runAndReport(verb, one, [action, one] { return action(one); });
}

QCoro::Task<void> MessageListViewModel::deleteOne(QString id)
{
    MailFolderSource& mail = m_services.mail;
    // The lambda only calls deleteAll and is no coroutine itself; deleteAll takes the folder id
    // and messages by value, so they live in its own frame. `mail` is a reference and has to
    // outlive the task.
    co_await reportOne(id, QStringLiteral("Delete"),
        [&mail, folderId = m_folderId](std::vector<Message> one) { return deleteAll(mail, folderId, one); });
}

QCoro::Task<void> MessageListViewModel::deleteForeverOne(QString id)
{
    MailFolderSource& mail = m_services.mail;
    co_await reportOne(id, QStringLiteral("Delete forever"),
        [&mail, folderId = m_folderId](std::vector<Message> one) { return deleteForeverAll(mail, folderId, one); });
}

QCoro::Task<void> MessageListViewModel::restoreOne(QString id)
{
    MailFolderSource& mail = m_services.mail;
    auto& accounts = m_services.mailAccounts;
    // The accounts serve only to name the destination folder in the success text.
    co_await reportOne(id, QStringLiteral("Restore"),
        [&mail, &accounts](std::vector<Message> one) { return restoreAll(mail, accounts, one); });
}

QCoro::Task<void> MessageListViewModel::markAsSpamOne(QString id)
{
    MailFolderSource& mail = m_services.mail;
    // front() is certain to exist, since reportOne passes exactly one message.
    co_await reportOne(id, QStringLiteral("Mark as spam"),
        [&mail, folderId = m_folderId](std::vector<Message> one) { return spamOne(mail, folderId, one.front()); });
}

QCoro::Task<void> MessageListViewModel::notSpamOne(QString id)
{
    MailFolderSource& mail = m_services.mail;
    auto& accounts = m_services.mailAccounts;
    co_await reportOne(id, QStringLiteral("Not spam"),
        [&mail, &accounts](std::vector<Message> one) { return unspamOne(mail, accounts, one.front()); });
}

QCoro::Task<void> MessageListViewModel::bulkDelete()
{
    const std::vector<Message> messages = selectedVisible();
    if (messages.empty())
        co_return;
    MailFolderSource& mail = m_services.mail;
    const QString folderId = m_folderId;
    if (isTrash()) {
        // In Trash this only puts the question and ends; the deletion starts from onConfirm. The
        // messages are copied into it, so exactly those counted in the question are passed on for
        // deletion, even if the selection changes before the answer.
        confirmDeleteForever(QStringLiteral("%1 message(s)").arg(static_cast<int>(messages.size())), messages,
            [this, mail = &mail, folderId, messages] {
                startTask(QStringLiteral("delete forever"),
                    reportAll(QStringLiteral("Delete forever"), messages, [mail, folderId](std::vector<Message> all) {
                        return deleteForeverAll(*mail, folderId, all);
                    }));
            });
        co_return;
    }
    co_await reportAll(QStringLiteral("Delete"), messages,
        [&mail, folderId](std::vector<Message> all) { return deleteAll(mail, folderId, all); });
}

QCoro::Task<void> MessageListViewModel::bulkRestore()
{
    const std::vector<Message> messages = selectedVisible();
    if (messages.empty())
        co_return;
    MailFolderSource& mail = m_services.mail;
    auto& accounts = m_services.mailAccounts;
    // restoreAll gets the whole set in one call, which is how it can tell whether the messages
    // went back to one common folder.
    co_await reportAll(QStringLiteral("Restore"), messages,
        [&mail, &accounts](std::vector<Message> all) { return restoreAll(mail, accounts, all); });
}

QCoro::Task<void> MessageListViewModel::reportAll(
    QString verb, std::vector<Message> messages, std::function<QCoro::Task<QString>(std::vector<Message>)> action)
{
    const auto alive = m_tasks.aliveToken();
    // One call and one notice for the whole set, against one per message in reportEach. The
    // selection goes afterwards even if the action failed.
    co_await runAndReport(verb, messages, [action, messages] { return action(messages); });
    if (*alive)
        clearSelection();
}

QCoro::Task<void> MessageListViewModel::reportEach(QString verb, std::function<QCoro::Task<QString>(Message)> action)
{
    const auto alive = m_tasks.aliveToken();
    // Fixed before the first wait, so refreshes caused by the moves do not change what is left to
    // do.
    const std::vector<Message> messages = selectedVisible();
    for (const Message& message : messages)
        co_await runAndReport(verb, { message }, [action, message] { return action(message); });
    if (*alive)
        clearSelection();
}

QCoro::Task<void> MessageListViewModel::bulkMarkAsSpam()
{
    MailFolderSource& mail = m_services.mail;
    const QString folderId = m_folderId;
    co_await reportEach(
        QStringLiteral("Mark as spam"), [&mail, folderId](Message message) { return spamOne(mail, folderId, message); });
}

QCoro::Task<void> MessageListViewModel::bulkNotSpam()
{
    MailFolderSource& mail = m_services.mail;
    auto& accounts = m_services.mailAccounts;
    co_await reportEach(
        QStringLiteral("Not spam"), [&mail, &accounts](Message message) { return unspamOne(mail, accounts, message); });
}

void MessageListViewModel::remove(const QString& id)
{
    startTask(QStringLiteral("delete"), deleteOne(id));
}

void MessageListViewModel::removeForever(const QString& id)
{
    const std::optional<Message> found = message(id);
    if (!found)
        return;
    // Unlike in bulkDelete, only the id is carried: deleteForeverOne looks the message up again
    // after the answer and does nothing if it has gone.
    confirmDeleteForever(QStringLiteral("\"%1\"").arg(found->subject), { *found },
        [this, id] { startTask(QStringLiteral("delete forever"), deleteForeverOne(id)); });
}

void MessageListViewModel::deleteFromRow(const QString& id)
{
    // Deleting from Trash is final, so it goes through the question; elsewhere the message just
    // moves to Trash.
    if (isTrash())
        removeForever(id);
    else
        remove(id);
}

void MessageListViewModel::restore(const QString& id)
{
    startTask(QStringLiteral("restore"), restoreOne(id));
}

void MessageListViewModel::markAsSpam(const QString& id)
{
    startTask(QStringLiteral("mark as spam"), markAsSpamOne(id));
}

void MessageListViewModel::notSpam(const QString& id)
{
    startTask(QStringLiteral("not spam"), notSpamOne(id));
}

void MessageListViewModel::bulkToggleRead()
{
    startTask(QStringLiteral("bulk read"), bulkSetRead());
}

void MessageListViewModel::bulkRemove()
{
    startTask(QStringLiteral("bulk delete"), bulkDelete());
}

void MessageListViewModel::bulkRestoreSelected()
{
    startTask(QStringLiteral("bulk restore"), bulkRestore());
}

void MessageListViewModel::bulkSpam()
{
    startTask(QStringLiteral("bulk spam"), bulkMarkAsSpam());
}

void MessageListViewModel::bulkUnspam()
{
    startTask(QStringLiteral("bulk not spam"), bulkNotSpam());
}

// --- Compose, reply, attachments ---

void MessageListViewModel::compose()
{
    // The callback is optional; without it the click does nothing.
    if (m_services.compose)
        m_services.compose({ ComposeRequest::Intent::newMessage, std::nullopt, accountId(), {}, {}, {} });
}

void MessageListViewModel::reply(const QString& id)
{
    // Reply and forward open at once from the listed message; reply all runs as a task, because it
    // first asks for the user's own address.
    if (const auto found = message(id); found && m_services.compose)
        m_services.compose({ ComposeRequest::Intent::reply, found, accountId(), {}, {}, {} });
}

void MessageListViewModel::forward(const QString& id)
{
    if (const auto found = message(id); found && m_services.compose)
        m_services.compose({ ComposeRequest::Intent::forward, found, accountId(), {}, {}, {} });
}

QCoro::Task<void> MessageListViewModel::replyAllTo(QString id)
{
    const auto alive = m_tasks.aliveToken();
    const std::optional<Message> found = message(id);
    if (!found)
        co_return;
    std::optional<QString> webId;
    // Each lookup has its own try, so a failure leaves just that value empty and the reply still
    // opens.
    try {
        if (m_services.webId)
            webId = m_services.webId();
    } catch (const std::exception& error) {
        writeLog(QStringLiteral("failed to look up own WebID: %1").arg(whatOf(error)));
    }
    std::optional<QString> claimed;
    try {
        if (m_services.claimedAddress)
            claimed = co_await m_services.claimedAddress();
    } catch (const std::exception& error) {
        writeLog(QStringLiteral("failed to look up own address: %1").arg(whatOf(error)));
    }
    if (*alive && m_services.compose)
        m_services.compose({ ComposeRequest::Intent::replyAll, found, accountId(), { found->from }, webId, claimed });
}

void MessageListViewModel::replyAll(const QString& id)
{
    startTask(QStringLiteral("reply all"), replyAllTo(id));
}

QCoro::Task<void> MessageListViewModel::saveAttachmentOf(QString id, int index)
{
    const std::optional<Message> found = message(id);
    // The message may have been refreshed since the index was chosen, so it is checked against the
    // attachments there are now.
    if (!found || index < 0 || index >= static_cast<int>(found->attachments.size()))
        co_return;
    // After the wait only locals and this reference are used, so the outcome is shown even when
    // the list is gone.
    SnackBar& notices = m_services.notices;
    try {
        // Thrown inside the try, so a missing save function is reported just like a failed save.
        if (!m_services.saveAttachment)
            throw std::runtime_error("saving files is not available here");
        const std::optional<QString> path
            = co_await m_services.saveAttachment(found->attachments[static_cast<std::size_t>(index)]);
        // No path is not treated as an error: it ends without a notice.
        if (!path)
            co_return;
        notices.show({ QStringLiteral("Saved to %1").arg(*path), SnackBar::Style::Green, kDefaultNoticeMs, {}, {} });
    } catch (const std::exception& error) {
        writeLog(QStringLiteral("failed to save attachment: %1").arg(whatOf(error)));
        notices.show({ QStringLiteral("Failed to save attachment: %1").arg(whatOf(error)), SnackBar::Style::Red,
            kLongNoticeMs, {}, {} });
    }
}

void MessageListViewModel::saveAttachment(const QString& id, int index)
{
    startTask(QStringLiteral("save attachment"), saveAttachmentOf(id, index));
}

} // namespace corvane
