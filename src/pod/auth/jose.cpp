/*
 * Parses, signs and verifies compact JWS tokens and converts keys between OpenSSL, JWK and PEM.
 * Signing and verifying both take the algorithm from the header and go on only when the key is of
 * the matching type. OpenSSL objects are held by owners that free them on each exit, including
 * throws. ES256 signatures change form at the border: DER towards OpenSSL, raw bytes in the token.
 */
#include "pod/auth/jose.h"

#include "pod/auth/base64url.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <stdexcept>
#include <string>

namespace corvane::pod {
namespace {

constexpr int kCoordinateBytes = 32;  // P-256

// One deleter serves all the OpenSSL types: `unique_ptr` calls the overload that fits its pointer,
// so owning a further type takes one more line here.
struct Deleter {
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

// Takes over the caller's reference; the raw pointer must not be freed afterwards.
PKey adopt(EVP_PKEY* key)
{
    return PKey(key, EVP_PKEY_free);
}

std::optional<nlohmann::json> parseObject(QByteArrayView base64)
{
    auto bytes = base64UrlDecode(base64);
    if (!bytes)
        return std::nullopt;
    // Bad JSON gives a discarded value instead of an exception, and the object test below turns it
    // into none along with arrays and plain values.
    auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions=*/false);
    if (!json.is_object())
        return std::nullopt;
    return json;
}

QByteArray bigNumBytes(const BIGNUM* number, int width)
{
    // A positive width pads with zeros on the left, so a coordinate that needs only 31 bytes still
    // fills 32. Width 0 takes the shortest form: 65537 becomes the three bytes 01 00 01.
    QByteArray out(width > 0 ? width : BN_num_bytes(number), '\0');
    BN_bn2binpad(number, reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size()));
    return out;
}

Owned<BIGNUM> bigNumFrom(const QByteArray& bytes)
{
    // The bytes are read as an unsigned big-endian number, so leading zeros do not matter.
    return Owned<BIGNUM>(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int>(bytes.size()), nullptr));
}

std::optional<QByteArray> jwkMember(const nlohmann::json& jwk, const char* name)
{
    auto it = jwk.find(name);
    if (it == jwk.end() || !it->is_string())
        return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    return base64UrlDecode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

bool isP256(EVP_PKEY* key)
{
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC)
        return false;
    char group[64] = {};
    size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1)
        return false;
    // OpenSSL reports the P-256 group under this name, although key generation also accepts
    // "P-256".
    return std::string(group, length) == "prime256v1";
}

enum class Alg { ES256, RS256, Unsupported };

// A missing, non-string or other value, "none" included, becomes `Unsupported`, which makes
// signing throw and verifying return false.
Alg algOf(const nlohmann::json& header)
{
    auto it = header.find("alg");
    if (it == header.end() || !it->is_string())
        return Alg::Unsupported;
    if (*it == "ES256")
        return Alg::ES256;
    if (*it == "RS256")
        return Alg::RS256;
    return Alg::Unsupported;
}

// The algorithm comes from the token's own header, so it must be held against the real key type;
// an RS256 header never gets an EC key used for it.
bool keyFits(Alg alg, EVP_PKEY* key)
{
    if (alg == Alg::ES256)
        return isP256(key);
    if (alg == Alg::RS256)
        return EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
    return false;
}

// ECDSA in OpenSSL speaks DER; JOSE wants the two 32-byte integers side by side.
QByteArray derToRaw(const QByteArray& der)
{
    // The decoder advances the pointer it is given, hence a separate variable rather than the
    // array's own pointer.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    Owned<ECDSA_SIG> sig(d2i_ECDSA_SIG(nullptr, &p, der.size()));
    if (!sig)
        throw std::runtime_error("ECDSA signature could not be decoded");
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // `r` and `s` are only lent and still belong to `sig`, so they get no owner of their own.
    ECDSA_SIG_get0(sig.get(), &r, &s);
    // Both halves have a fixed width because `rawToDer` splits at byte 32 with no separator to go
    // by.
    return bigNumBytes(r, kCoordinateBytes) + bigNumBytes(s, kCoordinateBytes);
}

