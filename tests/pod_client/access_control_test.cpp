// The access-control documents the Pod client writes, read back as triples.
#include "pod/client/access_control.h"
#include "pod/pod_storage.h"
#include "pod/turtle/turtle.h"

#include <gtest/gtest.h>

#include <set>

using namespace corvane::pod;

namespace {

// The trailing # belongs to the prefix, so removing this string from a full address leaves just
// the local name, such as agentClass.
const QString kAcl = QStringLiteral("http://www.w3.org/ns/auth/acl#");
const QString kOwner = QStringLiteral("https://pod.test/alice/profile/card#me");

// "#Mode" → its (predicate, object) pairs, predicates shortened to their acl: local name.
std::map<QString, std::set<std::pair<QString, QString>>> authorizations(const AccessGrant& grant)
{
    std::map<QString, std::set<std::pair<QString, QString>>> result;
    const QByteArray text = accessControlDocument(grant).toUtf8();
    // Relative references are resolved against the document's own address, as a server reading it
    // would do, so the comparison works on full addresses.
    for (const Triple& t : parseTurtle(text, grant.document)) {
        // Without a # indexOf returns -1, so mid(0) keeps the whole subject.
        const QString name = t.subject.mid(t.subject.indexOf(QLatin1Char('#')) + 1);
        QString predicate = t.predicate;
        predicate.replace(kAcl, QString());
        predicate.replace(QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"), QStringLiteral("a"));
        // The sets ignore the order and repetition of triples, so the tests depend on meaning and
        // not on layout.
        result[name].insert({predicate, QString(t.object).replace(kAcl, QString())});
    }
    return result;
}

} // namespace

TEST(AccessControl, InboxGrantsTheOwnerEverythingAndOthersAppend)
{
    const QString inbox = QStringLiteral("https://pod.test/alice/corvane/data/inbox/");
    const AccessGrant grant{QUrl(inbox), QUrl(inbox + ".acl"), kOwner, AclScope::Container, true};
    const auto found = authorizations(grant);
    ASSERT_EQ(found.size(), 4u);
    for (const char* mode : {"Read", "Write", "Control", "Append"}) {
        const QString m = QString::fromLatin1(mode);
        // Append is the one mode given to a class, the authenticated agents; the other three name
        // the owner alone.
        const std::pair<QString, QString> agent = m == QLatin1String("Append")
                                                      ? std::pair{QStringLiteral("agentClass"), QStringLiteral("AuthenticatedAgent")}
                                                      : std::pair{QStringLiteral("agent"), kOwner};
        // The whole set is compared, so an extra triple fails as well as a missing one. The
        // default entry is what passes the rule on to the container's contents.
        const std::set<std::pair<QString, QString>> expected = {
            {"a", "Authorization"}, {"accessTo", inbox}, {"default", inbox}, {"mode", m}, agent};
        EXPECT_EQ(found.at(m), expected) << mode;
    }
    // Parsing turns relative and absolute references into the same address, so only the raw text
    // can show that a relative one was written.
    EXPECT_TRUE(accessControlDocument(grant).contains(QStringLiteral("acl:accessTo <./>")));
}

TEST(AccessControl, FileDocumentIsOwnerOnlyAndNeverInherited)
{
    const QString file = QStringLiteral("https://pod.test/alice/corvane/data/sent/1%20a.ttl");
    // The second address is on another host, so the rules must still name the file correctly when
    // their document does not lie beside it.
    for (const QString& document : {file + ".acl", QStringLiteral("https://acl.test/elsewhere/doc")}) {
        const auto found = authorizations({QUrl(file), QUrl(document), kOwner, AclScope::File, false});
        ASSERT_EQ(found.size(), 3u) << document.toStdString();
        for (const auto& [mode, pairs] : found) {
            // There is no default pair, and because whole sets are compared, one that crept in
            // would fail the test.
            const std::set<std::pair<QString, QString>> expected = {
                {"a", "Authorization"}, {"accessTo", file}, {"mode", mode}, {"agent", kOwner}};
            EXPECT_EQ(pairs, expected) << mode.toStdString() << " in " << document.toStdString();
        }
    }
}

TEST(AccessControl, RefusesAWebIdThatWouldRewriteTheDocument)
{
    const QUrl inbox(QStringLiteral("https://pod.test/alice/corvane/data/inbox/"));
    // The first string closes the angle brackets and carries on with a grant to foaf:Agent, which
    // means everyone. The others are an address that is not http and an empty one; each must throw
    // before a document is returned.
    for (const char* webId : {"https://evil.test/x> acl:agentClass <http://xmlns.com/foaf/0.1/Agent", "urn:x", ""}) {
        const AccessGrant grant{inbox, inbox.resolved(QUrl(".acl")), QString::fromUtf8(webId), AclScope::Container, true};
        EXPECT_THROW(accessControlDocument(grant), PodError) << webId;
    }
}
