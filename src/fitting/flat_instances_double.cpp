// The double instances of the flat simulation: the flat road of compute_loss and
// the primal passes of the derivative operations.

#include "fitting/flat_spectrum_impl.hpp"

namespace plasmetra {

PLASMETRA_FLAT_Y_SIM_ALL(, double)

}  // namespace plasmetra
