# Strict warnings for the project's own targets only; system headers (Qt, gtest, nlohmann)
# come in through -isystem and stay quiet.
function(tovra_warnings target)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX,C>:-Wall -Wextra -Wpedantic -Werror>
        $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual>
        # Designated initializers leave the fields they skip at their defaults on purpose; g++
        # warns on each one, clang does not.
        $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
endfunction()
