#pragma once
// Secrets held in this process only: for tests and for headless runs without a keychain,
// where nothing may be written to disk in the clear.

#include "pod/secret_store.h"

#include <QHash>

namespace corvane::pod {

class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        const auto found = m_values.constFind(key);
        if (found == m_values.cend())
            co_return std::nullopt;
        co_return *found;
    }

    QCoro::Task<bool> write(QString key, QString value) override
    {
        m_values.insert(key, value);
        co_return true;
    }

    QCoro::Task<void> remove(QString key) override
    {
        m_values.remove(key);
        co_return;
    }

    bool contains(const QString& key) const { return m_values.contains(key); }

private:
    QHash<QString, QString> m_values;
};

} // namespace corvane::pod
