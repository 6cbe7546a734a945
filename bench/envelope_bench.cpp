// Batch decoding of received envelopes against what the machine's RSA can do at best.
//
// Opening an envelope costs one RSA-2048 private-key operation plus AES-GCM and JSON over
// the message, so the goal is to open a batch at ≥ 95 % of the rate of bare RSA-2048
// private-key operations on all cores. Both are measured in the same run, side by side in
// each round (a shared machine's speed changes by the second): a batch of 1,000 envelopes,
// then `openssl speed -multi $(nproc) -seconds 1 rsa2048` (its sign/s are private-key
// operations); the figure is the median of the rounds' ratios. On a loaded machine wall-clock rates
// swing with other processes, so the CPU time the process spends per envelope is printed
// too, against the CPU time of one RSA-2048 private-key operation (`openssl speed rsa2048`
// without -multi divides by CPU time): that ratio is the per-core efficiency.
//
// `openssl speed` times PKCS#1 v1.5 signatures with its own key; an envelope's key is
// unwrapped with RSA-OAEP (SHA-1), whose check of the padding costs a little more. So each
// round also times the bare OpenSSL loop an envelope cannot do without: the same 1,000
// wrapped keys unwrapped with EVP_PKEY_decrypt on the same key, one thread per core. The
// batch against that loop is what our code costs around the RSA operation; that loop
// against `openssl speed` is what OAEP costs.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/bench --target bench_envelope
//   build/bench/bench/bench_envelope
//   CORVANE_BENCH_QUICK=1 bench_envelope     three rounds (seven otherwise), without the Google Benchmark part
//   CORVANE_BENCH_ROUNDS=0 valgrind --tool=callgrind --toggle-collect='*BM_DecodeOnOneThread*' \
//     bench_envelope --benchmark_filter=OnOneThread --benchmark_min_time=0.001
//                                            instructions per envelope, without the rounds

#include "../tests/store_crypto/test_keys.h"
#include "figure.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/mail_envelope.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QThread>

#include <benchmark/benchmark.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using namespace corvane;

class InMemoryKey final : public store::MailKeyAccess {
public:
    std::optional<QString> signedInWebId() const override { return QStringLiteral("https://pod.test/me/profile/card#me"); }
    QCoro::Task<QUrl> podRootOf(QString) override { co_return QUrl(QStringLiteral("https://pod.test/me/")); }
    QCoro::Task<QByteArray> fetchRaw(QUrl) override { co_return QByteArray(); }
    QCoro::Task<QString> privateKeyPem() override { co_return test::kPrivateKeyPkcs1; }
};

QStringList sealedBatch(int count)
{
    const store::RsaPublicKey recipient = store::RsaPrivateKey::fromPem(test::kPrivateKeyPkcs1).publicKey();
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        Message message;
        message.id = QString::number(1767225600000000 + i);
        message.from = QStringLiteral("Sender <sender@example.org>");
        message.to = {QStringLiteral("https://pod.test/me/profile/card#me")};
        message.subject = QStringLiteral("Message %1").arg(i);
        message.body = QString(2000, u'x');  // a typical text body
        message.date = DateTime::currentUtc();
        texts.append(store::encryptForRecipient(message, recipient).toTurtle());
    }
    return texts;
}

const QStringList& batch()
{
    static const QStringList texts = sealedBatch(1000);
    return texts;
}

QList<store::DecodedContent> decodeOnEventLoop(store::MailCrypto& crypto, const QStringList& texts)
{
    QEventLoop loop;
    QList<store::DecodedContent> results;
    auto run = [&]() -> QCoro::Task<void> {
        results = co_await crypto.decodeReceivedContents(texts);
        loop.quit();
    };
    auto task = run();
    if (results.isEmpty())
        loop.exec();
    return results;
}

struct BatchTiming {
    double envelopesPerSecond = 0;  // wall clock
    double cpuMsPerEnvelope = 0;    // all threads of the process
};

/// One batch decoding of `texts` on all cores.
BatchTiming timedBatch(store::MailCrypto& crypto, const QStringList& texts)
{
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    const auto results = decodeOnEventLoop(crypto, texts);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (results.size() != texts.size() || !results.back().message)
        return {};
    return {texts.size() / took.count(), 1000.0 * cpuSeconds / texts.size()};
}

