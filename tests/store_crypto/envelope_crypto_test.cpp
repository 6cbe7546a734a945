// Sealing and opening envelopes, and decoding received files one by one and in batches.

#include "crypto/aes.h"
#include "crypto/secure_random.h"
#include "store/envelope/envelope_crypto.h"
#include "store/envelope/mail_crypto.h"
#include "store_crypto/crypto_test_support.h"
#include "store_crypto/test_keys.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <QThreadPool>

namespace corvane::store {
namespace {

// Parsed on first use and then shared by the tests of this program. Envelopes are sealed to its
// public half and opened with the private one.
const RsaPrivateKey& ownKey()
{
    static const RsaPrivateKey key = RsaPrivateKey::fromPem(test::kPrivateKeyPkcs1);
    return key;
}

// A second key pair, for an envelope that is well formed but sealed to someone else.
const RsaPrivateKey& otherKey()
{
    static const RsaPrivateKey key = RsaPrivateKey::fromPem(test::kOtherPrivateKeyPkcs1);
    return key;
}

// Fills the optional fields too, and puts quotes, a backslash, a line break and characters beyond
// ASCII in the text, so that a field lost or wrongly escaped on the way through JSON makes the
// comparison fail.
Message fullMessage()
{
    Message message;
    message.id = QStringLiteral("1767225600123456");
    message.from = QStringLiteral("\"Doe, Jane\" <jane@example.org>");
    message.to = {QStringLiteral("https://pod.test/bob/profile/card#me"), QStringLiteral("bob@example.org")};
    message.cc = {QStringLiteral("carol@example.org")};
    message.subject = QStringLiteral("Grüße — \"quoted\" \\ and\nnew line");
    message.body = QStringLiteral("<p>Hello 👋</p>");
    // The fraction has six digits, so microseconds must survive as well. parseIso8601 returns an
    // optional, which is dereferenced here because the literal is known to parse.
    message.date = *DateTime::parseIso8601(u"2026-03-05T14:07:09.123456Z");
    message.contentType = QStringLiteral("text/html");
    // Size and content agree: four base64 characters without padding carry three bytes.
    message.attachments = {Attachment{QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), 3,
                                      QStringLiteral("AQID")}};
    message.deletedAt = DateTime::parseIso8601(u"2026-03-06T00:00:00.000Z");
    message.trashedFrom = QStringLiteral("inbox");
    message.externalLocation = ExternalMessageLocation{QStringLiteral("Trash"), 7, 42, QStringLiteral("<m@x>")};
    return message;
}

Message simpleMessage(const QString& id)
{
    Message message;
    message.id = id;
    message.from = QStringLiteral("alice@example.org");
    message.subject = QStringLiteral("Subject ") + id;
    message.body = QStringLiteral("Body");
    message.date = *DateTime::parseIso8601(u"2026-01-01T00:00:00.000Z");
    return message;
}

/// What the recipient's private key makes of `encKey`, with OpenSSL directly.
QByteArray unwrapWithOpenSsl(const QString& encKey)
{
    const QByteArray wrapped = QByteArray::fromBase64(encKey.toLatin1());
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, ownKey().handle(), nullptr);
    EVP_PKEY_decrypt_init(context);
    // Padding, digest and MGF1 digest must all match those used for sealing, or the unwrapping
    // fails. Stating them here with OpenSSL pins the format independently of the code under test;
    // changing them on both sides of that code would still fail this check.
    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha1());
    EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha1());
    // Goes in as the size of the buffer and comes back as the length of the plaintext. An RSA
    // result is no longer than the modulus, so 512 bytes suffice for keys up to 4096 bits.
    size_t length = 512;
    QByteArray plain(512, '\0');
    const int ok = EVP_PKEY_decrypt(context, reinterpret_cast<unsigned char*>(plain.data()), &length,
                                    reinterpret_cast<const unsigned char*>(wrapped.constData()),
                                    static_cast<size_t>(wrapped.size()));
    EVP_PKEY_CTX_free(context);
    // A failed unwrap gives an empty array, which the caller's length check then reports.
    return ok == 1 ? plain.left(static_cast<qsizetype>(length)) : QByteArray();
}

