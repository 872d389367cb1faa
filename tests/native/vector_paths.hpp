// Test helpers for code with vector paths (physics/simd.hpp): choosing the path
// for one scope, and the paths this processor can run.
#pragma once

#include <vector>

#include "physics/simd.hpp"

namespace plasmetra::test_support {

/// Runs the wing loops on one instruction set (which the processor must support)
/// for the lifetime of the object.
class VectorPath {
public:
    explicit VectorPath(physics::VectorIsa isa) { physics::use_vector_isa(isa); }
    ~VectorPath() { physics::use_default_vector_isa(); }
    VectorPath(const VectorPath&) = delete;
    VectorPath& operator=(const VectorPath&) = delete;
};

/// Every path this processor can run, the scalar one first.
inline std::vector<physics::VectorIsa> available_paths() {
    std::vector<physics::VectorIsa> paths;
    for (physics::VectorIsa isa : {physics::VectorIsa::Scalar, physics::VectorIsa::Avx2,
                                   physics::VectorIsa::Avx512})
        if (physics::vector_isa_supported(isa)) paths.push_back(isa);
    return paths;
}

}  // namespace plasmetra::test_support
