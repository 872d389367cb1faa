#pragma once
/// Terms of the chain rule in the linearised sweeps.
///
/// The forward sweeps carry several input directions side by side and share each
/// partial derivative between them; the reverse sweep shares each intermediate's
/// adjoint between the inputs it depends on. A direction that leaves an input
/// still (tangent exactly 0), or an input that an intermediate does not depend on
/// (partial exactly 0), takes nothing from the other factor, even where that is
/// infinite or NaN: 0·inf would otherwise carry, say, the NaN of a time constant
/// whose derivative underflows into every column of a Jacobian, or the NaN of an
/// optically infinite slab into the entry of an input it does not depend on.

namespace plasmetra::physics {

/// partial·tangent of a forward sweep; 0 for a zero tangent.
inline double tangent_term(double partial, double tangent) {
    return tangent == 0.0 ? 0.0 : partial * tangent;
}

/// adjoint·partial of a reverse sweep; 0 for a zero partial.
inline double adjoint_term(double adjoint, double partial) {
    return partial == 0.0 ? 0.0 : adjoint * partial;
}

}  // namespace plasmetra::physics
