#include "app/shell/app_services.h"

#include "app/login/browser_opener.h"
#include "base/app_settings.h"
#include "base/log.h"
#include "pod/auth/keychain_secret_store.h"
#include "pod/auth/plain_http.h"
#include "pod/auth/solid_session.h"
#include "pod/client/change_watch.h"
#include "pod/client/pod_client.h"
#include "store/cache/mail_cache.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/pod_client_key_access.h"
#include "store/store_reset.h"

#include "app/services/desktop_notifier.h"
#include "app/services/link_launcher.h"
#include "mail/accounts/external_accounts.h"
#include "mail/microsoft/microsoft_tokens.h"
#include "mail/service/account_state.h"
#include "mail/service/connectivity_state.h"
#include "mail/service/corvane_server_api.h"
#include "mail/service/solid_service_account.h"

#include <exception>
#include <stdexcept>

namespace corvane {

// What the main window calls in the rest of the program: the external account store, the
// mail service client with its reachability watch and claimed address, and the mail store.
class AppServices::Scaffold final : public ScaffoldBackend {
public:
    Scaffold(pod::SolidSession& session, pod::PodClient& pod, PodMailFolderSource& mail)
        : m_pod(pod)
        , m_mail(mail)
        , m_serviceAccount(session, pod)
        , m_service(m_serviceAccount)
        , m_accounts(pod, mail.store())
    {
    }

    // The signed-in user's Microsoft token holder, the one the shared mail transport asks
    // while the session lasts; its cached access tokens go with it at sign-out.
    void beginSession() override
    {
        endSession();
        m_microsoftIdentity = std::make_unique<MicrosoftIdentity>(MicrosoftIdentitySettings::from(appSettings()));
        m_microsoftTokens = std::make_unique<MicrosoftTokens>(*m_microsoftIdentity, m_accounts);
        m_microsoftTokensInUse = std::make_unique<MicrosoftTokensInUse>(*m_microsoftTokens);
    }
    void endSession() override
    {
        m_microsoftTokensInUse.reset();
        m_microsoftTokens.reset();
        m_microsoftIdentity.reset();
    }
    QCoro::Task<void> watchConnectivity() override
    {
        connectivity().watchConnectivity();
        co_return;
    }
    QCoro::Task<void> reconcileIfOffline() override { co_await connectivity().reconcileIfOffline(); }
    QCoro::Task<void> loadMailAccounts() override { co_await m_accounts.loadMailAccounts(); }
    QCoro::Task<void> pullInboundMail() override
    {
        if (serviceUsable())
            co_await m_service.pullInboundMail();
    }
    QCoro::Task<void> refreshClaimedAddress() override
    {
        if (serviceUsable())
            co_await corvane::refreshClaimedAddress(m_service);
    }
    QCoro::Task<int> unreadInboxCount(QString folder) override
    {
        co_return co_await m_mail.store().unreadInboxCount(std::move(folder));
    }
    QCoro::Task<QList<Message>> unreadInboxMessages(QString folder) override
    {
        QList<Message> unread = co_await m_mail.store().syncInboxMessages(std::move(folder));
        unread.removeIf([](const Message& message) { return message.read; });
        co_return unread;
    }
    QCoro::Task<QString> fetchChangelog() override
    {
        const pod::HttpResponse response = co_await m_web.getFollowingRedirects(QUrl(appSettings().changelogUrl));
        if (response.status != 200)
            throw std::runtime_error(QStringLiteral("The changelog answered %1.").arg(response.status).toStdString());
        co_return QString::fromUtf8(response.body);
    }
    void showDesktopNotification(const QString& title, const QString& body) override { m_notifier->notify(title, body); }
    QCoro::Task<void> ensureAccountFolder(QString accountId) override
    {
        co_await m_mail.store().files().ensureAccountFolder(std::move(accountId));
    }
    void watchFolders(QStringList folders, std::function<void(const QString&)> changed) override
    {
        const QUrl root = m_pod.podRoot();
        if (folders.isEmpty() || root.isEmpty()) {
            m_changes.reset();
            return;
        }
        m_changed = std::move(changed);
        if (!m_changes) {
            m_changes = std::make_unique<pod::ChangeWatch>(
                [&pod = m_pod](QUrl topic, std::optional<QDateTime> endAt) { return pod.subscribeToChanges(topic, endAt); });
            QObject::connect(m_changes.get(), &pod::ChangeWatch::changed, [this](const QUrl& topic, const QUrl& object) {
                // The folder's read state and access documents are not mail; the program
                // writes the state itself while listing, which must not list again.
                const QString name = pod::lastSegmentOf(object);
                if (name == QLatin1String(".state.ttl") || name.endsWith(QLatin1String(".acl")))
                    return;
                if (const QString folder = m_watchedFolders.value(topic.toString()); !folder.isEmpty() && m_changed)
                    m_changed(folder);
            });
            QObject::connect(m_changes.get(), &pod::ChangeWatch::connectedChanged,
                [this](const QUrl& topic, bool connected, const QString&) {
                    if (connected)
                        logLine(u"AppScaffold", QStringLiteral("changes of %1 are pushed")
                                                    .arg(m_watchedFolders.value(topic.toString())));
                });
        }
        m_watchedFolders.clear();
        QList<QUrl> topics;
        for (const QString& folder : folders) {
            const QUrl url = pod::containerUrlIn(root, pod::dataDirectoryPath() + u'/' + folder);
            m_watchedFolders.insert(url.toString(), folder);
            topics.append(url);
        }
        m_changes->setTopics(topics);
    }
    QCoro::Task<void> clearMailAccounts() override
    {
        m_accounts.clearMailAccounts();
        co_return;
    }

