#pragma once
// The desktop's SecretStore: the platform keychain (Secret Service, Keychain, Credential
// Manager) through QtKeychain. Without a keychain service, writes report failure and
// nothing is stored: there is no fallback to a file.

#include "pod/secret_store.h"

#include <memory>

namespace corvane::pod {

class KeychainSecretStore final : public SecretStore {
public:
    /// `service` groups this program's entries in the keychain.
    explicit KeychainSecretStore(QString service = QStringLiteral("Corvane"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString service_;
};

/// The store the settings choose for the device (`device_keychain`): the keychain
/// ("system"), or memory only ("memory": the run leaves nothing behind, as the local demo
/// wants).
std::unique_ptr<SecretStore> deviceSecretStore();

} // namespace corvane::pod
