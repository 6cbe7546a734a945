#pragma once
// Includes GMime in code that also sees Qt: GLib's D-Bus headers use `signals` as a
// member name, which Qt defines as a keyword macro.

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
