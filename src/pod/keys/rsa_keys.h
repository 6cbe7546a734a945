#pragma once
// The user's RSA key pair as PEM text. Keys are written as PKCS#1 ("RSA PRIVATE KEY",
// "RSA PUBLIC KEY"); readers also accept PKCS#8 private keys and SubjectPublicKeyInfo
// public keys, telling the forms apart by their ASN.1 structure rather than their label.

#include <QString>
#include <QStringView>

#include <openssl/types.h>

#include <memory>

namespace corvane::pod {

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const;
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

struct RsaKeyPairPem {
    QString privateKeyPem;  // PKCS#1
    QString publicKeyPem;   // PKCS#1
};

/// A fresh key pair (public exponent 65537). CPU-heavy: run it off the event loop.
RsaKeyPairPem generateRsaKeyPair(int bits = 2048);

/// An RSA public key from PEM text (PKCS#1 or SubjectPublicKeyInfo, whatever the label)
/// or from the bare base64 run of its DER. Throws CryptoError when it is neither.
PkeyPtr readRsaPublicKey(QStringView text);
/// An RSA private key from PEM text, PKCS#1 or unencrypted PKCS#8. Throws CryptoError.
PkeyPtr readRsaPrivateKey(QStringView text);

/// PKCS#1 PEM text of the key's public half ("-----BEGIN RSA PUBLIC KEY-----").
QString rsaPublicKeyPem(EVP_PKEY* key);
/// PKCS#1 PEM text of the private key ("-----BEGIN RSA PRIVATE KEY-----").
QString rsaPrivateKeyPem(EVP_PKEY* key);

/// PEM text without its BEGIN and END lines, the remaining lines joined with nothing
/// between them: one base64 run.
QString pemBody(QStringView pem);

} // namespace corvane::pod