TEST(Envelope, SealedMessageOpensToAnEqualMessage)
{
    const Message message = fullMessage();
    const MailEnvelope envelope = encryptForRecipient(message, ownKey().publicKey());
    EXPECT_EQ(decryptEnvelope(envelope, ownKey()), message);
    // The same envelope by way of its Turtle text, which adds writing and parsing to the path
    // checked above.
    EXPECT_EQ(decodeReceivedContent(envelope.toTurtle(), ownKey()), message);

    // What is wrapped is the 44-character base64 text of a 32-byte key; the nonce is 12 bytes.
    const QByteArray keyText = unwrapWithOpenSsl(envelope.encKey);
    // Base64 turns 32 bytes into 44 characters: eleven groups of four, the last one padded. The
    // text is what gets wrapped, so a reader must decode it after RSA to obtain the AES key.
    ASSERT_EQ(keyText.size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(keyText).size(), 32);
    EXPECT_EQ(QByteArray::fromBase64(envelope.iv.toLatin1()).size(), 12);
    // GCM ciphertext is as long as its plaintext, and the 16-byte tag follows it in the same
    // field.
    EXPECT_EQ(QByteArray::fromBase64(envelope.encData.toLatin1()).size(), message.toJsonText().size() + 16);
}

TEST(Envelope, TwoSealsOfOneMessageDifferInEveryField)
{
    const Message message = simpleMessage(QStringLiteral("1"));
    const MailEnvelope first = encryptForRecipient(message, ownKey().publicKey());
    const MailEnvelope second = encryptForRecipient(message, ownKey().publicKey());
    // OAEP is randomised, so encKey would differ even for one repeated AES key. The differing iv
    // shows that the nonce is not fixed; with GCM, a nonce used twice under one key breaks its
    // protection.
    EXPECT_NE(first.encKey, second.encKey);
    EXPECT_NE(first.iv, second.iv);
    EXPECT_NE(first.encData, second.encData);
}

// An envelope sealed and opened by the same code could hide a mistake made on both sides. This one
// was made elsewhere, so it ties the format to fixed values.
TEST(Envelope, OpensWhatTheOpensslCommandLineSealed)
{
    const MailEnvelope envelope{test::kKnownAnswerEncKey, test::kKnownAnswerIv, test::kKnownAnswerEncData};
    const Message expected = Message::fromJsonText(test::kKnownAnswerJson.toUtf8());
    EXPECT_EQ(expected.subject, QStringLiteral("Known answer"));
    // One private key in two PEM encodings; both must open the envelope.
    for (const QString& pem : {test::kPrivateKeyPkcs1, test::kPrivateKeyPkcs8}) {
        EXPECT_EQ(decryptEnvelope(envelope, RsaPrivateKey::fromPem(pem)), expected);
        // Compares bytes, not fields: writing the decoded message again must reproduce the
        // original JSON, including the order of its fields.
        EXPECT_EQ(decodeReceivedContent(envelope.toTurtle(), RsaPrivateKey::fromPem(pem)).toJsonText(),
                  test::kKnownAnswerJson.toUtf8());
    }
}

// The last byte of encData belongs to the tag, which takes up the final 16 bytes, so the
// ciphertext stays intact and only the tag is wrong. The envelope is taken by value, and the
// caller's copy stays usable for further cases.
QString flipLastDataByte(MailEnvelope envelope)
{
    QByteArray data = QByteArray::fromBase64(envelope.encData.toLatin1());
    data[data.size() - 1] = static_cast<char>(data[data.size() - 1] ^ 0x01);
    envelope.encData = QString::fromLatin1(data.toBase64());
    return envelope.toTurtle();
}

// Changes the ciphertext and leaves the tag alone, the counterpart of flipLastDataByte. Both must
// end in the same authentication error.
QString flipFirstDataByte(MailEnvelope envelope)
{
    QByteArray data = QByteArray::fromBase64(envelope.encData.toLatin1());
    data[0] = static_cast<char>(data[0] ^ 0x80);
    envelope.encData = QString::fromLatin1(data.toBase64());
    return envelope.toTurtle();
}

