#pragma once
/// Process-wide numerical settings. Written only by their setters, which accept
/// any value; readers decide what a zero, negative or NaN setting means.

namespace plasmetra {

/// Fraction of the strongest line peak below which lines are dropped and line
/// wings cut; also the cut of the generic instrument kernel. 1e-05 at start.
extern double ACCURACY;
/// Fine-grid samples per narrowest line FWHM. 5.0 at start.
extern double FINE_SAMPLES_PER_FWHM;

void set_accuracy(double accuracy);
double get_accuracy();
void set_fine_samples_per_fwhm(double samples);
double get_fine_samples_per_fwhm();

}  // namespace plasmetra
