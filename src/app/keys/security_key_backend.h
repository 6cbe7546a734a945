#pragma once
// What the security-key prompt needs of the key manager. The program uses the real key
// manager (KeyManagerBackend); tests may script failures a real Pod does not produce.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace corvane::pod {
class KeyManager;
class PodClient;
} // namespace corvane::pod

namespace corvane {

class SecurityKeyBackend {
public:
    virtual ~SecurityKeyBackend() = default;
    /// True when a key is cached on the device and verifies against the Pod.
    virtual QCoro::Task<bool> hasSecurityKey() = 0;
    virtual QCoro::Task<bool> podHasKeys() = 0;
    /// First use of the Pod: creates its keys under `securityKey`.
    virtual QCoro::Task<void> initialisePodKeys(QString securityKey) = 0;
    /// Throws "Unable to verify the security key!" for a wrong key.
    virtual QCoro::Task<void> setSecurityKey(QString securityKey) = 0;
    /// Answers the URLs of the files whose keys did not open with the old key either.
    virtual QCoro::Task<QStringList> changeSecurityKey(QString oldKey, QString newKey) = 0;
    virtual QCoro::Task<void> forgetSecurityKey() = 0;
};

/// The prompt's view of the key manager of the process's Pod client (not owned). The key
/// manager finds the user's Pod through the client, which learns the Pod root from the
/// WebID profile on first need: each operation makes sure it has.
class KeyManagerBackend final : public SecurityKeyBackend {
public:
    explicit KeyManagerBackend(pod::PodClient& pod)
        : m_pod(pod)
    {
    }

    QCoro::Task<bool> hasSecurityKey() override;
    QCoro::Task<bool> podHasKeys() override;
    QCoro::Task<void> initialisePodKeys(QString securityKey) override;
    QCoro::Task<void> setSecurityKey(QString securityKey) override;
    QCoro::Task<QStringList> changeSecurityKey(QString oldKey, QString newKey) override;
    QCoro::Task<void> forgetSecurityKey() override;

private:
    QCoro::Task<pod::KeyManager*> keys();

    pod::PodClient& m_pod;
};

} // namespace corvane