    // Pulling the external accounts and carrying queued deletions out on their servers are
    // not part of the program yet: until they are, the pull finds nothing, the drain does
    // nothing, and the values they publish stay empty. This is the one place they plug in.
    QCoro::Task<int> pullAllAccountsMail(std::optional<QString>) override { co_return 0; }
    QCoro::Task<void> drainPendingOps() override { co_return; }
    void reconnectAccount(const MailAccount&) override { }
    Observable<QSet<QString>> accountsPullFailing;
    Observable<QSet<QString>> accountsDeleteFailing;
    Observable<QMap<QString, int>> accountFetchProgress;

    ScaffoldValues values()
    {
        return { mailAccounts(), isOffline(), claimedAddress(), claimedAddressCheckFailed(),
            accountsNeedingReconnect(), accountsPullFailing, accountsDeleteFailing, accountFetchProgress };
    }

    /// New mail moved into a receiving folder before the message list lists it: for the
    /// inbox the service's mail for the claimed address (nothing while offline). An
    /// account folder's pull plugs in with the account pulling above; until then it
    /// finds nothing.
    QCoro::Task<void> pullInto(QString folderId)
    {
        if (folderId == u"inbox" && !isOffline().value() && serviceUsable())
            co_await m_service.pullInboundMail();
    }

    /// Sign-out: the values of the user who leaves.
    void reset()
    {
        resetAccountState();
        accountsNeedingReconnect().set({});
        accountsPullFailing.set({});
        accountsDeleteFailing.set({});
        accountFetchProgress.set({});
        m_noServiceLogged = false;
        m_changes.reset();
        m_changed = nullptr;
        endSession();
    }

private:
    // The service knows the user by the ID token of a sign-in through the browser. A
    // sign-in with client credentials (scripts, the local demo) has none: the service is
    // not asked at all then, instead of failing on every poll.
    bool serviceUsable()
    {
        if (!m_serviceAccount.idToken().isEmpty())
            return true;
        if (!m_noServiceLogged) {
            m_noServiceLogged = true;
            logLine(u"mail_server_client", QStringLiteral("this sign-in has no ID token; the mail service is not used"));
        }
        return false;
    }

    pod::PodClient& m_pod;
    PodMailFolderSource& m_mail;
    // Pushed changes of the watched folders (container URL -> folder id).
    std::unique_ptr<pod::ChangeWatch> m_changes;
    QHash<QString, QString> m_watchedFolders;
    std::function<void(const QString&)> m_changed;
    std::unique_ptr<DesktopNotifier> m_notifier = makeSystemNotifier();
    pod::PlainHttp m_web; // the product's web site: no credentials
    bool m_noServiceLogged = false;
    SolidServiceAccount m_serviceAccount;
    CorvaneServerApi m_service;
    // Made when the main window first asks: loading the platform's network information
    // backend is not needed for the login screen, and would delay its first frame.
    ConnectivityWatch& connectivity()
    {
        if (!m_watch) {
            m_monitor = std::make_unique<SystemConnectivityMonitor>();
            m_watch = std::make_unique<ConnectivityWatch>(*m_monitor);
        }
        return *m_watch;
    }

    std::unique_ptr<SystemConnectivityMonitor> m_monitor;
    std::unique_ptr<ConnectivityWatch> m_watch; // declared after the monitor it watches
    ExternalAccounts m_accounts;
    std::unique_ptr<MicrosoftIdentity> m_microsoftIdentity;
    std::unique_ptr<MicrosoftTokens> m_microsoftTokens;
    std::unique_ptr<MicrosoftTokensInUse> m_microsoftTokensInUse;
};

AppServices::AppServices()
    : m_secrets(pod::deviceSecretStore())
    , m_session(std::make_unique<pod::SolidSession>(*m_secrets))
    , m_pod(std::make_unique<pod::PodClient>(*m_session, *m_secrets))
    , m_signIn(std::make_unique<SolidSessionSignIn>(*m_session))
    , m_keys(std::make_unique<KeyManagerBackend>(*m_pod))
{
    // Envelopes and the local cache reach the user's keys through this Pod client; it
    // reports nobody signed in until someone is.
    store::setMailKeyAccess(store::makePodClientKeyAccess(*m_pod));
    m_mail = std::make_unique<PodMailFolderSource>(*m_pod, store::mailCrypto(), store::mailCache());
    m_scaffold = std::make_unique<Scaffold>(*m_session, *m_pod, *m_mail);
    m_mail->setPull([scaffold = m_scaffold.get()](QString folderId) { return scaffold->pullInto(folderId); });
    // The Pod roots learnt, the keys held and the mail store's values belong to the user
    // who signs out.
    m_resetIds = {
        registerProcessReset(QStringLiteral("Pod client"), [this] { m_pod->reset(); }),
        registerProcessReset(QStringLiteral("mail store"), [] { resetMailStore(); }),
        registerProcessReset(QStringLiteral("mail service values"), [this] { m_scaffold->reset(); }),
    };
}

AppServices::~AppServices()
{
    for (const ProcessResetId id : m_resetIds)
        unregisterProcessReset(id);
    m_mail->setPull(nullptr);
    m_scaffold.reset();
    m_mail.reset();
    store::setMailKeyAccess(nullptr); // the Pod client it reads goes next
}

ShellServices AppServices::shellServices()
{
    return ShellServices { *m_signIn, *m_keys, *m_mail, *m_scaffold, m_scaffold->values(), &openSignInPage,
        [](const QUrl& url) {
            try {
                return urlLauncher().launch(url);
            } catch (const std::exception&) {
                return false;
            }
        },
        m_pod.get() };
}

} // namespace corvane
