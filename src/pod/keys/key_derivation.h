#pragma once
// How keys come from the user's security key. Version 2 (every Pod set up now): Argon2id,
// then HKDF-SHA-256 twice with two fixed labels, one for the master key and one for the
// value stored to verify the security key. Version 1 (older Pods, read and migrated only):
// truncated hex digests.

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace corvane::pod {

inline constexpr int kSaltSize = 16;

/// Argon2id (RFC 9106, version 0x13): parallelism 4, 10000 KiB, 1 pass, 32 bytes out.
QByteArray argon2id(const QByteArray& password, const QByteArray& salt);
/// How many times argon2id has run in this process.
int argon2idRunCount();

/// HKDF with HMAC-SHA-256 (RFC 5869).
QByteArray hkdfSha256(const QByteArray& inputKey, const QByteArray& salt, QByteArrayView info, int length);

/// Lowercase hex digests of `data`.
QString sha224Hex(const QByteArray& data);
QString sha256Hex(const QByteArray& data);

struct DerivedKeys {
    QByteArray masterKey;   // 32 bytes
    QString verification;   // as stored in the master key file
};

/// Key version 2: Argon2id of the security key with `salt`, then HKDF with the same salt.
DerivedKeys deriveKeysV2(const QString& securityKey, const QByteArray& salt);
/// Key version 1: SHA-224 hex (first 32 characters) to verify, and the UTF-8 bytes of the
/// first 32 characters of the SHA-256 hex as the master key.
DerivedKeys deriveKeysV1(const QString& securityKey);

/// Equal-length comparison over every character, with no early exit.
bool constantTimeEquals(QStringView a, QStringView b);

} // namespace corvane::pod
