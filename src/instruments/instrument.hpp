#pragma once
/// The interface every spectrometer model implements.

#include <memory>
#include <vector>

#include "models/plasma_model.hpp"

namespace plasmetra {

class Instrument {
public:
    /// The spectrum the spectrometer records at `wavelengths` (nm, ascending) for
    /// `model`: one value per output wavelength, in order. Changes neither object.
    virtual std::vector<double> calculate_spectrum(const std::vector<double>& wavelengths,
                                                   const PlasmaModel& model) const = 0;
    /// Independent deep copy of the concrete spectrometer.
    virtual std::shared_ptr<Instrument> clone() const = 0;
    virtual ~Instrument() = default;

protected:
    Instrument() = default;
    Instrument(const Instrument&) = default;
    Instrument& operator=(const Instrument&) = default;
};

}  // namespace plasmetra
