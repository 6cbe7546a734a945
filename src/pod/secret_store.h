#pragma once
// Secrets kept on the device (the cached security key, the stored sign-in session).
// The desktop uses the platform keychain; where none is available, nothing is stored
// and the program asks again. Never a file in the clear.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvane::pod {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    /// Returns false when the secret could not be kept (no keychain): callers then ask again later.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

} // namespace corvane::pod
