// The dual-number instances of the flat simulation: forward-mode derivatives of
// the whole pipeline, and with them of the emission kernel.

#include "fitting/flat_spectrum_impl.hpp"

namespace plasmetra {

#define PLASMETRA_FLAT_Y_SIM_DUAL(N) PLASMETRA_FLAT_Y_SIM_ALL(, physics::Dual<N>)
PLASMETRA_FLAT_DUAL_WIDTHS(PLASMETRA_FLAT_Y_SIM_DUAL)

}  // namespace plasmetra
