// Pure parts of the Pod client: paths and URLs, protected files, container names, Link
// headers, container listings and WebID profiles.
#include "pod/client/container_listing.h"
#include "pod/client/link_header.h"
#include "pod/client/pod_paths.h"
#include "pod/client/webid_profile.h"
#include "pod/turtle/turtle.h"

#include <gtest/gtest.h>

using namespace corvane::pod;

namespace {

// The trailing slash matters when relative addresses are resolved: without it, "alice" would be
// replaced instead of extended.
const QUrl kRoot(QStringLiteral("https://pod.test/alice/"));

} // namespace

TEST(PodPaths, PodRootFromTheWebIdAddress)
{
    // In these cases the root is the host plus the first path segment, so /alice/profile/card
    // gives /alice/ and, in the same way, /profile/card gives /profile/. With no segment it is the
    // host root. Text that is not an http or https address gives an empty URL.
    const struct {
        const char* webId;
        const char* root;
    } cases[] = {
        {"https://pod.test/alice/profile/card#me", "https://pod.test/alice/"},
        {"https://alice.example/profile/card#me", "https://alice.example/profile/"},
        {"http://localhost:3000/bob/profile/card#me", "http://localhost:3000/bob/"},
        {"https://alice.example/#me", "https://alice.example/"},
        {"not a url", ""},
        {"ftp://pod.test/alice/card#me", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(podRootFromWebIdAddress(QString::fromUtf8(c.webId)).toString(), QString::fromUtf8(c.root)) << c.webId;
}

TEST(PodPaths, ResourceUrlsUnderEachBase)
{
    const struct {
        const char* path;
        PathBase base;
        const char* url;
    } cases[] = {
        {"inbox/1.ttl", PathBase::DataDirectory, "https://pod.test/alice/corvane/data/inbox/1.ttl"},
        {"encryption/x.ttl", PathBase::AppFolder, "https://pod.test/alice/corvane/encryption/x.ttl"},
        {"corvane/data/sent/2.ttl", PathBase::PodRoot, "https://pod.test/alice/corvane/data/sent/2.ttl"},
        {"https://other.test/bob/x.ttl", PathBase::DataDirectory, "https://other.test/bob/x.ttl"},
        {"inbox/../sent/./3.ttl", PathBase::DataDirectory, "https://pod.test/alice/corvane/data/sent/3.ttl"},
        {"../../../../../escape.ttl", PathBase::DataDirectory, "https://pod.test/escape.ttl"},
        {"inbox/a b#c?d%e.ttl", PathBase::DataDirectory, "https://pod.test/alice/corvane/data/inbox/a%20b%23c%3Fd%25e.ttl"},
    };
    for (const auto& c : cases) {
        // Compared fully encoded, because the default toString() shows %20 as a space and would
        // hide a difference in encoding.
        EXPECT_EQ(resourceUrlIn(kRoot, QString::fromUtf8(c.path), c.base).toString(QUrl::FullyEncoded),
                  QString::fromUtf8(c.url))
            << c.path;
    }
    // The same kind of path gives a container address with a trailing slash but a file address
    // without one; on a Solid server these are different resources.
    EXPECT_EQ(containerUrlIn(kRoot, QStringLiteral("corvane/data/inbox")).toString(),
              QStringLiteral("https://pod.test/alice/corvane/data/inbox/"));
    EXPECT_EQ(fileUrlIn(kRoot, QStringLiteral("corvane/data")).toString(),
              QStringLiteral("https://pod.test/alice/corvane/data"));
}

// Protected are the three key files, their .acl documents, and the .acl of the data, encryption
// and sharing folders. Other files in those folders are not, nor is the .acl of a container below
// data. Addresses are compared once decoded and with dot segments removed: %2D is a hyphen, and
// data/inbox/../../encryption/ is encryption/. Only addresses under the given root count.
TEST(PodPaths, ProtectedFilesWhateverTheSpelling)
{
    const struct {
        const char* url;
        bool isProtected;
    } cases[] = {
        {"https://pod.test/alice/corvane/encryption/enc-keys.ttl", true},
        {"https://pod.test/alice/corvane/encryption/ind-keys.ttl", true},
        {"https://pod.test/alice/corvane/sharing/public-key.ttl", true},
        {"https://pod.test/alice/corvane/sharing/public-key.ttl.acl", true},
        {"https://pod.test/alice/corvane/encryption/enc-keys.ttl.acl", true},
        {"https://pod.test/alice/corvane/data/.acl", true},
        {"https://pod.test/alice/corvane/encryption/.acl", true},
        {"https://pod.test/alice/corvane/sharing/.acl", true},
        {"https://pod.test/alice/corvane/encryption/enc%2Dkeys.ttl", true},  // same file once decoded
        {"https://pod.test/alice/corvane/data/inbox/../../encryption/ind-keys.ttl", true},
        {"https://pod.test/alice/corvane/data/inbox/.acl", false},
        {"https://pod.test/alice/corvane/data/sent/1.ttl", false},
        {"https://pod.test/alice/corvane/encryption/notes.ttl", false},
        {"https://pod.test/bob/corvane/encryption/enc-keys.ttl", false},  // someone else's Pod
        {"https://other.test/alice/corvane/encryption/enc-keys.ttl", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isProtectedUrl(kRoot, QUrl(QString::fromUtf8(c.url))), c.isProtected) << c.url;
}

TEST(PodPaths, ContainerNames)
{
    // Letters outside ASCII are allowed, as are digits, hyphens and underscores.
    for (const char* good : {"inbox", "account-abc1-sent", "ext_1", "Ünïcode"})
        EXPECT_TRUE(isValidContainerName(QString::fromUtf8(good))) << good;
    // Among the refused characters are those with a meaning in an address: a slash would add a
    // path level, # and ? would end the path, and % would start an escape.
    for (const char* bad : {"", ".hidden", "..", "a b", "a\tb", "a/b", "a\\b", "a#b", "a?b", "a%b", "a&b", "a+b", "a@b",
                            "a=b", "a<b", "a>b", "a\"b", "a|b", "a*b", "a:b", "a!b"})
        EXPECT_FALSE(isValidContainerName(QString::fromUtf8(bad))) << bad;
}

TEST(LinkHeader, FindsTheAccessControlDocument)
{
    const QUrl resource(QStringLiteral("https://pod.test/alice/corvane/data/inbox/"));
    // Covers the forms a Link header may take: several links in one value, a comma inside a quoted
    // title that must not split it, several relations in one rel, rel without quotes, and names
    // and values in capitals. Relative targets resolve against the resource, so <b> becomes
    // inbox/b. A value that cannot be read as a link gives no target.
    const struct {
        std::vector<const char*> headers;
        const char* acl;  // empty: none
    } cases[] = {
        {{"<.acl>; rel=\"acl\""}, "https://pod.test/alice/corvane/data/inbox/.acl"},
        {{"<http://www.w3.org/ns/ldp#BasicContainer>; rel=\"type\", <inbox.meta>; rel=\"describedby\", "
          "<https://acl.test/x?resource=1>; rel=\"acl\""},
         "https://acl.test/x?resource=1"},
        {{"<a>; title=\"x, y\"; rel=\"type\", <b>; rel=\"describedby acl\""}, "https://pod.test/alice/corvane/data/inbox/b"},
        {{"<c>; rel=acl"}, "https://pod.test/alice/corvane/data/inbox/c"},
        {{"<d>; REL=\"ACL\""}, "https://pod.test/alice/corvane/data/inbox/d"},
        {{"<x>; rel=\"type\"", "<y>; rel=\"acl\""}, "https://pod.test/alice/corvane/data/inbox/y"},
        {{"<x>; rel=\"type\"", "garbage without brackets"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        HttpResponse response;
        // Each string becomes a header of its own, so the case with two strings checks that the
        // search goes on past the first Link header.
        for (const char* value : c.headers)
            response.headers.append(qMakePair(QByteArray("Link"), QByteArray(value)));
        const std::optional<QUrl> acl = linkTarget(response, resource, u"acl");
        // An absent target becomes an empty string, matching the empty string that stands for
        // "none" in the table.
        EXPECT_EQ(acl ? acl->toString() : QString(), QString::fromUtf8(c.acl)) << (c.headers.empty() ? "" : c.headers[0]);
    }
}

TEST(ContainerListing, SplitsFilesAndContainersInTheServersOrder)
{
    const QUrl inbox(QStringLiteral("https://pod.test/alice/corvane/data/inbox/"));
    // Only direct children of the inbox itself may be listed. The sent/ file, deep/er.ttl and the
    // address on another host are not directly inside it, and other/z.ttl is contained by a
    // different subject. A trailing slash marks sub/ as a container.
    const QByteArray turtle = R"(
        @prefix ldp: <http://www.w3.org/ns/ldp#>.
        <> a ldp:BasicContainer;
           ldp:contains <b-2.ttl>, <.state.ttl>, <.acl>, <notes.txt>, <sub/>, <a%20b.ttl>, <a-1.ttl>,
                        <https://pod.test/alice/corvane/data/sent/x.ttl>, <deep/er.ttl>, <https://evil.test/y.ttl>.
        <sub/> a ldp:BasicContainer.
        <other/> ldp:contains <other/z.ttl>.
    )";
    const ContainerListing listing = parseContainerListing(turtle, inbox);
    // Names come out decoded and in document order, and files are not filtered by name: .acl and
    // .state.ttl are listed too.
    EXPECT_EQ(listing.fileNames(), (QStringList{"b-2.ttl", ".state.ttl", ".acl", "notes.txt", "a b.ttl", "a-1.ttl"}));
    EXPECT_EQ(listing.containerNames(), QStringList{"sub"});
    // Index 4 is "a b.ttl": the name is decoded for display, but the address keeps its %20 so that
    // it can be requested as it stands.
    EXPECT_EQ(listing.files[4].url.toString(QUrl::FullyEncoded),
              QStringLiteral("https://pod.test/alice/corvane/data/inbox/a%20b.ttl"));
    // A body that is not Turtle throws instead of giving an empty listing, so a caller cannot
    // mistake it for an empty container.
    EXPECT_THROW(parseContainerListing("{\"not\": \"turtle\"}", inbox), TurtleError);
}

TEST(WebIdProfile, StorageNamedByTheProfile)
{
    // The card without its fragment is the base for relative addresses, while the one with #me is
    // the subject whose storage is wanted.
    const QUrl card(QStringLiteral("https://alice.example/profile/card"));
    const QString me = QStringLiteral("https://alice.example/profile/card#me");
    const struct {
        const char* turtle;
        const char* storage;  // empty: none
    } cases[] = {
        {"@prefix pim: <http://www.w3.org/ns/pim/space#>. <#me> pim:storage </>.", "https://alice.example/"},
        {"<#me> <http://www.w3.org/ns/pim/space#storage> <https://pods.test/alice>.", "https://pods.test/alice/"},
        {"@prefix pim: <http://www.w3.org/ns/pim/space#>. <#me> a <http://xmlns.com/foaf/0.1/Person>.", ""},
        {"@prefix pim: <http://www.w3.org/ns/pim/space#>. <#someone> pim:storage </else/>.", ""},
        {"@prefix pim: <http://www.w3.org/ns/pim/space#>. <#me> pim:storage \"/literal/\", <mailto:a@b>.", ""},
    };
    for (const auto& c : cases) {
        const std::optional<QUrl> storage = storageFromProfile(c.turtle, card, me);
        EXPECT_EQ(storage ? storage->toString() : QString(), QString::fromUtf8(c.storage)) << c.turtle;
    }
}
