#include "base/observable.h"

#include <gtest/gtest.h>

using corvane::Observable;

TEST(Observable, PublishesOnlyOnChange)
{
    Observable<int> value(1);
    int calls = 0;
    value.addListener([&] { ++calls; });
    value.set(1);
    EXPECT_EQ(calls, 0);
    value.set(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(value.value(), 2);
    value.update([](int& v) { v += 0; });
    EXPECT_EQ(calls, 1);
    value.update([](int& v) { v += 1; });
    EXPECT_EQ(calls, 2);
}

TEST(Observable, RemovedListenersHearNothingEvenMidNotification)
{
    Observable<int> value;
    int first = 0;
    int second = 0;
    Observable<int>::ListenerId secondId = 0;
    value.addListener([&] {
        ++first;
        value.removeListener(secondId);  // removes the next listener while notifying
    });
    secondId = value.addListener([&] { ++second; });
    value.set(5);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST(Observable, EmitsQtSignal)
{
    Observable<QString> value;
    int emitted = 0;
    QObject::connect(value.notifier(), &corvane::ObservableNotifier::changed, [&] { ++emitted; });
    value.set(QStringLiteral("a"));
    value.set(QStringLiteral("a"));
    EXPECT_EQ(emitted, 1);
}
