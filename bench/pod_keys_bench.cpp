// Costs of the encrypted format: the key derivation paid once per verification of the
// security key (Argon2id with 10000 KiB, then HKDF), the content cipher, and reading and
// rewriting the file-key index, which happens whole for every new encrypted file.
//
//   cmake --build <dir> --target bench_pod_keys && <dir>/bench/bench_pod_keys

#include "crypto/aes.h"
#include "crypto/secure_random.h"
#include "pod/keys/key_derivation.h"
#include "pod/keys/key_documents.h"
#include "pod/turtle/turtle.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace corvane::crypto;
using namespace corvane::pod;

namespace {

// Times the pieces of the encrypted format separately: key derivation, an encrypt-and-decrypt
// round trip, and writing and parsing a file-key index. Each benchmark prepares random inputs
// before its timed loop, so generating them is not measured. Both index benchmarks take their
// entries from one builder, and the reader parses what the writer produced, against the same index
// URL.
const QUrl kRoot(QStringLiteral("https://pod.example/alice/"));
const QUrl kIndex(QStringLiteral("https://pod.example/alice/corvane/encryption/ind-keys.ttl"));

long peakRssKiB()
{
    // The kernel keeps a high-water mark for the whole process, in KiB on Linux; it never falls,
    // so it includes whatever ran earlier.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

FileKeyEntries indexOf(int entries)
{
    const QByteArray master = secureRandomBytes(kAesKeySize);
    FileKeyEntries index;
    for (int i = 0; i < entries; ++i) {
        // Zero-padding to eight digits keeps paths distinct and equally long: i = 42 gives
        // 1700000042-message.ttl.
        const QString path = QStringLiteral("corvane/data/sent/17%1-message.ttl").arg(i, 8, 10, QLatin1Char('0'));
        // All entries share one master key, so each needs its own IV; a repeated one would repeat
        // the CTR keystream.
        const QByteArray iv = secureRandomBytes(kAesIvSize);
        index.insert(kRoot.toString() + path,
                     {path, QString::fromLatin1(iv.toBase64()),
                      QString::fromLatin1(aes256CtrEncrypt(master, iv, secureRandomBytes(32).toBase64()).toBase64())});
    }
    return index;
}

void deriveMasterKey(benchmark::State& state)
{
    const QByteArray salt = secureRandomBytes(kSaltSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(deriveKeysV2(QStringLiteral("correct horse battery staple"), salt));
    // Read after the loop, so the peak covers the derivations.
    state.counters["peak_rss_KiB"] = static_cast<double>(peakRssKiB());
}
BENCHMARK(deriveMasterKey)->Unit(benchmark::kMillisecond);

void contentCipher(benchmark::State& state)
{
    const QByteArray key = secureRandomBytes(kAesKeySize);
    const QByteArray iv = secureRandomBytes(kAesIvSize);
    const QByteArray plain(state.range(0), 'm');
    for (auto _ : state)
        benchmark::DoNotOptimize(aes256CtrDecrypt(key, iv, aes256CtrEncrypt(key, iv, plain)));
    // Counts the plaintext once though each pass encrypts and decrypts it, so the rate is for the
    // round trip.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(contentCipher)->Arg(2 << 10)->Arg(256 << 10);

void writeIndex(benchmark::State& state)
{
    const FileKeyEntries index = indexOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(writeFileKeyIndex(index, kIndex));
}
BENCHMARK(writeIndex)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void readIndex(benchmark::State& state)
{
    const QByteArray text = writeFileKeyIndex(indexOf(static_cast<int>(state.range(0))), kIndex);
    for (auto _ : state)
        benchmark::DoNotOptimize(parseFileKeyIndex(text, kIndex, kRoot));
    // Index size, to set parse time against text length as entries grow.
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(readIndex)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