void BM_DecodeBatchOf1000(benchmark::State& state)
{
    const QStringList& texts = batch();
    store::MailCrypto crypto(std::make_shared<InMemoryKey>());
    for (auto _ : state) {
        if (timedBatch(crypto, texts).envelopesPerSecond == 0) {
            state.SkipWithError("decoding failed");
            return;
        }
    }
    state.counters["envelopes/s"] = benchmark::Counter(double(texts.size()) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeBatchOf1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_DecodeOnOneThread(benchmark::State& state)
{
    const QStringList texts = batch().mid(0, 200);
    for (auto _ : state) {
        const auto results = store::decodeReceivedTexts(test::kPrivateKeyPkcs1, texts);
        benchmark::DoNotOptimize(results);
    }
    state.counters["envelopes/s"] = benchmark::Counter(double(texts.size()) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeOnOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

/// The RSA-OAEP ciphertexts of the batch's message keys.
std::vector<QByteArray> wrappedKeys(const QStringList& texts)
{
    std::vector<QByteArray> wrapped;
    for (const QString& text : texts)
        wrapped.push_back(QByteArray::fromBase64(store::MailEnvelope::fromTurtle(text)->encKey.toLatin1()));
    return wrapped;
}

/// The bare RSA-OAEP unwrapping of the same 200 keys on one thread: beside
/// BM_DecodeOnOneThread, what an envelope cannot do without (under callgrind, the two give
/// the instructions our code adds around the RSA operation).
void BM_BareOaepOnOneThread(benchmark::State& state)
{
    const std::vector<QByteArray> all = wrappedKeys(batch().mid(0, 200));
    const store::RsaPrivateKey key = store::RsaPrivateKey::fromPem(test::kPrivateKeyPkcs1);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key.handle(), nullptr);
    if (!context || EVP_PKEY_decrypt_init(context) != 1 || EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) != 1
        || EVP_PKEY_CTX_set_rsa_oaep_md_name(context, "SHA1", nullptr) != 1
        || EVP_PKEY_CTX_set_rsa_mgf1_md_name(context, "SHA1", nullptr) != 1) {
        EVP_PKEY_CTX_free(context);
        state.SkipWithError("RSA-OAEP is not available");
        return;
    }
    for (auto _ : state) {
        for (const QByteArray& wrapped : all) {
            unsigned char out[512];
            size_t length = sizeof out;
            benchmark::DoNotOptimize(EVP_PKEY_decrypt(context, out, &length,
                                                      reinterpret_cast<const unsigned char*>(wrapped.data()),
                                                      static_cast<size_t>(wrapped.size())));
        }
    }
    EVP_PKEY_CTX_free(context);
    state.counters["decryptions/s"] = benchmark::Counter(double(all.size()) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareOaepOnOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);


/// Unwraps `wrapped` with bare EVP_PKEY_decrypt calls (RSA-OAEP, SHA-1) on `threads`
/// threads, each with its own context on the one shared key, as the batch does.
BatchTiming bareOaepDecryption(const store::RsaPrivateKey& key, const std::vector<QByteArray>& wrapped, int threads)
{
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    std::vector<int> failures(static_cast<size_t>(threads), 0);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            int& failed = failures[static_cast<size_t>(t)];
            EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key.handle(), nullptr);
            if (!context || EVP_PKEY_decrypt_init(context) != 1
                || EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) != 1
                || EVP_PKEY_CTX_set_rsa_oaep_md_name(context, "SHA1", nullptr) != 1
                || EVP_PKEY_CTX_set_rsa_mgf1_md_name(context, "SHA1", nullptr) != 1) {
                failed = 1;
            } else {
                for (size_t i = static_cast<size_t>(t); i < wrapped.size(); i += static_cast<size_t>(threads)) {
                    unsigned char out[512];
                    size_t length = sizeof out;
                    if (EVP_PKEY_decrypt(context, out, &length, reinterpret_cast<const unsigned char*>(wrapped[i].data()),
                                         static_cast<size_t>(wrapped[i].size()))
                        != 1)
                        failed = 1;
                }
            }
            EVP_PKEY_CTX_free(context);
            OPENSSL_thread_stop();
        });
    }
    for (auto& worker : workers)
        worker.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (std::any_of(failures.begin(), failures.end(), [](int failed) { return failed != 0; }))
        return {};
    return {double(wrapped.size()) / took.count(), 1000.0 * cpuSeconds / double(wrapped.size())};
}

