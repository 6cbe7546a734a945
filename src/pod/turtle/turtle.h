#pragma once
// Reading Turtle: container listings, WebID profiles, key files and encrypted resource
// documents all arrive as Turtle. The reader gives plain triples whose IRIs are all
// absolute (relative IRIs resolved against the document's base, prefixed names expanded),
// so callers compare IRIs as strings.

#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <stdexcept>

namespace corvane::pod {

/// The text is not valid Turtle. `what()` says where and why.
class TurtleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class RdfTermKind { Iri, BlankNode, Literal };

struct Triple {
    /// An absolute IRI, or "_:" followed by the blank node's label.
    QString subject;
    /// An absolute IRI.
    QString predicate;
    /// An absolute IRI, "_:" + label for a blank node, or a literal's lexical form.
    QString object;
    RdfTermKind objectKind = RdfTermKind::Iri;
    /// The literal's datatype IRI (absolute), empty when the literal has none.
    QString datatype;
    /// The literal's language tag, empty when it has none.
    QString language;

    friend bool operator==(const Triple&, const Triple&) = default;
};

/// Every triple of `text`, in document order. `base` is the document's own URL; an
/// `@base` or `BASE` directive in the text changes it from there on.
/// Throws TurtleError when the text is not valid Turtle (no partial result).
QList<Triple> parseTurtle(QByteArrayView text, QUrl base);

struct PredicateObject {
    QString predicate;
    /// As in Triple::object: an IRI, "_:" + label, or a literal's lexical form.
    QString object;
    RdfTermKind objectKind = RdfTermKind::Iri;

    friend bool operator==(const PredicateObject&, const PredicateObject&) = default;
};

/// Subject → its (predicate, object) pairs in document order. Subjects are keyed as in
/// Triple::subject. Throws TurtleError like parseTurtle.
using TriplesBySubject = QMap<QString, QList<PredicateObject>>;
TriplesBySubject turtleToTriples(QByteArrayView text, QUrl base);

/// The objects of `predicate` among `pairs`, in order.
QList<QString> objectsOf(const QList<PredicateObject>& pairs, QStringView predicate);

} // namespace corvane::pod
