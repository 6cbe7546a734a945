// The Turtle reader over serd. serd hands out IRIs as written (relative references and
// prefixed names); this file makes each of them absolute before a triple leaves it.

#include "pod/turtle/iri.h"
#include "pod/turtle/turtle.h"

#include <serd/serd.h>

#include <QByteArray>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <optional>

namespace corvane::pod {

namespace {

// Decodes by byte count, because n_bytes measures UTF-8 bytes and not characters, and copies the
// text, since the buffer behind the node belongs to serd.
QString nodeText(const SerdNode& node)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(node.buf), static_cast<qsizetype>(node.n_bytes));
}

QByteArray chunkBytes(const SerdChunk& chunk)
{
    return QByteArray(reinterpret_cast<const char*>(chunk.buf), static_cast<qsizetype>(chunk.len));
}

struct EnvDeleter {
    void operator()(SerdEnv* env) const { serd_env_free(env); }
};
struct ReaderDeleter {
    void operator()(SerdReader* reader) const { serd_reader_free(reader); }
};

// The state of one parse, reached from the C callbacks through serd's void* handle. Base and
// prefixes change as directives arrive, and each statement is resolved on arrival, so a directive
// affects only the statements after it.
class ReadState {
public:
    explicit ReadState(QString base) : m_base(std::move(base)), m_env(serd_env_new(nullptr)) {}

    QList<Triple> triples;
    QString error;

    // Keeps the first message only: later errors are often consequences of the first. A non-empty
    // error is what makes parseTurtle throw.
    void fail(const QString& message)
    {
        if (error.isEmpty())
            error = message;
    }

    SerdStatus setBase(const SerdNode& uri)
    {
        m_base = resolveIri(m_base, nodeText(uri));
        return SERD_SUCCESS;
    }

    SerdStatus setPrefix(const SerdNode& name, const SerdNode& uri)
    {
        // Prefix IRIs are made absolute here, so the env only ever expands names.
        const QByteArray absolute = resolveIri(m_base, nodeText(uri)).toUtf8();
        // The serd call takes C strings, so the label is copied into a QByteArray, which ends in a
        // NUL.
        const QByteArray label(reinterpret_cast<const char*>(name.buf), static_cast<qsizetype>(name.n_bytes));
        return serd_env_set_prefix_from_strings(m_env.get(), reinterpret_cast<const uint8_t*>(label.constData()),
                                                reinterpret_cast<const uint8_t*>(absolute.constData()));
    }

    // The term as an absolute IRI, a "_:" blank label or a literal's lexical form.
    std::optional<QString> term(const SerdNode& node)
    {
        switch (node.type) {
        case SERD_URI:
            return resolveIri(m_base, nodeText(node));
        case SERD_CURIE: {
            SerdChunk prefix{};
            SerdChunk suffix{};
            if (serd_env_expand(m_env.get(), &node, &prefix, &suffix) != SERD_SUCCESS) {
                fail(QStringLiteral("undefined prefix in \"%1\"").arg(nodeText(node)));
                return std::nullopt;
            }
            return QString::fromUtf8(chunkBytes(prefix) + chunkBytes(suffix));
        }
        case SERD_BLANK:
            // An absolute IRI starts with a letter, so the "_:" mark keeps blank nodes apart from
            // IRIs when callers compare strings.
            return QStringLiteral("_:") + nodeText(node);
        case SERD_LITERAL:
            return nodeText(node);
        case SERD_NOTHING:
            break;
        }
        fail(QStringLiteral("unexpected empty node"));
        return std::nullopt;
    }

    // Appends one triple only after all its terms have resolved. Each failing path in term() has
    // already recorded a message, so the status returned here need not carry the reason.
    SerdStatus addStatement(const SerdNode& subject, const SerdNode& predicate, const SerdNode& object,
                            const SerdNode* datatype, const SerdNode* language)
    {
        Triple triple;
        const auto s = term(subject);
        const auto p = term(predicate);
        const auto o = term(object);
        if (!s || !p || !o)
            return SERD_ERR_BAD_CURIE;
        triple.subject = *s;
        triple.predicate = *p;
        triple.object = *o;
        triple.objectKind = object.type == SERD_LITERAL ? RdfTermKind::Literal
            : object.type == SERD_BLANK                 ? RdfTermKind::BlankNode
                                                        : RdfTermKind::Iri;
        // An absent datatype or language can come as a null pointer or as a node without a buffer,
        // so both are tested. The datatype may be relative or prefixed and goes through term();
        // the language tag is plain text.
        if (datatype && datatype->buf) {
            const auto type = term(*datatype);
            if (!type)
                return SERD_ERR_BAD_CURIE;
            triple.datatype = *type;
        }
        if (language && language->buf)
            triple.language = nodeText(*language);
        triples.append(std::move(triple));
        return SERD_SUCCESS;
    }

private:
    QString m_base;
    std::unique_ptr<SerdEnv, EnvDeleter> m_env;
};

