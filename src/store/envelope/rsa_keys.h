#pragma once
// RSA keys of envelopes. Keys reach the cipher as JSON Web Keys whose numbers are written
// by `_jwkInt`; a key object holds the key imported from its JWK, so decoding many files
// with one key object imports it once. Key objects are cheap to copy and may be used by
// several threads at once (an imported OpenSSL key is read-only).

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <openssl/types.h>

#include <memory>

namespace corvane::store {

/// A number of a JSON Web Key: its big-endian bytes without leading zero bytes (one zero
/// byte for 0; the same as its lowercase hex digits with a "0" put in front when their
/// count is odd) in base64url without "=" padding. 65537 gives "AQAB".
QString _jwkInt(const BIGNUM* number);

struct RsaPublicJwk {
    QString kty = QStringLiteral("RSA");
    QString n;
    QString e;
};

/// Private numbers: handle like the key itself (never log, never store in the clear).
struct RsaPrivateJwk {
    QString kty = QStringLiteral("RSA");
    QString n;
    QString e;
    QString d;
    QString p;
    QString q;
    QString dp;  // d mod (p - 1)
    QString dq;  // d mod (q - 1)
    QString qi;  // q^-1 mod p
};

class RsaPublicKey {
public:
    RsaPublicKey() = default;  // no key; every use fails

    /// Parses PEM text labelled RSA PUBLIC KEY (PKCS#1). Throws MailCryptoError.
    static RsaPublicKey fromPkcs1Pem(QStringView pem);
    /// Imports a public JWK. Throws MailCryptoError.
    static RsaPublicKey fromJwk(const RsaPublicJwk& jwk);

    bool isNull() const { return !m_key; }
    RsaPublicJwk jwk() const;
    /// Size of the modulus in bits.
    int bits() const;
    EVP_PKEY* handle() const { return m_key.get(); }

private:
    std::shared_ptr<EVP_PKEY> m_key;
};

class RsaPrivateKey {
public:
    RsaPrivateKey() = default;  // no key; every use fails

    /// Parses PEM text labelled RSA PRIVATE KEY (PKCS#1) or PRIVATE KEY (PKCS#8), goes
    /// through its JWK and imports that. Encrypted PEM is refused. Throws MailCryptoError.
    static RsaPrivateKey fromPem(QStringView pem);
    /// Imports a private JWK (CRT numbers included). Throws MailCryptoError.
    static RsaPrivateKey fromJwk(const RsaPrivateJwk& jwk);

    bool isNull() const { return !m_key; }
    RsaPrivateJwk jwk() const;
    RsaPublicKey publicKey() const;
    EVP_PKEY* handle() const { return m_key.get(); }

private:
    std::shared_ptr<EVP_PKEY> m_key;
};

/// The PEM text of a public key body as published in a public key file: one base64 run
/// between the RSA PUBLIC KEY encapsulation boundaries (RFC 7468).
QString rsaPublicKeyPemFromBody(QStringView base64Body);

} // namespace corvane::store
