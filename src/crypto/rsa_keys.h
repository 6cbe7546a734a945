#pragma once
// RSA keys and their text forms.
// - PEM (RFC 7468): keys are written as PKCS#1 ("RSA PRIVATE KEY", "RSA PUBLIC KEY"); readers
//   also accept PKCS#8 private keys and SubjectPublicKeyInfo public keys, and a public key
//   given as the bare base64 body of its PEM (as public key files publish it). The form is
//   told apart by the key's ASN.1 structure, so a body under the other label of its kind
//   still reads; labels of other kinds and encrypted PEM are refused.
// - JSON Web Keys (RFC 7517, 7518): numbers written by `_jwkInt`.
// A key object holds one imported OpenSSL key: cheap to copy, and usable by several threads
// at once (each operation makes its own context; the key itself is only read).

#include <QString>
#include <QStringView>

#include <openssl/types.h>

#include <memory>

namespace corvane::crypto {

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

    /// PKCS#1 or SubjectPublicKeyInfo, as PEM or as the bare base64 run of its DER.
    /// Throws CryptoError.
    static RsaPublicKey fromPem(QStringView text);
    /// Throws CryptoError.
    static RsaPublicKey fromJwk(const RsaPublicJwk& jwk);

    bool isNull() const { return !m_key; }
    RsaPublicJwk jwk() const;
    /// "-----BEGIN RSA PUBLIC KEY-----" PEM text, lines of 64 characters.
    QString pkcs1Pem() const;
    /// Size of the modulus in bits (0 without a key).
    int bits() const;
    EVP_PKEY* handle() const { return m_key.get(); }

private:
    friend class RsaPrivateKey;
    std::shared_ptr<EVP_PKEY> m_key;
};

class RsaPrivateKey {
public:
    RsaPrivateKey() = default;  // no key; every use fails

    /// A fresh key (public exponent 65537). CPU-heavy: run it in the background worker.
    static RsaPrivateKey generate(int bits = 2048);
    /// PKCS#1 or unencrypted PKCS#8 PEM text. Throws CryptoError.
    static RsaPrivateKey fromPem(QStringView text);
    /// Imports a private JWK (CRT numbers included). Throws CryptoError.
    static RsaPrivateKey fromJwk(const RsaPrivateJwk& jwk);

    bool isNull() const { return !m_key; }
    RsaPrivateJwk jwk() const;
    RsaPublicKey publicKey() const;
    /// "-----BEGIN RSA PRIVATE KEY-----" PEM text. Secret: wipe it after use.
    QString pkcs1Pem() const;
    int bits() const;
    EVP_PKEY* handle() const { return m_key.get(); }

private:
    std::shared_ptr<EVP_PKEY> m_key;
};

/// A fresh key pair as PKCS#1 PEM texts: what a background worker hands back.
struct RsaKeyPairPem {
    QString privateKeyPem;
    QString publicKeyPem;
};
RsaKeyPairPem generateRsaKeyPairPem(int bits = 2048);

/// PEM text without its BEGIN and END lines, the remaining lines joined with nothing
/// between them: one base64 run.
QString pemBody(QStringView pem);

} // namespace corvane::crypto
