#pragma once
// Compact JWS (RFC 7515) with the two algorithms Solid servers use: ES256 (P-256, raw
// R||S signatures) and RS256. Parsing, signing, verifying, and JWK (RFC 7517) keys.

#include <QByteArray>
#include <QByteArrayView>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

using EVP_PKEY = struct evp_pkey_st;

namespace corvane::pod {

/// An OpenSSL key, shared and freed with its last owner.
using PKey = std::shared_ptr<EVP_PKEY>;

struct CompactJws {
    nlohmann::json header;
    nlohmann::json payload;
    QByteArray signingInput;  // the first two parts with their dot, as signed
    QByteArray signature;     // decoded bytes
};

/// None when `token` is not three base64url parts whose first two are JSON objects.
std::optional<CompactJws> parseCompactJws(QByteArrayView token);

/// A fresh P-256 key pair.
PKey generateP256Key();
/// The public half as a JWK with the members in the order of the RFC 7638 thumbprint
/// (crv, kty, x, y); RSA keys give (e, kty, n).
nlohmann::ordered_json publicJwk(EVP_PKEY* key);
/// The public key a JWK describes (EC P-256 or RSA); null when unsupported or malformed.
PKey publicKeyFromJwk(const nlohmann::json& jwk);

/// PKCS#8 PEM of a private key, for the device's secret store only.
QByteArray privateKeyPem(EVP_PKEY* key);
PKey privateKeyFromPem(QByteArrayView pem);

/// Signs header.payload with `key`, using the algorithm the header's "alg" names
/// (ES256 or RS256). Throws std::runtime_error for any other.
QByteArray signCompactJws(const nlohmann::ordered_json& header, const nlohmann::ordered_json& payload, EVP_PKEY* key);
/// True when `jws` carries a valid `alg` signature by `key` (ES256 or RS256 only; "none"
/// and every other algorithm are refused).
bool verifyCompactJws(const CompactJws& jws, EVP_PKEY* key);

} // namespace corvane::pod
