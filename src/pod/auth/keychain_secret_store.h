#pragma once
// The desktop's SecretStore: the platform keychain (Secret Service, Keychain, Credential
// Manager) through QtKeychain. Without a keychain service, writes report failure and
// nothing is stored: there is no fallback to a file.

#include "pod/secret_store.h"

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

} // namespace corvane::pod
