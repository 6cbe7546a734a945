#include "app/shell/app_services.h"

#include "app/login/browser_opener.h"
#include "app/mailview/pod_mail_folder_source.h"
#include "pod/auth/keychain_secret_store.h"
#include "pod/auth/solid_session.h"
#include "pod/client/pod_client.h"
#include "store/cache/mail_cache.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/pod_client_key_access.h"
#include "store/store_reset.h"

namespace corvane {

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
    m_mail.reset();
    store::setMailKeyAccess(nullptr); // the Pod client it reads goes next
}

ShellServices AppServices::shellServices()
{
    return ShellServices { *m_signIn, *m_keys, *m_mail, &openSignInPage };
}

} // namespace corvane
