#include "pod/turtle/iri.h"
#include "pod/turtle/turtle.h"

#include <gtest/gtest.h>

using namespace corvane::pod;

namespace {

const QUrl kBase(QStringLiteral("https://pod.example/alice/corvane/data/sent/"));

} // namespace

struct IriCase {
    const char* reference;
    const char* expected;
};

class IriResolution : public testing::TestWithParam<IriCase> {};

// The normal and abnormal examples of RFC 3986 section 5.4, base "http://a/b/c/d;p?q".
TEST_P(IriResolution, FollowsRfc3986Examples)
{
    const IriCase& c = GetParam();
    EXPECT_EQ(resolveIri(u"http://a/b/c/d;p?q", QString::fromUtf8(c.reference)), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Rfc3986, IriResolution,
                         testing::Values(IriCase{"g:h", "g:h"}, IriCase{"g", "http://a/b/c/g"},
                                         IriCase{"./g", "http://a/b/c/g"}, IriCase{"g/", "http://a/b/c/g/"},
                                         IriCase{"/g", "http://a/g"}, IriCase{"//g", "http://g"},
                                         IriCase{"?y", "http://a/b/c/d;p?y"}, IriCase{"g?y", "http://a/b/c/g?y"},
                                         IriCase{"#s", "http://a/b/c/d;p?q#s"}, IriCase{"g#s", "http://a/b/c/g#s"},
                                         IriCase{"g?y#s", "http://a/b/c/g?y#s"}, IriCase{";x", "http://a/b/c/;x"},
                                         IriCase{"", "http://a/b/c/d;p?q"}, IriCase{".", "http://a/b/c/"},
                                         IriCase{"./", "http://a/b/c/"}, IriCase{"..", "http://a/b/"},
                                         IriCase{"../", "http://a/b/"}, IriCase{"../g", "http://a/b/g"},
                                         IriCase{"../..", "http://a/"}, IriCase{"../../g", "http://a/g"},
                                         IriCase{"../../../g", "http://a/g"}, IriCase{"/./g", "http://a/g"},
                                         IriCase{"/../g", "http://a/g"}, IriCase{"g.", "http://a/b/c/g."},
                                         IriCase{"..g", "http://a/b/c/..g"}, IriCase{"./../g", "http://a/b/g"},
                                         IriCase{"g/./h", "http://a/b/c/g/h"}, IriCase{"g/../h", "http://a/b/c/h"},
                                         IriCase{"g;x=1/../y", "http://a/b/c/y"}, IriCase{"g#s/../x", "http://a/b/c/g#s/../x"},
                                         IriCase{"é/ü", "http://a/b/c/é/ü"}));

TEST(TurtleReader, ResolvesRelativeIrisAndExpandsPrefixes)
{
    const QByteArray text = R"(@prefix ldp: <http://www.w3.org/ns/ldp#> .
@prefix : <#> .
<> a ldp:Container ; ldp:contains <x.ttl>, <sub/> ; :note "n"@en .
@base <https://other.example/root/> .
<y> :count 3 .
)";
    const QList<Triple> triples = parseTurtle(text, kBase);
    const QString dir = kBase.toString();
    const QString rdfType = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    const QString ldp = QStringLiteral("http://www.w3.org/ns/ldp#");
    const QList<Triple> expected{
        {dir, rdfType, ldp + "Container", RdfTermKind::Iri, {}, {}},
        {dir, ldp + "contains", dir + "x.ttl", RdfTermKind::Iri, {}, {}},
        {dir, ldp + "contains", dir + "sub/", RdfTermKind::Iri, {}, {}},
        {dir, dir + "#note", "n", RdfTermKind::Literal, {}, "en"},
        {"https://other.example/root/y", dir + "#count", "3", RdfTermKind::Literal,
         "http://www.w3.org/2001/XMLSchema#integer", {}},
    };
    EXPECT_EQ(triples, expected);
}

TEST(TurtleReader, GroupsBySubjectWithBlankNodes)
{
    const QByteArray text = R"(<#me> <http://xmlns.com/foaf/0.1/name> "Alice \"A\" é" ;
    <http://www.w3.org/ns/auth/cert#key> [ <http://example/p> "v"^^<http://www.w3.org/2001/XMLSchema#string> ] .)";
    const TriplesBySubject bySubject = turtleToTriples(text, QUrl("https://alice.example/profile/card"));
    ASSERT_EQ(bySubject.size(), 2);
    const QList<PredicateObject>& me = bySubject.value("https://alice.example/profile/card#me");
    ASSERT_EQ(me.size(), 2);
    EXPECT_EQ(me[0].object, QString::fromUtf8("Alice \"A\" é"));
    EXPECT_EQ(me[1].objectKind, RdfTermKind::BlankNode);
    const QList<PredicateObject>& blank = bySubject.value(me[1].object);
    ASSERT_EQ(blank.size(), 1);
    EXPECT_EQ(blank[0].object, "v");
    EXPECT_EQ(objectsOf(me, u"http://xmlns.com/foaf/0.1/name"), QList<QString>{QString::fromUtf8("Alice \"A\" é")});
}

TEST(TurtleReader, EmptyDocumentHasNoTriples)
{
    EXPECT_TRUE(parseTurtle("", kBase).isEmpty());
    EXPECT_TRUE(parseTurtle("# only a comment\n@prefix p: <x#> .\n", kBase).isEmpty());
}

class InvalidTurtle : public testing::TestWithParam<const char*> {};

TEST_P(InvalidTurtle, Throws)
{
    EXPECT_THROW(parseTurtle(QByteArray(GetParam()), kBase), TurtleError);
}

INSTANTIATE_TEST_SUITE_P(Inputs, InvalidTurtle,
                         testing::Values(R"({"id":"1","subject":"json"})", "<a> <b> \"unterminated .",
                                         "<a> <b> <c>", "nope:a nope:b nope:c .", "<a> <b> <c> . garbage",
                                         "<a b> <c> <d> .", "<a> <b> \"\xff\xfe\" .", "<a> <b> ((((( .",
                                         "@prefix : <x> <a> <b> <c> ."));

TEST(TurtleReader, RefusesEmbeddedNul)
{
    const QByteArray text("<a> <b> <c> .\0<d> <e> \"x", 24);
    EXPECT_THROW(parseTurtle(text, kBase), TurtleError);
}

TEST(TurtleReader, DeepNestingFailsCleanly)
{
    const QByteArray text = "<a> <b> " + QByteArray(20000, '[') + QByteArray(20000, ']') + " .";
    EXPECT_THROW(parseTurtle(text, kBase), TurtleError);
}
