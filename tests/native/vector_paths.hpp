// Test helpers for code with vector paths (physics/simd.hpp): capping the vector
// unit for one scope, and the distinct paths this processor can run.
#pragma once

#include <vector>

#include "physics/simd.hpp"

namespace plasmetra::test_support {

class IsaCap {
public:
    explicit IsaCap(physics::VectorIsa cap) { physics::cap_vector_isa(cap); }
    ~IsaCap() { physics::cap_vector_isa(physics::VectorIsa::Avx512); }
    IsaCap(const IsaCap&) = delete;
    IsaCap& operator=(const IsaCap&) = delete;
};

/// Every path this processor has, the scalar one first.
inline std::vector<physics::VectorIsa> available_paths() {
    std::vector<physics::VectorIsa> paths;
    for (physics::VectorIsa cap : {physics::VectorIsa::Scalar, physics::VectorIsa::Avx2,
                                   physics::VectorIsa::Avx512}) {
        const IsaCap guard(cap);
        if (paths.empty() || physics::vector_isa() != paths.back())
            paths.push_back(physics::vector_isa());
    }
    return paths;
}

}  // namespace plasmetra::test_support
