// Conversion of received mail against GMime's bare parse of the same bytes, side by side in
// one run: the conversion (structure scan, parse, body and attachment decoding, Message
// record) should cost at most twice the bare parse.
//
//   bench_mime                       the seed corpus of fuzz/corpus/mime_convert
//   bench_mime --benchmark_filter=Large
//   CORVANE_MIME_CORPUS=DIR bench_mime    any folder of raw messages
//
// Each pair reports bytes per second over the same inputs; the ratio of their times per
// pass is printed at the end as the table rows of scripts/bench.

#include "figure.h"
#include "mail/mime/gmime_include.h"
#include "mail/mime/mime_convert.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<QByteArray> loadCorpus()
{
    const QByteArray fromEnvironment = qgetenv("CORVANE_MIME_CORPUS");
    const QString folder = !fromEnvironment.isEmpty()
        ? QString::fromLocal8Bit(fromEnvironment)
        : QString::fromStdString((std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz" / "corpus"
                                  / "mime_convert").string());
    std::vector<QByteArray> messages;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            messages.push_back(file.readAll());
    }
    return messages;
}

// A message as a phone sends it: a short HTML body, its plain alternative and two photos.
std::vector<QByteArray> largeMessages()
{
    const QByteArray photo = QByteArray(3 << 20, 'p').toBase64();
    QByteArray folded;
    for (qsizetype i = 0; i < photo.size(); i += 76)
        folded.append(photo.mid(i, 76)).append("\r\n");
    const QByteArray message = "From: Ann <ann@example.org>\r\nTo: bob@example.net\r\nSubject: Photos\r\n"
                               "Date: Tue, 04 Mar 2025 09:15:00 +0100\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: multipart/mixed; boundary=m\r\n\r\n"
                               "--m\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
                               "--a\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nTwo photos from today.\r\n"
                               "--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Two photos from today.</p>\r\n"
                               "--a--\r\n"
                               "--m\r\nContent-Type: image/jpeg; name=one.jpg\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + folded + "--m\r\nContent-Type: image/jpeg; name=two.jpg\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + folded + "--m--\r\n";
    return {message};
}

qint64 totalBytes(const std::vector<QByteArray>& messages)
{
    qint64 total = 0;
    for (const QByteArray& message : messages)
        total += message.size();
    return total;
}

void bareParse(benchmark::State& state, const std::vector<QByteArray>& messages)
{
    g_mime_init();
    for (auto _ : state) {
        for (const QByteArray& raw : messages) {
            GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size()));
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
            benchmark::DoNotOptimize(message);
            if (message)
                g_object_unref(message);
            g_object_unref(parser);
            g_object_unref(stream);
        }
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(messages));
    state.counters["messages"] = double(messages.size());
}

void conversion(benchmark::State& state, const std::vector<QByteArray>& messages)
{
    for (auto _ : state) {
        for (const QByteArray& raw : messages)
            benchmark::DoNotOptimize(corvane::convertRawMessage(raw, QStringLiteral("bench"), std::nullopt));
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(messages));
    state.counters["messages"] = double(messages.size());
}

const std::vector<QByteArray>& corpus()
{
    static const std::vector<QByteArray> messages = loadCorpus();
    return messages;
}

const std::vector<QByteArray>& large()
{
    static const std::vector<QByteArray> messages = largeMessages();
    return messages;
}

void CorpusBareParse(benchmark::State& state) { bareParse(state, corpus()); }
void CorpusConversion(benchmark::State& state) { conversion(state, corpus()); }
void LargeBareParse(benchmark::State& state) { bareParse(state, large()); }
void LargeConversion(benchmark::State& state) { conversion(state, large()); }

BENCHMARK(CorpusBareParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(CorpusConversion)->Unit(benchmark::kMicrosecond);
BENCHMARK(LargeBareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(LargeConversion)->Unit(benchmark::kMillisecond);

/// Shows the runs as usual and keeps each one's CPU time per pass over its inputs (the
/// time its bytes per second are counted in).
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds[run.benchmark_name()] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* set : {"Corpus", "Large"}) {
        if (set[0] == 'C' && corpus().empty())
            continue;  // no corpus found (see CORVANE_MIME_CORPUS)
        const auto bare = reporter.seconds.find(std::string(set) + "BareParse");
        const auto ours = reporter.seconds.find(std::string(set) + "Conversion");
        if (bare == reporter.seconds.end() || ours == reporter.seconds.end() || bare->second <= 0)
            continue;
        corvane::bench::printFigure(std::string("MIME conversion, ") + (set[0] == 'C' ? "corpus" : "large messages"),
                                    corvane::bench::number(ours->second * 1000, "ms/pass", 2),
                                    corvane::bench::number(bare->second * 1000, "ms/pass", 2) + " (GMime bare parse)",
                                    ours->second / bare->second, corvane::bench::Goal::atMost, 2.0);
    }
    return 0;
}
