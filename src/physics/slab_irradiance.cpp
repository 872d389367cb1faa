#include "physics/slab_irradiance.hpp"

namespace plasmetra::physics {

// Plain arithmetic throughout: one clone per vector width, chosen at load time.
// Every clone does the same IEEE operations, so all give the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void slab_irradiance_double(double temperature, double length, const double* wavelengths,
                            std::int64_t n, double* values) {
    for (std::int64_t j = 0; j < n; ++j)
        values[j] = slab_point(wavelengths[j], values[j], temperature, length);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void slab_layer_double(double temperature, double length, const double* wavelengths,
                       std::int64_t n, const double* emission, double* radiance) {
    for (std::int64_t j = 0; j < n; ++j)
        radiance[j] = slab_layer_point(wavelengths[j], emission[j], temperature, length,
                                       radiance[j]);
}

}  // namespace plasmetra::physics
