#include "app/shell/prepared_images.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// A 40x20 picture, left half red and right half blue, saved as PNG under `dir`.
QString savedPicture(const QTemporaryDir& dir)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            image.setPixelColor(x, y, Qt::blue);
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    EXPECT_TRUE(image.save(path));
    return path;
}

} // namespace

TEST(PreparedImages, APreparedPictureIsTheDecodedFileScaledToTheRequestedSize)
{
    QTemporaryDir dir;
    const QString path = savedPicture(dir);
    PreparedImages images;
    images.prepare({ path });

    const QImage whole = images.take(path, QSize());
    ASSERT_EQ(whole.size(), QSize(40, 20));
    EXPECT_EQ(whole.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(whole.pixelColor(35, 5), QColor(Qt::blue));

    // Handed out once: the next request decodes the file again, here scaled to fit 10x10
    // with its aspect ratio kept.
    images.prepare({ path });
    const QImage fitted = images.take(path, QSize(10, 10));
    EXPECT_EQ(fitted.size(), QSize(10, 5));
    EXPECT_EQ(images.take(path, QSize()).size(), QSize(40, 20));
}

TEST(PreparedImages, AMissingOrUnreadablePictureIsNull)
{
    QTemporaryDir dir;
    PreparedImages images;
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    images.prepare({ missing });
    EXPECT_TRUE(images.take(missing, QSize(10, 10)).isNull());
    EXPECT_TRUE(images.take(QStringLiteral(":/no/such/resource.png"), QSize()).isNull());
}

TEST(PreparedImages, AddressesNameTheResourceTheProviderIsAskedFor)
{
    // The engine hands the provider the URL's path without its first "/".
    const QUrl url = PreparedImages::url(QStringLiteral("qrc:/assets/images/logo.png"));
    EXPECT_EQ(url.scheme(), QStringLiteral("image"));
    EXPECT_EQ(url.host(), QLatin1String(PreparedImages::providerId));
    EXPECT_EQ(url.path().mid(1), QStringLiteral(":/assets/images/logo.png"));
    EXPECT_EQ(PreparedImages::url(QStringLiteral(":/assets/images/logo.png")), url);
}

TEST(PreparedImages, TheProviderServesResourcesOnly)
{
    QTemporaryDir dir;
    const QString path = savedPicture(dir);
    PreparedImageProvider provider;
    QSize size;
    EXPECT_TRUE(provider.requestImage(path, &size, QSize()).isNull());
    EXPECT_FALSE(size.isValid() && !size.isEmpty());
}
