#include "app/keys/security_key_backend.h"

#include "pod/keys/key_manager.h"

#include <utility>

namespace corvane {

QCoro::Task<bool> KeyManagerBackend::hasSecurityKey()
{
    co_return co_await m_keys.hasSecurityKey();
}

QCoro::Task<bool> KeyManagerBackend::podHasKeys()
{
    co_return co_await m_keys.podHasKeys();
}

QCoro::Task<void> KeyManagerBackend::initialisePodKeys(QString securityKey)
{
    co_await m_keys.initialisePodKeys(std::move(securityKey));
}

QCoro::Task<void> KeyManagerBackend::setSecurityKey(QString securityKey)
{
    co_await m_keys.setSecurityKey(std::move(securityKey));
}

QCoro::Task<void> KeyManagerBackend::changeSecurityKey(QString oldKey, QString newKey)
{
    co_await m_keys.changeSecurityKey(std::move(oldKey), std::move(newKey));
}

QCoro::Task<void> KeyManagerBackend::forgetSecurityKey()
{
    co_await m_keys.forgetSecurityKey();
}

} // namespace corvane
