// Turtle from anywhere (a Pod, another user's profile, a server's listing) must never
// crash the reader: it either gives triples or throws TurtleError. The key-document
// readers on top of it may only throw PodError. Whatever the reader accepts as literal
// triples must also survive a round trip through the writer unchanged.

#include "pod/keys/key_documents.h"
#include "pod/pod_storage.h"
#include "pod/turtle/turtle.h"
#include "pod/turtle/turtle_writer.h"

#include <QByteArrayView>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

using namespace corvane::pod;

namespace {

const QUrl kRoot(QStringLiteral("https://pod.example/alice/"));
const QUrl kDocument(QStringLiteral("https://pod.example/alice/corvane/encryption/ind-keys.ttl"));

template <typename Read>
void tolerateFormatErrors(Read read)
{
    try {
        read();
    } catch (const PodError&) {
    }
}

bool isPlainText(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSurrogate() || c == QChar::ReplacementCharacter || c.unicode() == 0)
            return false;
    }
    return true;
}

// Literal triples about IRIs, written and read again, come back as they were.
void checkWriterRoundTrip(const QList<Triple>& triples)
{
    QList<LiteralSubject> subjects;
    QList<Triple> expected;
    for (const Triple& triple : triples) {
        if (triple.objectKind != RdfTermKind::Literal || triple.subject.startsWith(u"_:") ||
            !isPlainText(triple.object) || !isPlainText(triple.subject) || !isPlainText(triple.predicate))
            continue;
        subjects.append({triple.subject, {{triple.predicate, triple.object}}});
        expected.append(triple);
    }
    const QList<Triple> reread = parseTurtle(writeLiteralTurtle(subjects, {}), kDocument);
    if (reread.size() != expected.size())
        std::abort();
    for (qsizetype i = 0; i < reread.size(); ++i) {
        if (reread[i].subject != expected[i].subject || reread[i].predicate != expected[i].predicate ||
            reread[i].object != expected[i].object)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        checkWriterRoundTrip(parseTurtle(text, kDocument));
        turtleToTriples(text, kDocument);
    } catch (const TurtleError&) {
    }
    tolerateFormatErrors([&] { parseFileKeyIndex(text, kDocument, kRoot); });
    tolerateFormatErrors([&] { parseMasterKeyDocument(text, kDocument); });
    tolerateFormatErrors([&] { parseEncryptedResource(text, kDocument); });
    tolerateFormatErrors([&] { parsePublicKeyDocument(text, kDocument); });
    return 0;
}
