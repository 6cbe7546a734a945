/*
 * Builds the objects of one signed-in user and joins them by callbacks. The message list asks the
 * session to open compose windows, save attachments and show or leave the Message subpage; the
 * scaffold supplies its mail pages and reports when the subpage is no longer Message. Both share
 * m_lists. Construction only wires them: start sets them going, and stop ends the polling before
 * destruction.
 */
#include "app/shell/session.h"

#include "app/compose/own_addresses.h"

namespace corvane {
namespace {

// Offers a value already at hand as a task, the form in which the list is given the claimed
// address; it ends without waiting.
QCoro::Task<std::optional<QString>> currentValue(Observable<std::optional<QString>>& value)
{
    co_return value.value();
}

} // namespace

Session::Session(Services services, QString webId, QObject* parent)
    : QObject(parent)
{
    ScaffoldBackend& backend = services.backend;
    auto& claimed = services.values.claimedAddress;
    // m_scaffold is still null here, so the callbacks that use it must not run until it is made
    // below.
    MessageListViewModel::Services lists { services.mail, services.snackBar, services.values.isOffline,
        services.values.mailAccounts, services.values.accountFetchProgress, [webId] { return webId; },
        [&claimed] { return currentValue(claimed); }, [&backend] { return backend.refreshClaimedAddress(); },
        [this, &accounts = services.values.mailAccounts](const ComposeRequest& request) {
            compose(request, accounts.value());
        },
        [this](Attachment attachment) { return saveAttachment(m_savePicker, std::move(attachment)); },
        [this] { m_scaffold->openSubpage(ScaffoldViewModel::Subpage::Message); },
        [this] {
            // Checked first, so that a different subpage opened meanwhile is not closed.
            if (m_scaffold->subpage() == ScaffoldViewModel::Subpage::Message)
                m_scaffold->clearSubpage();
        } };
    m_messageList = std::make_unique<MainViewModel>(std::move(lists), m_lists, webId, [this](const QString& folder) {
        std::optional<MailPage> page;
        if (const auto found = m_scaffold->mailPage(folder))
            page = MailPage { found->first, found->second };
        return page;
    });
    // webId is moved away only here, after the list and its callback have taken their copies.
    m_scaffold = std::make_unique<ScaffoldViewModel>(ScaffoldViewModel::Services { services.backend, services.values,
        services.snackBar, m_lists, services.timer ? *services.timer : m_ownTimer,
        services.jitter ? services.jitter : systemJitter(), std::move(services.openExternal), std::move(webId) });
    if (services.pod)
        m_files = std::make_unique<PodFilesViewModel>(*services.pod);
    // Runs for each change that ends on something other than Message, so also for one between two
    // other subpages.
    connect(m_scaffold.get(), &ScaffoldViewModel::subpageChanged, this, [this] {
        if (m_scaffold->subpage() != ScaffoldViewModel::Subpage::Message)
            m_messageList->subpageClosed();
    });
}

void Session::compose(const ComposeRequest& request, const QList<MailAccount>& accounts)
{
    using Intent = ComposeRequest::Intent;
    // Without an original message there is nothing to answer or forward, so every intent then
    // opens a new message; the branches below may rely on request.message.
    if (request.intent == Intent::newMessage || !request.message) {
        m_composeOverlay.openNew(request.accountId);
    } else if (request.intent == Intent::reply) {
        m_composeOverlay.openReply(*request.message, request.accountId);
    } else if (request.intent == Intent::forward) {
        m_composeOverlay.openForward(*request.message, request.accountId);
    } else {
        // The addresses of all mail accounts, in lower case, go to replyAllCc along with the
        // claimed address, to keep the user off the copy list.
        QStringList own;
        for (const MailAccount& account : accounts)
            own << account.emailAddress.toLower();
        m_composeOverlay.openReplyAll(*request.message,
            replyAllCc(*request.message, request.webId, request.claimedAddress, own), request.accountId,
            request.replyAllTo);
    }
}

Session::~Session()
{
    // The scaffold first: its polling may still hold the lists' handles.
    m_scaffold.reset();
    // m_lists and m_ownTimer are members and outlive this body, so they are still there while the
    // view models go.
    m_messageList.reset();
    m_files.reset();
}

void Session::start()
{
    m_messageList->start();
    m_scaffold->start();
}

// Only the polling ends here; the view models stay until the session is destroyed.
void Session::stop()
{
    m_scaffold->polling().stop();
}

} // namespace corvane
