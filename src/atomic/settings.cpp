/*
 * Defines the two process-wide numerical settings with their start values; each setter stores its
 * argument unchecked and each getter returns it.
 */
#include "atomic/settings.hpp"

namespace plasmetra {

double ACCURACY = 1e-05;
double FINE_SAMPLES_PER_FWHM = 5.0;

void set_accuracy(double accuracy) { ACCURACY = accuracy; }
double get_accuracy() { return ACCURACY; }
void set_fine_samples_per_fwhm(double samples) { FINE_SAMPLES_PER_FWHM = samples; }
double get_fine_samples_per_fwhm() { return FINE_SAMPLES_PER_FWHM; }

}  // namespace plasmetra
