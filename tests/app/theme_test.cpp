/*
 * Checks that the light and dark colour tables name the same roles in the same order, and that a
 * Theme swaps its colours when set to dark.
 */
#include "app/theme/color_scheme_data.h"
#include "app/theme/theme.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>

using namespace corvane;

TEST(Theme, LightAndDarkSchemesHaveTheSameRolesFromTheSeed)
{
    EXPECT_EQ(theme::kSeedColor, 0xFF007AFFu);
    ASSERT_GE(theme::kSchemeSize, 30u);
    for (std::size_t i = 0; i < theme::kSchemeSize; ++i) {
        EXPECT_STREQ(theme::kLightScheme[i].name, theme::kDarkScheme[i].name);
        // Shifting right by 24 bits leaves the alpha byte: 0xFF007AFF gives 0xFF.
        EXPECT_EQ(theme::kLightScheme[i].argb >> 24, 0xFFu) << theme::kLightScheme[i].name << " must be opaque";
    }
}

TEST(Theme, DarkModeSwitchesEveryColourQmlReads)
{
    Theme theme;
    QSignalSpy changed(&theme, &Theme::changed);
    const QColor lightSurface = theme.color(QStringLiteral("surface"));
    const QColor lightOnSurface = theme.color(QStringLiteral("onSurface"));
    EXPECT_GT(lightSurface.lightness(), lightOnSurface.lightness());
    EXPECT_EQ(theme.colors().value(QStringLiteral("primary")).value<QColor>(), theme.color(QStringLiteral("primary")));

    theme.setDark(true);
    EXPECT_EQ(changed.count(), 1);
    // The order is reversed from the light scheme, where the surface is the lighter of the two.
    EXPECT_LT(theme.color(QStringLiteral("surface")).lightness(), theme.color(QStringLiteral("onSurface")).lightness());
    EXPECT_FALSE(theme.color(QStringLiteral("noSuchRole")).isValid());
}
