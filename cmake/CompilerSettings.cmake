# Warnings on; no fast-math and no floating-point contraction, so that every
# build computes the same samples from the same formulas.
function(orbisyn_compile_options target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wno-unused-parameter
    -ffp-contract=off -fno-fast-math)
endfunction()

# Instruments every target that follows with the given sanitizers. A finding
# ends the program, so a test that trips one fails instead of only printing.
function(orbisyn_sanitizers sanitizers)
  if(sanitizers)
    add_compile_options(-fsanitize=${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${sanitizers})
  endif()
endfunction()
