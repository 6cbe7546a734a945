#include "app/shell/app_services.h"

#include "app/login/browser_opener.h"
#include "pod/auth/keychain_secret_store.h"
#include "pod/auth/solid_session.h"
#include "pod/client/pod_client.h"
#include "store/cache/mail_cache.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/pod_client_key_access.h"
#include "store/store_reset.h"

#include "app/services/link_launcher.h"

#include <exception>

namespace corvane {

// What the main window calls in the rest of the program. The external accounts, the
// mail service and the account pulls are not part of the program yet: until they are,
// their values stay at their start and their calls do nothing.
class AppServices::Scaffold final : public ScaffoldBackend {
public:
    explicit Scaffold(PodMailFolderSource& mail)
        : m_mail(mail)
    {
    }

    QCoro::Task<void> watchConnectivity() override { co_return; }
    QCoro::Task<void> loadMailAccounts() override { co_return; }
    QCoro::Task<void> pullInboundMail() override { co_return; }
    QCoro::Task<void> refreshClaimedAddress() override { co_return; }
    QCoro::Task<int> unreadInboxCount(QString folder) override
    {
        co_return co_await m_mail.store().unreadInboxCount(std::move(folder));
    }
    QCoro::Task<void> ensureAccountFolder(QString accountId) override
    {
        co_await m_mail.store().files().ensureAccountFolder(std::move(accountId));
    }
    QCoro::Task<int> pullAllAccountsMail(std::optional<QString>) override { co_return 0; }
    QCoro::Task<void> drainPendingOps() override { co_return; }
    void reconnectAccount(const MailAccount&) override { }
    QCoro::Task<void> clearMailAccounts() override
    {
        mailAccounts.set({});
        co_return;
    }

    ScaffoldValues values()
    {
        return { mailAccounts, isOffline, claimedAddress, claimedAddressCheckFailed, accountsNeedingReconnect,
            accountsPullFailing, accountsDeleteFailing, accountFetchProgress };
    }

    Observable<QList<MailAccount>> mailAccounts;
    Observable<bool> isOffline { false };
    Observable<std::optional<QString>> claimedAddress;
    Observable<bool> claimedAddressCheckFailed { false };
    Observable<QSet<QString>> accountsNeedingReconnect;
    Observable<QSet<QString>> accountsPullFailing;
    Observable<QSet<QString>> accountsDeleteFailing;
    Observable<QMap<QString, int>> accountFetchProgress;

private:
    PodMailFolderSource& m_mail;
};

AppServices::AppServices()
    : m_secrets(std::make_unique<pod::KeychainSecretStore>())
    , m_session(std::make_unique<pod::SolidSession>(*m_secrets))
    , m_pod(std::make_unique<pod::PodClient>(*m_session, *m_secrets))
    , m_signIn(std::make_unique<SolidSessionSignIn>(*m_session))
    , m_keys(std::make_unique<KeyManagerBackend>(*m_pod))
{
    // Envelopes and the local cache reach the user's keys through this Pod client; it
    // reports nobody signed in until someone is.
    store::setMailKeyAccess(store::makePodClientKeyAccess(*m_pod));
    m_mail = std::make_unique<PodMailFolderSource>(*m_pod, store::mailCrypto(), store::mailCache());
    m_scaffold = std::make_unique<Scaffold>(*m_mail);
    // The Pod roots learnt, the keys held and the mail store's values belong to the user
    // who signs out.
    m_resetIds = {
        registerProcessReset(QStringLiteral("Pod client"), [this] { m_pod->reset(); }),
        registerProcessReset(QStringLiteral("mail store"), [] { resetMailStore(); }),
    };
}

AppServices::~AppServices()
{
    for (const ProcessResetId id : m_resetIds)
        unregisterProcessReset(id);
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
        } };
}

} // namespace corvane
