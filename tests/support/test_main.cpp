#include "base/log.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Every test executable gets a Qt application, so that coroutines, timers and
// network objects have their event loop.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
