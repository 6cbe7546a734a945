#pragma once
// A SecretStore that keeps secrets in this process only: tests, and machines without a
// keychain where nothing may outlive the run.

#include "pod/secret_store.h"

#include <QHash>

namespace corvane::pod {

class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        const auto it = values_.constFind(key);
        co_return it == values_.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<bool> write(QString key, QString value) override
    {
        values_.insert(key, value);
        co_return true;
    }
    QCoro::Task<void> remove(QString key) override
    {
        values_.remove(key);
        co_return;
    }

private:
    QHash<QString, QString> values_;
};

} // namespace corvane::pod