// The four callbacks are plain functions because serd is a C library; each casts the handle back
// to the ReadState that parseTurtle passed in.
SerdStatus onBase(void* handle, const SerdNode* uri)
{
    return static_cast<ReadState*>(handle)->setBase(*uri);
}

SerdStatus onPrefix(void* handle, const SerdNode* name, const SerdNode* uri)
{
    return static_cast<ReadState*>(handle)->setPrefix(*name, *uri);
}

SerdStatus onStatement(void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject,
                       const SerdNode* predicate, const SerdNode* object, const SerdNode* datatype,
                       const SerdNode* language)
{
    return static_cast<ReadState*>(handle)->addStatement(*subject, *predicate, *object, datatype, language);
}

SerdStatus onError(void* handle, const SerdError* error)
{
    char message[512];
    va_list args;
    // Formatting consumes a va_list, so it works on a copy and leaves serd's own list untouched.
    // vsnprintf cuts a message longer than 511 bytes.
    va_copy(args, *error->args);
    std::vsnprintf(message, sizeof message, error->fmt, args);
    va_end(args);
    // The message is filled in last, so a "%1" inside it is not taken for a placeholder.
    static_cast<ReadState*>(handle)->fail(QStringLiteral("line %1, column %2: %3")
                                              .arg(error->line)
                                              .arg(error->col)
                                              .arg(QString::fromUtf8(message).trimmed()));
    return SERD_SUCCESS;
}

} // namespace

QList<Triple> parseTurtle(QByteArrayView text, QUrl base)
{
    // serd reads a NUL-terminated string; a NUL inside the text would silently end the
    // document early, so such text is refused rather than half read.
    if (text.contains('\0'))
        throw TurtleError("Invalid Turtle: the text contains a NUL byte");
    // A view need not end in a NUL, but the copy does. It is declared before the reader, as is the
    // state, so both outlive it.
    const QByteArray document = text.toByteArray();

    ReadState state(base.toString(QUrl::FullyEncoded));
    // The first nullptr is the function serd would free the handle with; the state lives on this
    // stack, so there is none. The last one leaves out the callback for the end of anonymous
    // nodes.
    std::unique_ptr<SerdReader, ReaderDeleter> reader(
        serd_reader_new(SERD_TURTLE, &state, nullptr, onBase, onPrefix, onStatement, nullptr));
    serd_reader_set_strict(reader.get(), true);
    serd_reader_set_error_sink(reader.get(), onError, &state);
    const SerdStatus status =
        serd_reader_read_string(reader.get(), reinterpret_cast<const uint8_t*>(document.constData()));
    // SERD_FAILURE is serd's non-fatal status, so only values above it count as errors. The
    // general text is used only when no callback has recorded something more exact.
    if (status > SERD_FAILURE && state.error.isEmpty())
        state.fail(QString::fromUtf8(reinterpret_cast<const char*>(serd_strerror(status))));
    // The recorded error decides, whatever the status says, so triples collected before a fault
    // are never returned.
    if (!state.error.isEmpty())
        throw TurtleError(QStringLiteral("Invalid Turtle: %1").arg(state.error).toStdString());
    return std::move(state.triples);
}

TriplesBySubject turtleToTriples(QByteArrayView text, QUrl base)
{
    TriplesBySubject bySubject;
    // Datatype and language are dropped here. The map sorts by subject, so document order survives
    // only within each subject's list.
    for (Triple& triple : parseTurtle(text, std::move(base)))
        bySubject[triple.subject].append({std::move(triple.predicate), std::move(triple.object), triple.objectKind});
    return bySubject;
}

QList<QString> objectsOf(const QList<PredicateObject>& pairs, QStringView predicate)
{
    // Exact string comparison is enough because parsed predicates are already absolute. Repeated
    // objects are kept, and no match gives an empty list.
    QList<QString> objects;
    for (const PredicateObject& pair : pairs) {
        if (pair.predicate == predicate)
            objects.append(pair.object);
    }
    return objects;
}

} // namespace corvane::pod
