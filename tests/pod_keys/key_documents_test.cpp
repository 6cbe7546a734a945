#include "pod/keys/key_documents.h"
#include "pod/pod_storage.h"
#include "pod/turtle/turtle.h"
#include "pod/turtle/turtle_writer.h"

#include <gtest/gtest.h>

using namespace corvane::pod;

namespace {

const QUrl kRoot(QStringLiteral("https://pod.example/alice/"));
const QUrl kMasterUrl(QStringLiteral("https://pod.example/alice/corvane/encryption/enc-keys.ttl"));
const QUrl kIndexUrl(QStringLiteral("https://pod.example/alice/corvane/encryption/ind-keys.ttl"));
const QUrl kFileUrl(QStringLiteral("https://pod.example/alice/corvane/data/sent/x.ttl"));

const char* kPrefixes = "@prefix dc: <http://purl.org/dc/terms/> .\n"
                        "@prefix pod: <https://w3id.org/corvane/pod#> .\n"
                        "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
                        "\n";

// Runs `action` and returns the PodError text it threw ("" when it threw nothing).
template <typename Action>
std::string errorOf(Action action)
{
    try {
        action();
    } catch (const PodError& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(KeyDocuments, MasterKeyFileHasTheFixedLayout)
{
    MasterKeyDocument document{"dmVyaWZ5", "aXY=", "cHJ2", QStringLiteral("c2FsdA=="), 2};
    const QByteArray expected = QByteArray(kPrefixes) +
                                "<https://pod.example/alice/corvane/encryption/enc-keys.ttl>\n"
                                "    dc:title \"Encryption keys\"^^xsd:string ;\n"
                                "    pod:encKey \"dmVyaWZ5\"^^xsd:string ;\n"
                                "    pod:iv \"aXY=\"^^xsd:string ;\n"
                                "    pod:prvKey \"cHJ2\"^^xsd:string ;\n"
                                "    pod:salt \"c2FsdA==\"^^xsd:string ;\n"
                                "    pod:keyVersion \"2\"^^xsd:int .\n";
    EXPECT_EQ(writeMasterKeyDocument(document, kMasterUrl), expected);
    const MasterKeyDocument read = parseMasterKeyDocument(expected, kMasterUrl);
    EXPECT_EQ(read.verification, "dmVyaWZ5");
    EXPECT_EQ(read.salt, QStringLiteral("c2FsdA=="));
    EXPECT_EQ(read.version, 2);
}

TEST(KeyDocuments, IndexHasTheFixedLayoutAndOnlyItsTitleWhenEmpty)
{
    const QByteArray titleOnly = QByteArray("@prefix dc: <http://purl.org/dc/terms/> .\n"
                                            "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
                                            "\n") +
                                 "<https://pod.example/alice/corvane/encryption/ind-keys.ttl>\n"
                                 "    dc:title \"Individual Encryption Keys\"^^xsd:string .\n";
    EXPECT_EQ(writeFileKeyIndex({}, kIndexUrl), titleOnly);
    EXPECT_TRUE(parseFileKeyIndex(titleOnly, kIndexUrl, kRoot).isEmpty());

    FileKeyEntries entries;
    entries.insert(kFileUrl.toString(), {"corvane/data/sent/x.ttl", "aXY=", "c2s="});
    EXPECT_EQ(writeFileKeyIndex(entries, kIndexUrl),
              QByteArray(kPrefixes) +
                  "<https://pod.example/alice/corvane/encryption/ind-keys.ttl>\n"
                  "    dc:title \"Individual Encryption Keys\"^^xsd:string .\n"
                  "\n"
                          "<https://pod.example/alice/corvane/data/sent/x.ttl>\n"
                          "    pod:path \"corvane/data/sent/x.ttl\"^^xsd:string ;\n"
                          "    pod:iv \"aXY=\"^^xsd:string ;\n"
                          "    pod:sessionKey \"c2s=\"^^xsd:string .\n");
}

TEST(KeyDocuments, IndexIsKeyedByPathUnderTheCurrentRootAndSkipsEntriesWithoutKey)
{
    // Written when the Pod lived elsewhere; the subject as written no longer matters.
    const QByteArray text = R"(@prefix p: <https://w3id.org/corvane/pod#> .
<ind-keys.ttl> <http://purl.org/dc/terms/title> "Individual Encryption Keys" .
<https://old.example/alice/corvane/data/sent/x.ttl> p:path "corvane/data/sent/x.ttl" ; p:iv "aXY=" ; p:sessionKey "c2s=" .
<https://pod.example/alice/corvane/data/sent/nokey.ttl> p:path "corvane/data/sent/nokey.ttl" ; p:iv "aXY=" .
)";
    const FileKeyEntries entries = parseFileKeyIndex(text, kIndexUrl, kRoot);
    ASSERT_EQ(entries.keys(), QList<QString>{kFileUrl.toString()});
    EXPECT_EQ(entries.first().sessionKey, "c2s=");
}

struct ErrorCase {
    const char* name;
    const char* turtle;
    const char* expectedError;
};

class IndexErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(IndexErrors, NameTheResource)
{
    EXPECT_EQ(errorOf([] { parseFileKeyIndex(GetParam().turtle, kIndexUrl, kRoot); }), GetParam().expectedError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexErrors,
    testing::Values(
        ErrorCase{"DuplicatedKey",
                  "@prefix p: <https://w3id.org/corvane/pod#> . <x.ttl> p:path \"x\" ; p:iv \"a\" ; p:sessionKey \"b\", \"c\" .",
                  "ERROR: Duplicated encryption key for resource \"https://pod.example/alice/corvane/encryption/x.ttl\""},
        ErrorCase{"DuplicatedIv",
                  "@prefix p: <https://w3id.org/corvane/pod#> . <x.ttl> p:path \"x\" ; p:iv \"a\", \"d\" ; p:sessionKey \"b\" .",
                  "ERROR: Duplicated IV for resource \"https://pod.example/alice/corvane/encryption/x.ttl\""},
        ErrorCase{"DuplicatedPath",
                  "@prefix p: <https://w3id.org/corvane/pod#> . <x.ttl> p:path \"x\", \"y\" ; p:iv \"a\" ; p:sessionKey \"b\" .",
                  "ERROR: Duplicated path for resource \"https://pod.example/alice/corvane/encryption/x.ttl\""},
        ErrorCase{"NotTurtle", "{\"json\": true}",
                  "Invalid content in file: \"https://pod.example/alice/corvane/encryption/ind-keys.ttl\""}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

class MasterKeyFileErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(MasterKeyFileErrors, AreReported)
{
    EXPECT_EQ(errorOf([] { parseMasterKeyDocument(GetParam().turtle, kMasterUrl); }), GetParam().expectedError);
}

namespace {
const char* kInvalidMaster = "Invalid content in file: \"https://pod.example/alice/corvane/encryption/enc-keys.ttl\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MasterKeyFileErrors,
    testing::Values(
        ErrorCase{"OtherSubject", "@prefix p: <https://w3id.org/corvane/pod#> . <other.ttl> p:encKey \"v\" ; p:iv \"i\" ; p:prvKey \"k\" .",
                  kInvalidMaster},
        ErrorCase{"DuplicatedVerification",
                  "@prefix p: <https://w3id.org/corvane/pod#> . <enc-keys.ttl> p:encKey \"v\", \"w\" ; p:iv \"i\" ; p:prvKey \"k\" .",
                  "ERROR: Duplicated verification key"},
        ErrorCase{"MissingPrivateKey", "@prefix p: <https://w3id.org/corvane/pod#> . <enc-keys.ttl> p:encKey \"v\" ; p:iv \"i\" .",
                  kInvalidMaster},
        ErrorCase{"VersionNotANumber",
                  "@prefix p: <https://w3id.org/corvane/pod#> . <enc-keys.ttl> p:encKey \"v\" ; p:iv \"i\" ; p:prvKey \"k\" ; p:keyVersion \"two\" .",
                  kInvalidMaster},
        ErrorCase{"NotTurtle", "encKey=v", kInvalidMaster}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(KeyDocuments, Version1MasterKeyFileHasNoSaltAndVersionOne)
{
    const MasterKeyDocument read = parseMasterKeyDocument(
        "@prefix p: <https://w3id.org/corvane/pod#> . <> p:encKey \"v\" ; p:iv \"i\" ; p:prvKey \"k\" .", kMasterUrl);
    EXPECT_EQ(read.version, 1);
    EXPECT_FALSE(read.salt.has_value());
}

struct ResourceCase {
    const char* name;
    QByteArray text;
    bool encrypted;
};

class EncryptedResourceRecognition : public testing::TestWithParam<ResourceCase> {};

TEST_P(EncryptedResourceRecognition, NeedsIvAndEncDataUnderItsOwnUrl)
{
    EXPECT_EQ(parseEncryptedResource(GetParam().text, kFileUrl).has_value(), GetParam().encrypted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptedResourceRecognition,
    testing::Values(
        ResourceCase{"Written", writeEncryptedResource({"corvane/data/sent/x.ttl", "aXY=", "ZGF0YQ==", {}}, kFileUrl), true},
        ResourceCase{"RelativeSubject", "@prefix p: <https://w3id.org/corvane/pod#> . <x.ttl> p:iv \"a\" ; p:encData \"b\" .", true},
        ResourceCase{"MovedDocument",
                     writeEncryptedResource({"corvane/data/sent/y.ttl", "aXY=", "ZGF0YQ==", {}},
                                            QUrl("https://pod.example/alice/corvane/data/sent/y.ttl")),
                     false},
        ResourceCase{"NoEncData", "@prefix p: <https://w3id.org/corvane/pod#> . <x.ttl> p:iv \"a\" .", false},
        ResourceCase{"PlainTurtle", "<> <http://purl.org/dc/terms/title> \"state\" .", false},
        ResourceCase{"Json", "{\"id\":\"1\",\"subject\":\"hello\"}", false}),
    [](const testing::TestParamInfo<ResourceCase>& info) { return std::string(info.param.name); });

TEST(KeyDocuments, EncryptedResourceWithRepeatedValueIsAnError)
{
    EXPECT_THROW(parseEncryptedResource(
                     "@prefix p: <https://w3id.org/corvane/pod#> . <x.ttl> p:iv \"a\", \"c\" ; p:encData \"b\" .", kFileUrl),
                 PodError);
}

TEST(KeyDocuments, PublicKeyFileRoundTrips)
{
    const QUrl url("https://pod.example/alice/corvane/sharing/public-key.ttl");
    const QByteArray text = writePublicKeyDocument("TUlJQg==", url);
    EXPECT_TRUE(text.contains("dc:title \"Public key\"^^xsd:string ;\n    pod:pubKey \"TUlJQg==\"^^xsd:string .\n"));
    EXPECT_EQ(parsePublicKeyDocument(text, url), QStringLiteral("TUlJQg=="));
}

TEST(TurtleWriter, EscapesValuesAndKeepsUnknownPredicatesWhole)
{
    const QString awkward = QString::fromUtf8("quote \" backslash \\ newline \n tab \t bell \x07 Grüße 世界");
    const QString oddPredicate = QStringLiteral("https://example.org/terms#with.dot");
    const QByteArray text = writeLiteralTurtle(
        {{kFileUrl.toString(), {{oddPredicate, awkward}, {QStringLiteral("https://example.org/n#count"), "-42"}}}}, {});
    const QList<Triple> triples = parseTurtle(text, kFileUrl);
    ASSERT_EQ(triples.size(), 2);
    EXPECT_EQ(triples[0].predicate, oddPredicate);
    EXPECT_EQ(triples[0].object, awkward);
    EXPECT_EQ(triples[0].datatype, "http://www.w3.org/2001/XMLSchema#string");
    EXPECT_EQ(triples[1].datatype, "http://www.w3.org/2001/XMLSchema#int");
    EXPECT_TRUE(text.startsWith("@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n<"));
}

TEST(TurtleWriter, PercentEncodesCharactersNoIriMayHold)
{
    const QByteArray text = writeLiteralTurtle({{"https://e.org/a b<c>", {{"https://e.org/#p", "v"}}}}, {});
    EXPECT_EQ(parseTurtle(text, kFileUrl).value(0).subject, "https://e.org/a%20b%3Cc%3E");
}

TEST(TurtleWriter, TypesOnlyWholeNumbersThatFitAsInt)
{
    const QByteArray text = writeLiteralTurtle({{kFileUrl.toString(),
                                                 {{"https://e.org/#a", "7"},
                                                  {"https://e.org/#b", "99999999999"},
                                                  {"https://e.org/#c", "7.5"},
                                                  {"https://e.org/#d", ""}}}},
                                               {{"e", "https://e.org/#"}});
    EXPECT_TRUE(text.contains("e:a \"7\"^^xsd:int ;"));
    EXPECT_TRUE(text.contains("e:b \"99999999999\"^^xsd:string ;"));
    EXPECT_TRUE(text.contains("e:c \"7.5\"^^xsd:string ;"));
    EXPECT_TRUE(text.contains("e:d \"\"^^xsd:string ."));
}
