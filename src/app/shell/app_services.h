#pragma once
// The program's real services, made once per process: the device keychain, the Solid
// session, the Pod client with its key manager, the main screen's mail from the Pod, and
// what the main window calls and watches.

#include "app/keys/security_key_backend.h"
#include "app/login/sign_in_backend.h"
#include "app/mailview/pod_mail_folder_source.h"
#include "app/scaffold/scaffold_backend.h"
#include "app/shell/app_shell.h"
#include "app/shell/process_state.h"

#include <memory>
#include <vector>

namespace corvane::pod {
class PodClient;
class SecretStore;
class SolidSession;
} // namespace corvane::pod

namespace corvane {

class AppServices {
public:
    AppServices();
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    ShellServices shellServices();
    pod::SolidSession& session() { return *m_session; }
    pod::PodClient& podClient() { return *m_pod; }

private:
    class Scaffold;

    std::unique_ptr<pod::SecretStore> m_secrets;
    std::unique_ptr<pod::SolidSession> m_session;
    std::unique_ptr<pod::PodClient> m_pod;
    std::unique_ptr<SolidSessionSignIn> m_signIn;
    std::unique_ptr<KeyManagerBackend> m_keys;
    std::unique_ptr<PodMailFolderSource> m_mail;
    std::unique_ptr<Scaffold> m_scaffold;
    std::vector<ProcessResetId> m_resetIds;
};

} // namespace corvane