/// A hand-made envelope around `plain`, sealed to the own key.
QString envelopeAround(const QByteArray& plain)
{
    // encryptForRecipient accepts only a Message. Building the envelope by hand allows a plaintext
    // that decrypts correctly and is still not a message, so the failure comes from the JSON step
    // and not from the cryptography.
    const QByteArray key = crypto::secureRandomBytes(32);
    const QByteArray nonce = crypto::secureRandomBytes(12);
    crypto::AesGcm gcm;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, ownKey().handle(), nullptr);
    EVP_PKEY_encrypt_init(context);
    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha1());
    EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha1());
    // The base64 text of the key is wrapped, not its 32 raw bytes, as in a real envelope. Raw
    // bytes would fail earlier, with a different error.
    const QByteArray keyText = key.toBase64();
    size_t length = 512;
    QByteArray wrapped(512, '\0');
    EVP_PKEY_encrypt(context, reinterpret_cast<unsigned char*>(wrapped.data()), &length,
                     reinterpret_cast<const unsigned char*>(keyText.constData()), static_cast<size_t>(keyText.size()));
    EVP_PKEY_CTX_free(context);
    // The buffer was larger than the result; without the cut, the unused zero bytes would become
    // part of encKey.
    wrapped.truncate(static_cast<qsizetype>(length));
    return MailEnvelope{QString::fromLatin1(wrapped.toBase64()), QString::fromLatin1(nonce.toBase64()),
                        QString::fromLatin1(gcm.seal(key, nonce, plain).toBase64())}
        .toTurtle();
}

// One text that must not decode, with the exact error expected for it. The name appears in test
// output only.
struct FailureCase {
    const char* name;
    QString text;
    QString error;
};

std::vector<FailureCase> failureCases()
{
    const MailEnvelope good = encryptForRecipient(simpleMessage(QStringLiteral("good")), ownKey().publicKey());
    MailEnvelope badBase64 = good;
    // The space and the exclamation mark are outside the base64 alphabet.
    badBase64.encKey = QStringLiteral("not base64!");
    // The cases follow the decoding steps, from the envelope's fields to the message inside. Text
    // that is not an envelope is tried as JSON, so the last case fails at its first character,
    // "@", with a JSON error at byte 1. The first entry must stay an envelope that fails to open,
    // as another test takes it with front().
    return {
        {"damaged data", flipFirstDataByte(good),
         QStringLiteral("Encrypted data failed its authentication check (damaged, or sealed with another key)")},
        {"wrong tag", flipLastDataByte(good),
         QStringLiteral("Encrypted data failed its authentication check (damaged, or sealed with another key)")},
        {"sealed to another key",
         encryptForRecipient(simpleMessage(QStringLiteral("other")), otherKey().publicKey()).toTurtle(),
         QStringLiteral("Envelope key does not open with this private key")},
        {"encKey not base64", badBase64.toTurtle(), QStringLiteral("Envelope encKey is not base64")},
        {"envelope of JSON that is not a message", envelopeAround(R"({"hello":"world"})"),
         QStringLiteral("Message: \"id\" is missing")},
        {"JSON that is not a message", QStringLiteral(R"({"id":"1","from":"a"})"),
         QStringLiteral("Message: \"subject\" is missing")},
        {"neither envelope nor JSON", QStringLiteral("@prefix x: <urn:x#> .\n<> x:iv \"B\" ."),
         QStringLiteral("Message: invalid JSON text at byte 1")},
    };
}

TEST(Envelope, EachDamageIsReportedWithItsOwnText)
{
    for (const FailureCase& failure : failureCases()) {
        try {
            decodeReceivedContent(failure.text, ownKey());
            // Reached when nothing was thrown. ADD_FAILURE records the case and lets the loop go
            // on to the others.
            ADD_FAILURE() << failure.name << ": decoded";
        } catch (const std::exception& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), failure.error) << failure.name;
        }
    }
}

class BatchDecoding : public testing::Test {
protected:
    void SetUp() override
    {
        access->pem = test::kPrivateKeyPkcs1;
        // Three workers make uneven runs on any machine.
        QThreadPool::globalInstance()->setMaxThreadCount(3);
    }
    // The pool is shared by the whole process, so the limit set in SetUp has to be lifted again.
    // idealThreadCount is Qt's own default for it.
    void TearDown() override { QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount()); }

    // Declared before crypto, whose initialiser uses it. The test keeps this pointer to count key
    // requests and to take the key away.
    std::shared_ptr<test::MemoryKeyAccess> access = std::make_shared<test::MemoryKeyAccess>();
    MailCrypto crypto{access};
};

