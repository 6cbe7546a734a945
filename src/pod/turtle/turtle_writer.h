#pragma once
// Writing the small Turtle documents the key manager stores (key files, the file-key
// index, encrypted resource documents): subjects with literal objects only, in one fixed
// layout so that every writer produces the same bytes for the same content.

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvane::pod {

/// A namespace the writer may abbreviate, with the label to use for it.
struct TurtlePrefix {
    QString label;
    QString iri;
};

struct LiteralStatement {
    QString predicate;  // absolute IRI
    QString value;      // the literal's lexical form
};

struct LiteralSubject {
    QString subject;  // absolute IRI
    QList<LiteralStatement> statements;
};

/// The document: one "@prefix" line per namespace used (in the order of `prefixes`, then
/// xsd), a blank line, then each subject in angle brackets on its own line followed by one
/// line per statement, indented four spaces and ended by " ;" (the last by " ."), subjects
/// separated by a blank line. Objects are typed literals: xsd:int when the lexical form is
/// a whole number that fits 32 bits, xsd:string otherwise. Subjects without statements
/// are left out.
QByteArray writeLiteralTurtle(const QList<LiteralSubject>& subjects, const QList<TurtlePrefix>& prefixes);

} // namespace corvane::pod
