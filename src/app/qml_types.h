#pragma once
// Makes the view-model types known to QML (import Corvane.ViewModels), so the views can
// declare typed properties. The objects themselves are made in C++ and handed in.

namespace corvane {

void registerQmlTypes();

} // namespace corvane