TEST_F(BatchDecoding, KeepsInputOrderAndReportsFailuresInPlace)
{
    QStringList texts;
    QStringList expected;  // message id, or "!" + error text
    int n = 0;
    for (const FailureCase& failure : failureCases()) {
        const QString id = QString::number(++n);
        // Good and bad texts alternate, so a failure that shifted or stopped its neighbours would
        // show. Seven cases give fourteen texts, and the two added below make sixteen.
        texts << encryptForRecipient(simpleMessage(id), ownKey().publicKey()).toTurtle() << failure.text;
        expected << id << QStringLiteral("!") + failure.error;
    }
    // A 2 MB envelope and a plain JSON message file in the middle of the batch.
    Message large = simpleMessage(QStringLiteral("large"));
    // 1,536,000 characters grow by a third in base64, to about 2,048,000, just above the limit
    // asserted below.
    large.body = QString(1500 * 1024, u'x');
    const QString largeText = encryptForRecipient(large, ownKey().publicKey()).toTurtle();
    ASSERT_GT(largeText.size(), 2'000'000);
    // Both lists get the entry at the same index, so they stay in step. Being far slower to decode
    // than its neighbours, it tests that results follow the input order and not the order of
    // completion.
    texts.insert(3, largeText);
    expected.insert(3, QStringLiteral("large"));
    texts << QString::fromUtf8(simpleMessage(QStringLiteral("json")).toJsonText());
    expected << QStringLiteral("json");

    const QList<DecodedContent> results = test::runTask(crypto.decodeReceivedContents(texts));
    // Stops the test on a wrong count, since the loop below indexes both lists together.
    ASSERT_EQ(results.size(), texts.size());
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (expected[i].startsWith(u'!')) {
            EXPECT_FALSE(results[i].message) << i;
            EXPECT_EQ(QStringLiteral("!") + results[i].error, expected[i]) << i;
        } else {
            ASSERT_TRUE(results[i].message) << i << ": " << results[i].error.toStdString();
            EXPECT_EQ(results[i].message->id, expected[i]) << i;
        }
    }
    EXPECT_EQ(results[3].message->body.size(), 1500 * 1024);
    // Sixteen texts, one request: the key is fetched once for the batch and not once per text.
    EXPECT_EQ(access->keyRequests, 1);
}

// The smallest form of the mixed batch: a failure in the middle neither ends the batch nor moves
// the result after it.
TEST_F(BatchDecoding, SecondOfThreeDamagedGivesMessageErrorMessage)
{
    const QStringList texts = {encryptForRecipient(simpleMessage(QStringLiteral("a")), ownKey().publicKey()).toTurtle(),
                               failureCases().front().text,
                               encryptForRecipient(simpleMessage(QStringLiteral("c")), ownKey().publicKey()).toTurtle()};
    const QList<DecodedContent> results = test::runTask(crypto.decodeReceivedContents(texts));
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results[0].message->id, QStringLiteral("a"));
    EXPECT_FALSE(results[1].message);
    EXPECT_FALSE(results[1].error.isEmpty());
    EXPECT_EQ(results[2].message->id, QStringLiteral("c"));
}

TEST_F(BatchDecoding, EmptyBatchAsksForNoKeyAndMissingKeyFailsTheWholeBatch)
{
    EXPECT_TRUE(test::runTask(crypto.decodeReceivedContents({})).isEmpty());
    // With nothing to decode the call returns before asking for the key, so an empty batch also
    // works while the key is locked.
    EXPECT_EQ(access->keyRequests, 0);

    // From here privateKeyPem throws. A missing key concerns all the texts alike, so the error
    // leaves the call as an exception instead of being stored in the single results.
    access->pem.reset();
    try {
        test::runTask(crypto.decodeReceivedContents({QStringLiteral("{}")}));
        ADD_FAILURE() << "decoded without a key";
    } catch (const std::exception& error) {
        // "{}" is not a message either, but that would be reported in its own result. This text
        // shows that the key was the cause.
        EXPECT_STREQ(error.what(), "The security key has not been entered");
    }
}

} // namespace
} // namespace corvane::store
