# JUCE's modules come as interface targets that hand their sources to every target linking them, so
# each program would compile the modules again. The build-time tools instead link small static
# libraries that compile the modules they need once per build tree. (The plug-in compiles its own set,
# with the plug-in's definitions; the tests and benchmarks link that one through ZorvShared.)

# zorv_add_juce_library(<target> [UNSANITIZED] MODULES <module>...)
# A static library of the named JUCE modules (and the modules they depend on), built as a standalone
# application's modules are. Targets that link it see JUCE exactly as it was compiled there.
# UNSANITIZED: optimised and without sanitizers even in sanitizer trees, for the generators that
# render a lot of audio or pictures.
function(zorv_add_juce_library target)
    cmake_parse_arguments(PARSE_ARGV 1 lib "UNSANITIZED" "" "MODULES")
    add_library(${target} STATIC)
    set(modules)
    foreach(module IN LISTS lib_MODULES)
        list(APPEND modules juce::${module})
    endforeach()
    target_link_libraries(${target}
        PRIVATE ${modules}
        PUBLIC juce::juce_recommended_config_flags)
    target_compile_definitions(${target} PUBLIC ${ZORV_JUCE_DEFINITIONS} JUCE_STANDALONE_APPLICATION=1
        INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    # Line tables only, as for the plug-in's copy of the modules.
    target_compile_options(${target} PRIVATE -g1)
    if(lib_UNSANITIZED)
        zorv_unsanitized(${target})
    endif()
endfunction()

# Optimised, and no sanitizer or fuzzer instrumentation, whatever the tree's flags.
function(zorv_unsanitized target)
    target_compile_options(${target} PRIVATE -O2 -fno-sanitize=all)
    target_link_options(${target} PRIVATE -fno-sanitize=all)
endfunction()