std::optional<QByteArray> rawToDer(const QByteArray& raw)
{
    if (raw.size() != 2 * kCoordinateBytes)
        return std::nullopt;
    Owned<ECDSA_SIG> sig(ECDSA_SIG_new());
    auto r = bigNumFrom(raw.left(kCoordinateBytes));
    auto s = bigNumFrom(raw.mid(kCoordinateBytes));
    // `ECDSA_SIG_set0` takes the two numbers over only when it succeeds. Until then `r` and `s`
    // keep their owners, which free them on the failure path; releasing them earlier would leak,
    // and not releasing them after success would free them twice.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1)
        return std::nullopt;
    r.release();  // now owned by sig
    s.release();
    unsigned char* der = nullptr;
    // Given a null pointer, OpenSSL allocates the output itself, so it is copied into the array
    // and then freed with `OPENSSL_free`.
    const int length = i2d_ECDSA_SIG(sig.get(), &der);
    if (length <= 0)
        return std::nullopt;
    QByteArray out(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return out;
}

PKey keyFromParams(const char* type, OSSL_PARAM_BLD* builder)
{
    // The data the builder points to is read here, so whatever the caller pushed must still be
    // alive at this call.
    Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(builder));
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    // Only public parts are loaded, so the resulting key can verify but not sign. Any failed step
    // gives a null key.
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1
        || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return adopt(key);
}

std::string toStdString(const QByteArray& bytes)
{
    return bytes.toStdString();
}

} // namespace

std::optional<CompactJws> parseCompactJws(QByteArrayView token)
{
    const qsizetype first = token.indexOf('.');
    if (first < 0)
        return std::nullopt;
    // This position counts from just after the first dot and is made absolute below. For
    // "aa.bbb.c", `first` is 2, `second` is 3 and `secondAbs` is 6, so the parts are "aa", "bbb"
    // and "c", and the signed text is "aa.bbb".
    const qsizetype second = token.sliced(first + 1).indexOf('.');
    if (second < 0)
        return std::nullopt;
    const qsizetype secondAbs = first + 1 + second;
    // A third dot means more than three parts, which is not a compact JWS.
    if (token.sliced(secondAbs + 1).contains('.'))
        return std::nullopt;
    auto header = parseObject(token.first(first));
    auto payload = parseObject(token.sliced(first + 1, second));
    auto signature = base64UrlDecode(token.sliced(secondAbs + 1));
    if (!header || !payload || !signature)
        return std::nullopt;
    // The signed text is kept exactly as received. Writing the parsed JSON out again could change
    // spacing or member order and break the signature.
    return CompactJws{std::move(*header), std::move(*payload), token.first(secondAbs).toByteArray(),
                      std::move(*signature)};
}

PKey generateP256Key()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key)
        throw std::runtime_error("P-256 key generation failed");
    return adopt(key);
}

nlohmann::ordered_json publicJwk(EVP_PKEY* key)
{
    nlohmann::ordered_json jwk;
    if (isP256(key)) {
        BIGNUM* x = nullptr;
        BIGNUM* y = nullptr;
        // With a null target OpenSSL allocates the number and the caller must free it.
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &x);
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y);
        // Ownership is taken before the null check, so that if only one of the two was read it is
        // still freed when the throw happens.
        Owned<BIGNUM> ownedX(x), ownedY(y);
        if (!x || !y)
            throw std::runtime_error("EC public key could not be read");
        jwk["crv"] = "P-256";
        jwk["kty"] = "EC";
        jwk["x"] = toStdString(base64UrlEncode(bigNumBytes(x, kCoordinateBytes)));
        jwk["y"] = toStdString(base64UrlEncode(bigNumBytes(y, kCoordinateBytes)));
        return jwk;
    }
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
        BIGNUM* n = nullptr;
        BIGNUM* e = nullptr;
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
        Owned<BIGNUM> ownedN(n), ownedE(e);
        if (!n || !e)
            throw std::runtime_error("RSA public key could not be read");
        // RSA numbers have no fixed width in a JWK, so width 0 writes them without leading zeros.
        jwk["e"] = toStdString(base64UrlEncode(bigNumBytes(e, 0)));
        jwk["kty"] = "RSA";
        jwk["n"] = toStdString(base64UrlEncode(bigNumBytes(n, 0)));
        return jwk;
    }
    throw std::runtime_error("unsupported key type for a JWK");
}

