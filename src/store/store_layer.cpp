// Placeholder translation unit until the layer has sources of its own.
namespace corvane {
[[maybe_unused]] static const int kstoreLayer = 0;
}
