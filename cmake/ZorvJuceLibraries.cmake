# JUCE's modules come as interface targets that hand their sources to every target linking them, so
# each program would compile the modules again. Here the modules are compiled once per build tree, into
# the static library zorv_juce (cmake/juce/), which everything links: the plug-in, the tests and
# benchmarks (through ZorvShared) and the tools. A folder whose targets link the modules' interface
# targets marks their sources as headers (zorv_juce_sources_compiled_elsewhere): its targets take the
# modules' headers, definitions and system libraries from those targets and the modules' code from
# zorv_juce.

# The modules the plug-in uses (with the modules they depend on, all that zorv_juce compiles).
set(ZORV_JUCE_MODULES juce_audio_utils juce_audio_processors juce_audio_formats juce_dsp juce_gui_extra)

# The modules' sources: one or a few files per module, beside juce_core's. The plug-in client's are
# not among them: the plug-in and its wrappers compile those with their own definitions.
function(zorv_juce_module_sources out_var)
    get_target_property(core_sources juce::juce_core INTERFACE_SOURCES)
    list(GET core_sources 0 core_source)
    get_filename_component(modules_dir "${core_source}" DIRECTORY)
    get_filename_component(modules_dir "${modules_dir}" DIRECTORY)
    file(GLOB sources "${modules_dir}/*/*.cpp")
    list(FILTER sources EXCLUDE REGEX "/juce_audio_plugin_client/")
    set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# For the folder it is called in: the modules' sources are not compiled here (zorv_juce has them).
function(zorv_juce_sources_compiled_elsewhere)
    zorv_juce_module_sources(sources)
    set_source_files_properties(${sources} DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" PROPERTIES HEADER_FILE_ONLY ON)
endfunction()

# zorv_add_juce_library(<target> MODULES <module>...)
# What a tool needs of the named modules: their headers and system libraries, the definitions of a
# standalone application, and their code, from zorv_juce.
function(zorv_add_juce_library target)
    cmake_parse_arguments(PARSE_ARGV 1 lib "" "" "MODULES")
    list(TRANSFORM lib_MODULES PREPEND "juce::" OUTPUT_VARIABLE modules)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE zorv_juce ${modules} juce::juce_recommended_config_flags)
    target_compile_definitions(${target} INTERFACE ${ZORV_JUCE_DEFINITIONS} JUCE_STANDALONE_APPLICATION=1)
endfunction()

# zorv_add_unsanitized_juce_library(<target> MODULES <module>...)
# A static library of its own of the named modules, optimised and without sanitizer or fuzzer
# instrumentation whatever the tree's flags, for generators that render a lot of audio or pictures in
# sanitizer trees. Only cmake/juce/ compiles modules, so it is declared there.
function(zorv_add_unsanitized_juce_library target)
    cmake_parse_arguments(PARSE_ARGV 1 lib "" "" "MODULES")
    list(TRANSFORM lib_MODULES PREPEND "juce::" OUTPUT_VARIABLE modules)
    add_library(${target} STATIC)
    target_link_libraries(${target}
        PRIVATE ${modules}
        PUBLIC juce::juce_recommended_config_flags)
    target_compile_definitions(${target} PUBLIC ${ZORV_JUCE_DEFINITIONS} JUCE_STANDALONE_APPLICATION=1
        INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_options(${target} PRIVATE -g1)
    zorv_unsanitized(${target})
endfunction()

# Optimised, and no sanitizer or fuzzer instrumentation, whatever the tree's flags.
function(zorv_unsanitized target)
    target_compile_options(${target} PRIVATE -O2 -fno-sanitize=all)
    target_link_options(${target} PRIVATE -fno-sanitize=all)
endfunction()
