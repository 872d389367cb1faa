#include "instruments/chemcam.hpp"

#include <string>

#include "instruments/generic_spectrometer.hpp"
#include "instruments/output_grid.hpp"
#include "physics/constants.hpp"
#include "physics/interrupt.hpp"

namespace plasmetra {

namespace {
constexpr const char* detector_names[3] = {"UV", "VIO", "VISNIR"};
}

std::vector<double> ChemCam::calculate_spectrum(const std::vector<double>& wavelengths,
                                                const PlasmaModel& model) const {
    // Each detector takes the outputs from the first to the last one in its range,
    // so an output out of order would land in the wrong detector or none.
    require_ascending("ChemCam", wavelengths);
    const std::size_t n = wavelengths.size();
    std::vector<double> result(n, 0.0);
    const double scales[3] = {1.0, scale_vio, scale_visnir};

    for (std::size_t r = 0; r < CHEMCAM_RANGES.size(); ++r) {
        poll_interrupt();
        const auto& [lowest, highest, fwhm] = CHEMCAM_RANGES[r];
        std::size_t first = n, last = n;
        for (std::size_t j = 0; j < n; ++j) {
            if (wavelengths[j] >= lowest && wavelengths[j] <= highest) {  // NaN never matches
                if (first == n) first = j;
                last = j;
            }
        }
        if (first == n || last == first) continue;  // no sample, or one: stays 0

        const std::vector<double> sub(wavelengths.begin() + static_cast<std::ptrdiff_t>(first),
                                      wavelengths.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        const std::string who = std::string("ChemCam ") + detector_names[r] + " detector";
        const GenericSpectrometer detector(fwhm * physics::sigma_per_fwhm, 0.0);
        const std::vector<double> y = detector.calculate_spectrum_as(who, sub, model);
        for (std::size_t k = 0; k < y.size(); ++k) result[first + k] = y[k] * scales[r];
    }
    return result;
}

std::shared_ptr<Instrument> ChemCam::clone() const { return std::make_shared<ChemCam>(*this); }

}  // namespace plasmetra
