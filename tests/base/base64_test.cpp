#include "base/base64.h"

#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

namespace corvane {
namespace {

std::optional<QByteArray> qtDecoded(const QByteArray& text)
{
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// Both readers must take and refuse exactly what Qt's strict decoder takes and refuses.
void expectSameAsQt(const QByteArray& text)
{
    const auto expected = qtDecoded(text);
    EXPECT_EQ(decodeBase64(QByteArrayView(text)), expected) << text.toStdString();
    EXPECT_EQ(decodeBase64(QStringView(QString::fromLatin1(text))), expected) << text.toStdString();
}

TEST(Base64, ReadsAndRefusesAsQtDoes)
{
    const char* const cases[] = {
        "", "QQ==", "QUI=", "QUJD", "QUJDRA==",  // canonical
        "QR==", "QUJ=",                          // bits below the last byte are ignored
        "QQ", "QUI", "QUJDQ", "Q",               // unpadded, still read
        "QQ=", "Q===", "====", "QUJD=", "QQ===", "QQ==QQ==", "=QUJ", "QU=D",
        "QU JD", " QUJD", "QUJD\n", "QU-D", "QU_D", "QU\xC3\x89\x44", "QUJ\x80",
    };
    for (const char* text : cases)
        expectSameAsQt(QByteArray(text));
}

TEST(Base64, RandomTextsAgreeWithQt)
{
    QRandomGenerator random(18);
    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const QByteArray strangers = "= \n-_.\x80\xFF";
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes(static_cast<qsizetype>(random.bounded(40)), Qt::Uninitialized);
        for (char& byte : bytes)
            byte = static_cast<char>(random.bounded(256));
        QByteArray text = bytes.toBase64();
        if (round % 2 == 1 && !text.isEmpty()) {
            // One character replaced by another base64 character or by a stranger.
            const auto at = random.bounded(text.size());
            const QByteArray& pool = round % 4 == 1 ? alphabet : strangers;
            text[at] = pool[random.bounded(pool.size())];
        }
        expectSameAsQt(text);
    }
    // A character beyond Latin-1 is refused.
    EXPECT_FALSE(decodeBase64(QStringView(u"QU\u0141D")));
}

} // namespace
} // namespace corvane
