// The per-request cost of signing in with DPoP: every Pod request carries a fresh ES256
// proof, and every sign-in or refresh verifies an ID token against the provider's keys.
#include "pod/auth/dpop_proof.h"
#include "pod/auth/id_token.h"
#include "pod/auth/jose.h"

#include <QDateTime>
#include <QUrl>

#include <benchmark/benchmark.h>

namespace {

using namespace corvane::pod;

void dpopProofForAResourceRequest(benchmark::State& state)
{
    const PKey key = generateP256Key();
    const QUrl url("https://pod.example/alice/corvane/data/inbox/1234.ttl");
    const QString token(800, u'a');  // the size of a typical JWT access token
    for (auto _ : state)
        benchmark::DoNotOptimize(makeDpopProofNow(key.get(), "GET", url, token, "nonce"));
}
BENCHMARK(dpopProofForAResourceRequest);

void idTokenVerification(benchmark::State& state)
{
    const PKey key = generateP256Key();
    auto jwk = publicJwk(key.get());
    jwk["kid"] = "k";
    const nlohmann::json jwks{{"keys", {jwk}}};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray token = signCompactJws(
        {{"alg", "ES256"}, {"kid", "k"}},
        {{"iss", "https://id.example/"}, {"aud", "client"}, {"exp", now + 300}, {"webid", "https://id.example/me"}},
        key.get());
    for (auto _ : state)
        benchmark::DoNotOptimize(verifyProviderToken(token, jwks, {"https://id.example/", "client", now}));
}
BENCHMARK(idTokenVerification);

} // namespace

BENCHMARK_MAIN();