PKey publicKeyFromJwk(const nlohmann::json& jwk)
{
    if (!jwk.is_object())
        return nullptr;
    const auto kty = jwk.value("kty", std::string());
    if (kty == "EC") {
        auto x = jwkMember(jwk, "x");
        auto y = jwkMember(jwk, "y");
        // Each coordinate must be exactly 32 bytes; a shortened one would shift the point put
        // together below.
        if (jwk.value("crv", std::string()) != "P-256" || !x || !y || x->size() != kCoordinateBytes
            || y->size() != kCoordinateBytes)
            return nullptr;
        // An uncompressed EC point is the byte 04 followed by X and Y, 65 bytes in all for P-256.
        // The builder keeps a pointer to these bytes, so `point` has to live until `keyFromParams`
        // returns.
        const QByteArray point = QByteArray(1, '\x04') + *x + *y;
        Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
        if (!builder
            || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1
            || OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(),
                                                static_cast<size_t>(point.size()))
                != 1)
            return nullptr;
        return keyFromParams("EC", builder.get());
    }
    if (kty == "RSA") {
        auto n = jwkMember(jwk, "n");
        auto e = jwkMember(jwk, "e");
        if (!n || !e || n->isEmpty() || e->isEmpty())
            return nullptr;
        // The builder refers to both numbers without copying them, so they too must outlive
        // `keyFromParams`.
        auto bnN = bigNumFrom(*n);
        auto bnE = bigNumFrom(*e);
        Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
        if (!builder || !bnN || !bnE || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, bnN.get()) != 1
            || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, bnE.get()) != 1)
            return nullptr;
        return keyFromParams("RSA", builder.get());
    }
    return nullptr;
}

QByteArray privateKeyPem(EVP_PKEY* key)
{
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    // No cipher or passphrase is given, so the PEM text holds the key unencrypted.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("private key could not be written");
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the bytes are copied out before `bio` is freed
    // on return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(length));
}

PKey privateKeyFromPem(QByteArrayView pem)
{
    // The BIO reads the caller's bytes in place, which is enough because the key is fully parsed
    // before returning.
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return nullptr;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    return key ? adopt(key) : nullptr;
}

QByteArray signCompactJws(const nlohmann::ordered_json& header, const nlohmann::ordered_json& payload, EVP_PKEY* key)
{
    // `algOf` takes the unordered JSON type, so a converted copy is passed; the ordered original
    // is what gets written out and signed.
    const Alg alg = algOf(nlohmann::json(header));
    if (alg == Alg::Unsupported || !keyFits(alg, key))
        throw std::runtime_error("JWS algorithm and key do not match");
    // The same `input` is signed and then returned as the token's first two parts, so the
    // signature covers the very characters that are sent.
    const QByteArray input = base64UrlEncode(QByteArray::fromStdString(header.dump())) + '.'
        + base64UrlEncode(QByteArray::fromStdString(payload.dump()));

    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    size_t length = 0;
    // This first `EVP_DigestSign` has no output buffer and only asks for the largest possible
    // signature size.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.constData()),
                          static_cast<size_t>(input.size()))
            != 1)
        throw std::runtime_error("JWS signing failed");
    QByteArray signature(static_cast<qsizetype>(length), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(input.constData()), static_cast<size_t>(input.size()))
        != 1)
        throw std::runtime_error("JWS signing failed");
    // The second call sets `length` to the size really written. An ECDSA signature in DER varies,
    // so a buffer of 72 bytes may end up holding 71 or fewer.
    signature.resize(static_cast<qsizetype>(length));
    if (alg == Alg::ES256)
        signature = derToRaw(signature);
    return input + '.' + base64UrlEncode(signature);
}

bool verifyCompactJws(const CompactJws& jws, EVP_PKEY* key)
{
    const Alg alg = algOf(jws.header);
    if (!key || alg == Alg::Unsupported || !keyFits(alg, key))
        return false;
    // A copy is used because ES256 has to replace the raw bytes with DER, while `jws` stays as
    // parsed and can be tried against further keys.
    QByteArray signature = jws.signature;
    if (alg == Alg::ES256) {
        // Any length other than 64 bytes, an empty signature included, gives none here and fails
        // verification.
        auto der = rawToDer(signature);
        if (!der)
            return false;
        signature = *der;
    }
    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for an error,
    // so the result is compared with 1 instead of being tested as a boolean.
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(jws.signingInput.constData()),
                            static_cast<size_t>(jws.signingInput.size()))
        == 1;
}

} // namespace corvane::pod
