/*
 * Takes a hidden window through the two set-up calls in the order they need: prepareWindow clears
 * whatever state was left and sets the options, then showAndFocus makes it visible as an ordinary
 * window. The run is repeated with a new window for each starting state, so nothing carries over.
 */
#include "app/shell/window_setup.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace corvane;

TEST(Window, LeftMaximisedOrFullScreenItStartsNormalWithItsOptions)
{
    for (Qt::WindowStates previous : { Qt::WindowStates(Qt::WindowMaximized), Qt::WindowStates(Qt::WindowFullScreen),
             Qt::WindowStates(Qt::WindowMinimized), Qt::WindowStates(Qt::WindowNoState) }) {
        QQuickWindow window;
        window.resize(300, 200);
        window.setWindowStates(previous);
        prepareWindow(window);
        EXPECT_EQ(window.windowStates(), Qt::WindowNoState);
        EXPECT_EQ(window.title(), QStringLiteral("Corvane"));
        EXPECT_EQ(window.minimumSize(), QSize(500, 800));
        // The window starts at 300 by 200, below the minimum of 500 by 800, so it has to have
        // grown in both directions.
        EXPECT_GE(window.width(), 500);
        EXPECT_GE(window.height(), 800);
        EXPECT_EQ(window.color(), QColor(0, 0, 0, 0));
        EXPECT_TRUE(window.flags().testFlag(Qt::WindowMinMaxButtonsHint));
        EXPECT_TRUE(window.flags().testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(window.flags().testFlag(Qt::Tool)) << "the window stays on the taskbar";

        showAndFocus(window);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.visibility(), QWindow::Windowed);
    }
}
