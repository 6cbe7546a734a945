#include "app/startup.h"

#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(CorvanePlugin)
Q_IMPORT_QML_PLUGIN(Corvane_ViewModelsPlugin)

// The GUI tests run with a real window system (Xvfb), started as the program starts.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    auto app = corvane::startApplication(argc, argv);
    return RUN_ALL_TESTS();
}
