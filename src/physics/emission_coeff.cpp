// The double instances of the emission kernel: the forward road, and the
// recording and replaying passes of the derivative sweeps.

#include "physics/emission_coeff_impl.hpp"

namespace plasmetra::physics {

// Matches the extern declaration in the header, so other translation units link to this instance
// of the policy-free overload, which forwards to the NoWalkRecord instance.
template void compute_emission_coeff<double, double>(
    const double&, const double&, const double&, const double*, std::int32_t, const PlasmaData*,
    const double*, std::int64_t, std::vector<double>&, const double*, const double*);
template void compute_emission_coeff<double, double, NoWalkRecord>(
    const double&, const double&, const double&, const double*, std::int32_t, const PlasmaData*,
    const double*, std::int64_t, std::vector<double>&, const double*, const double*,
    NoWalkRecord&);
// WalkRecorder follows the values, so the vector walk also serves recording runs; its begin sizes
// kept, lo and hi to the total line count.
template void compute_emission_coeff<double, double, WalkRecorder>(
    const double&, const double&, const double&, const double*, std::int32_t, const PlasmaData*,
    const double*, std::int64_t, std::vector<double>&, const double*, const double*,
    WalkRecorder&);
// WalkReplayer has replayed_bound, so the double kernel deposits recorded ranges without comparing
// values; it reads the record by global line index.
template void compute_emission_coeff<double, double, WalkReplayer>(
    const double&, const double&, const double&, const double*, std::int32_t, const PlasmaData*,
    const double*, std::int64_t, std::vector<double>&, const double*, const double*,
    WalkReplayer&);

}  // namespace plasmetra::physics
