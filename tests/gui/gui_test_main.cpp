#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(CorvanePlugin)

// The GUI tests run with a real window system (Xvfb) and the program's own style.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQuickWindow::setDefaultAlphaBuffer(true);
    return RUN_ALL_TESTS();
}
