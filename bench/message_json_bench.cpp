// Reading and writing the stored JSON form of messages: 10,000 messages of about 4 KB each
// per iteration; items_per_second is messages per second.
//
//   bench_message_json
//
// Also: a stored text with very many unknown keys must not take quadratic time to read
// (the reader parses into a map with logarithmic lookup, unlike an insertion-ordered
// object whose every insert scans all keys before it).

#include "model/mail_account.h"
#include "model/message.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Shared by the write and read benchmarks: it sets both how many messages an iteration handles and
// the factor in their item counts, so the two stay comparable per message.
constexpr int kMessages = 10'000;

// Only the id, subject and date depend on `index`; the rest is identical, so messages differ
// without their sizes drifting apart.
corvane::Message sampleMessage(int index)
{
    corvane::Message message;
    message.id = QString::number(1772719629123456 + index);
    message.from = QStringLiteral("Ann Example <ann@example.org>");
    message.to = {QStringLiteral("bob@example.org"), QStringLiteral("https://bob.example/profile/card#me")};
    message.cc = {QStringLiteral("Carol <carol@example.org>")};
    message.subject = QStringLiteral("Quarterly report %1 \u2013 r\u00e9sum\u00e9").arg(index);
    // 60 characters times 56 gives 3,360, the bulk of the 4 KB. The quotes, tab and line break
    // must be escaped in JSON and the umlauts are not ASCII, so the string handling leaves its
    // plain path on every line.
    message.body = QStringLiteral("Line of a plain-text body with \"quotes\", a tab\tand \u00fcml\u00e4uts.\n").repeated(56);
    message.date = corvane::DateTime::fromMicrosSinceEpoch(1772719629123456 + index, true);
    // The size has to agree with the content: 8 base64 characters hold 6 bytes, and 16 repeats
    // make 96.
    message.attachments.push_back({QStringLiteral("notes.txt"), QStringLiteral("text/plain"), 96,
                                   QStringLiteral("bm90ZXMg").repeated(16)});
    return message;
}

// The texts come from the program's own writer, so a change to what toJsonText emits also changes
// what ReadMessages has to read.
std::vector<QByteArray> sampleTexts()
{
    std::vector<QByteArray> texts;
    texts.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i)
        texts.push_back(sampleMessage(i).toJsonText());
    return texts;
}

void WriteMessages(benchmark::State& state)
{
    // Built ahead of the timed loop, so that only the writing is measured.
    std::vector<corvane::Message> messages;
    for (int i = 0; i < kMessages; ++i)
        messages.push_back(sampleMessage(i));
    qint64 bytes = 0;
    for (auto _ : state) {
        for (const corvane::Message& message : messages) {
            const QByteArray text = message.toJsonText();
            bytes += text.size();
            benchmark::DoNotOptimize(text.constData());
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    // `bytes` has been summed over all iterations already; unlike the item count it must not be
    // multiplied by them again.
    state.SetBytesProcessed(bytes);
    state.counters["bytes_per_message"] = static_cast<double>(bytes) / static_cast<double>(state.iterations() * kMessages);
}
BENCHMARK(WriteMessages)->Unit(benchmark::kMillisecond);

void ReadMessages(benchmark::State& state)
{
    const std::vector<QByteArray> texts = sampleTexts();
    qint64 bytes = 0;
    for (auto _ : state) {
        for (const QByteArray& text : texts) {
            benchmark::DoNotOptimize(corvane::Message::fromJsonText(text));
            bytes += text.size();
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(ReadMessages)->Unit(benchmark::kMillisecond);

QByteArray messageWithUnknownKeys(qint64 keys)
{
    // The object is left open here so that the keys can be appended; two keys end it with
    // ,"k0":0,"k1":0} once the brace is added. The numbering keeps the keys distinct, so each one
    // enlarges the parsed object.
    std::string text = R"({"id":"x","from":"a","subject":"s","body":"b","date":"2026-03-05T14:07:09.000Z")";
    for (qint64 i = 0; i < keys; ++i)
        text += ",\"k" + std::to_string(i) + "\":0";
    text += '}';
    return QByteArray::fromStdString(text);
}

void ReadMessageWithManyUnknownKeys(benchmark::State& state)
{
    const QByteArray text = messageWithUnknownKeys(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::Message::fromJsonText(text));
    state.SetComplexityN(state.range(0));
}
// Sizes grow fourfold from 4,096 to 262,144 keys. Complexity() without an argument lets the
// library choose the best-fitting curve, so quadratic reading would show up as N^2.
BENCHMARK(ReadMessageWithManyUnknownKeys)->RangeMultiplier(4)->Range(4096, 262144)->Unit(benchmark::kMillisecond)->Complexity();

// For comparison only: the same text parsed into the insertion-ordered object.
void OrderedObjectWithManyKeys(benchmark::State& state)
{
    const QByteArray text = messageWithUnknownKeys(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::Json::parse(text.begin(), text.end()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(OrderedObjectWithManyKeys)->RangeMultiplier(4)->Range(4096, 65536)->Unit(benchmark::kMillisecond)->Complexity();

void ReadWriteAccounts(benchmark::State& state)
{
    const QByteArray text = R"({"id":"a1b2c3","label":"Work","emailAddress":"ann@example.org","displayName":"Ann","outgoing":{"host":"smtp.example.org","port":587,"security":"starttls","username":"ann","password":"app-password"},"incoming":{"protocol":"imap","server":{"host":"imap.example.org","port":993,"security":"ssl","username":"ann","password":"app-password"},"mailbox":"INBOX","syncFolders":{"sent":"Sent","drafts":"Drafts","trash":"Trash"}},"badgeColor":4280391411})";
    // One item is a full round trip, parsing plus writing, so the rate can't be split between the
    // two.
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::MailAccount::fromJsonText(text).toJsonText());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReadWriteAccounts);

} // namespace

BENCHMARK_MAIN();
