#include "app/shell/app_services.h"

#include "app/login/browser_opener.h"
#include "pod/auth/keychain_secret_store.h"
#include "pod/auth/solid_session.h"
#include "pod/client/pod_client.h"

namespace corvane {
namespace {

// Until the Pod mail store provides the folder listings, the main screen shows empty
// folders rather than guessing at the Pod's mail files itself.
class EmptyMailFolderSource final : public MailFolderSource {
public:
    QCoro::Task<std::vector<Message>> listFolder(QString) override { co_return std::vector<Message> {}; }
    QCoro::Task<void> clearLocalCaches() override { co_return; }
};

} // namespace

AppServices::AppServices()
    : m_secrets(std::make_unique<pod::KeychainSecretStore>())
    , m_session(std::make_unique<pod::SolidSession>(*m_secrets))
    , m_pod(std::make_unique<pod::PodClient>(*m_session, *m_secrets))
    , m_signIn(std::make_unique<SolidSessionSignIn>(*m_session))
    , m_keys(std::make_unique<KeyManagerBackend>(*m_pod))
    , m_mail(std::make_unique<EmptyMailFolderSource>())
{
    // The Pod roots learnt and the keys held belong to the user who signs out.
    m_resetId = registerProcessReset(QStringLiteral("Pod client"), [this] { m_pod->reset(); });
}

AppServices::~AppServices()
{
    unregisterProcessReset(m_resetId);
}

ShellServices AppServices::shellServices()
{
    return ShellServices { *m_signIn, *m_keys, *m_mail, &openSignInPage };
}

} // namespace corvane
