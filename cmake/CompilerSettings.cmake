# Warnings on; no fast-math and no floating-point contraction, so that every
# build computes the same samples from the same formulas.
function(orbisyn_compile_options target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wno-unused-parameter
    -ffp-contract=off -fno-fast-math)
endfunction()
