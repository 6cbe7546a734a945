#pragma once
// The Material 3 colour schemes of the program, generated at build time from its seed
// colour (tools/generate_color_scheme.mjs). Both tables list the same roles in the same order.

#include <QtGlobal>

#include <cstddef>

namespace corvane::theme {

struct ColorRole {
    const char* name;
    quint32 argb;
};

extern const ColorRole kLightScheme[];
extern const ColorRole kDarkScheme[];
extern const std::size_t kSchemeSize;
extern const quint32 kSeedColor;

} // namespace corvane::theme