/// RSA-2048 private-key operations per second as `openssl speed` reports them, with
/// `processes` processes (0: one, without -multi).
double opensslRsa2048SignsPerSecond(int processes, int seconds = 3)
{
    QStringList arguments = {QStringLiteral("speed"), QStringLiteral("-seconds"), QString::number(seconds)};
    if (processes > 0)
        arguments << QStringLiteral("-multi") << QString::number(processes);
    arguments << QStringLiteral("rsa2048");
    QProcess speed;
    speed.start(QStringLiteral("openssl"), arguments);
    if (!speed.waitForFinished(120000))
        return 0;
    for (const QString& line : QString::fromLocal8Bit(speed.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("rsa 2048 bits"))) {
            const QStringList fields = line.simplified().split(u' ');
            if (fields.size() >= 7)
                return fields[5].toDouble();  // rsa 2048 bits {sign s} {verify s} {sign/s} {verify/s}
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = qEnvironmentVariableIntValue("CORVANE_BENCH_QUICK") != 0;
    benchmark::Initialize(&argc, argv);
    if (!quick)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const int cores = QThread::idealThreadCount();
    store::MailCrypto crypto(std::make_shared<InMemoryKey>());
    const store::RsaPrivateKey key = store::RsaPrivateKey::fromPem(test::kPrivateKeyPkcs1);
    const std::vector<QByteArray> wrapped = wrappedKeys(batch());
    // Each round times the three side by side within a few seconds, and the figures are the
    // medians of the rounds' own ratios: this machine's speed drifts by 10 % and more from
    // one few-second stretch to the next, which best-of-each across rounds mistook for
    // differences between the three.
    const int rounds = qEnvironmentVariableIsSet("CORVANE_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("CORVANE_BENCH_ROUNDS")
                                                                        : (quick ? 3 : 7);
    if (rounds <= 0)
        return 0;
    std::vector<double> wallRatios;
    std::vector<double> cpuRatios;
    std::vector<double> batchCpu;
    std::vector<double> bareCpu;
    std::printf("\nround  batch of 1000: envelopes/s  CPU ms each  bare OAEP x1000: decryptions/s  CPU ms each  "
                "openssl speed -multi %d rsa2048: sign/s\n",
                cores);
    for (int round = 1; round <= rounds; ++round) {
        const BatchTiming timing = timedBatch(crypto, batch());
        const BatchTiming bare = bareOaepDecryption(key, wrapped, cores);
        const double rsa = opensslRsa2048SignsPerSecond(cores, 1);
        std::printf("%5d  %26.1f  %11.3f  %30.1f  %11.3f  %38.1f\n", round, timing.envelopesPerSecond,
                    timing.cpuMsPerEnvelope, bare.envelopesPerSecond, bare.cpuMsPerEnvelope, rsa);
        if (timing.envelopesPerSecond > 0 && rsa > 0)
            wallRatios.push_back(timing.envelopesPerSecond / rsa);
        if (timing.cpuMsPerEnvelope > 0 && bare.cpuMsPerEnvelope > 0) {
            cpuRatios.push_back(bare.cpuMsPerEnvelope / timing.cpuMsPerEnvelope);
            batchCpu.push_back(timing.cpuMsPerEnvelope);
            bareCpu.push_back(bare.cpuMsPerEnvelope);
        }
    }
    const auto median = [](std::vector<double> values) {
        if (values.empty())
            return 0.0;
        std::sort(values.begin(), values.end());
        const size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    };
    const double wallRatio = median(wallRatios);
    const double cpuRatio = median(cpuRatios);
    std::printf("wall clock, median of the rounds' ratios: batch at %.1f %% of openssl speed's private-key operations "
                "on %d cores (goal: at least 95 %%)\n",
                100.0 * wallRatio, cores);
    bench::printFigure("envelope batch decoding, wall clock (median of " + std::to_string(rounds) + " rounds)",
                       "batch of 1000 on " + std::to_string(cores) + " cores",
                       "openssl speed -multi " + std::to_string(cores) + " rsa2048 signs, same rounds", wallRatio,
                       bench::Goal::atLeast, 0.95);
    const double batchMs = median(batchCpu);
    const double bareMs = median(bareCpu);
    bench::printFigure("envelope batch decoding, CPU per envelope (median of " + std::to_string(rounds) + " rounds)",
                       bench::number(batchMs, "ms", 3),
                       bench::number(bareMs, "ms", 3) + " bare RSA-OAEP decryption, same key", cpuRatio,
                       bench::Goal::atLeast, 0.95);
    const double oneThread = opensslRsa2048SignsPerSecond(0);
    if (oneThread > 0 && batchMs > 0 && bareMs > 0) {
        std::printf("CPU time: %.3f ms per envelope, %.3f ms per bare OAEP decryption, %.3f ms per private-key "
                    "operation of openssl speed: batch %.1f %% of openssl speed and %.1f %% of bare OAEP; "
                    "bare OAEP %.1f %% of openssl speed\n",
                    batchMs, bareMs, 1000.0 / oneThread, 100.0 * (1000.0 / oneThread) / batchMs,
                    100.0 * bareMs / batchMs, 100.0 * (1000.0 / oneThread) / bareMs);
    }
    return 0;
}
