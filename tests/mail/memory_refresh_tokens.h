#pragma once
// Refresh tokens in memory, for suites that need a token holder; the Pod-backed store has
// its own suite.

#include "mail/microsoft/microsoft_tokens.h"

#include <QHash>
#include <QString>

#include <optional>
#include <stdexcept>

namespace corvane::test {

class MemoryRefreshTokens : public OAuthRefreshTokenStore {
public:
    QCoro::Task<std::optional<QString>> readOAuthRefreshToken(QString accountId) override
    {
        ++reads;
        co_return tokens.contains(accountId) ? std::optional<QString>(tokens.value(accountId)) : std::nullopt;
    }
    QCoro::Task<void> writeOAuthRefreshToken(QString accountId, std::optional<QString> token) override
    {
        if (failWrites)
            throw std::runtime_error("Cannot reach the Pod.");
        if (token)
            tokens.insert(accountId, *token);
        else
            tokens.remove(accountId);
        co_return;
    }
    QHash<QString, QString> tokens;
    int reads = 0;
    bool failWrites = false;
};

} // namespace corvane::test
