#pragma once
// One user of the test Solid server, signed in with the client credentials the fixture
// issued, with a Pod client whose keys are unlocked. Every suite that unlocks a test user's
// Pod uses the same made-up security key, so suites can share the server's users.

#include "pod/auth/memory_secret_store.h"
#include "pod/auth/solid_session.h"
#include "pod/client/pod_client.h"
#include "pod/keys/key_file_acl.h"
#include "support/async.h"
#include "support/solid_fixture.h"

#include <QRandomGenerator>

#include <memory>

namespace corvane::test {

inline const QString kTestSecurityKey = QStringLiteral("made-up test security key");

struct SignedInPod {
    pod::MemorySecretStore secrets;
    pod::SolidSession session{secrets};
    pod::PodClient pod{session, secrets};
    SolidTestUser user;

    /// Signs `user` in and learns the Pod root; with `unlock`, also unlocks (on first use
    /// initialises) the Pod's keys.
    static std::unique_ptr<SignedInPod> signIn(const SolidTestServer& server, const SolidTestUser& user, bool unlock = true)
    {
        auto signedIn = std::make_unique<SignedInPod>();
        signedIn->user = user;
        runTask(signedIn->session.signInWithClientCredentials(server.baseUrl, user.clientId, user.clientSecret));
        runTask(signedIn->pod.podRootOf());
        if (unlock)
            runTask(signedIn->pod.keys().initialisePodKeys(kTestSecurityKey));
        return signedIn;
    }
};

/// A name no earlier run of the suite has used on this server.
inline QString uniqueName(const QString& prefix)
{
    return prefix + QString::number(QRandomGenerator::global()->generate64(), 36);
}

/// Lets everyone read `url` (written by `owner`), as a real profile or public key file is:
/// others read those without credentials.
inline void makePublic(pod::PodClient& owner, const QUrl& url)
{
    runTask(owner.createResourceAt(QUrl(url.toString() + QStringLiteral(".acl")),
                                   pod::keyFileAclDocument(url, owner.webId().value_or(QString()), true)));
}

} // namespace corvane::test
