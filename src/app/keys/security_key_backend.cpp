/*
 * Passes the prompt's operations on to the key manager of the shared Pod client, waiting first
 * until the client has worked out the Pod root.
 */
#include "app/keys/security_key_backend.h"

#include "pod/client/pod_client.h"
#include "pod/keys/key_manager.h"

#include <utility>

namespace corvane {

QCoro::Task<pod::KeyManager*> KeyManagerBackend::keys()
{
    co_await m_pod.podRootOf();
    co_return &m_pod.keys();
}

QCoro::Task<bool> KeyManagerBackend::hasSecurityKey()
{
    co_return co_await (co_await keys())->hasSecurityKey();
}

QCoro::Task<bool> KeyManagerBackend::podHasKeys()
{
    co_return co_await (co_await keys())->podHasKeys();
}

QCoro::Task<void> KeyManagerBackend::initialisePodKeys(QString securityKey)
{
    co_await (co_await keys())->initialisePodKeys(std::move(securityKey));
}

QCoro::Task<void> KeyManagerBackend::setSecurityKey(QString securityKey)
{
    co_await (co_await keys())->setSecurityKey(std::move(securityKey));
}

QCoro::Task<QStringList> KeyManagerBackend::changeSecurityKey(QString oldKey, QString newKey)
{
    co_return co_await (co_await keys())->changeSecurityKey(std::move(oldKey), std::move(newKey));
}

QCoro::Task<void> KeyManagerBackend::forgetSecurityKey()
{
    // Does not go through keys(), so forgetting the key neither waits for the Pod root nor fails
    // because that look-up did.
    co_await m_pod.keys().forgetSecurityKey();
}

} // namespace corvane
