# Warning flags for our own code. JUCE's module sources compile inside
# murvane_juce and the test host too, so the flags go on our targets or on our
# source files, never on everything.

set(MURVANE_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wshadow -Woverloaded-virtual)

if(MURVANE_WARNINGS_AS_ERRORS)
    list(APPEND MURVANE_WARNING_FLAGS -Werror)
endif()

# murvane_warnings(<target>): all sources of a target that holds only our code.
function(murvane_warnings target)
    target_compile_options(${target} PRIVATE ${MURVANE_WARNING_FLAGS})
endfunction()

# murvane_source_warnings(<target> <source>...): our sources inside a target
# that also compiles JUCE's modules (the test host).
function(murvane_source_warnings target)
    set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${target}
                 APPEND PROPERTY COMPILE_OPTIONS ${MURVANE_WARNING_FLAGS})
endfunction()
