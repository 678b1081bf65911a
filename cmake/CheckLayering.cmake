# Checks which source folder may include which. Run as a script:
#   cmake -DSOURCE_DIR=<tree>/source -P cmake/CheckLayering.cmake
# Every quoted include names its folder ("samples/SampleManager.h") or is one of the generated
# resource tables; an include across a forbidden line fails with the rule it breaks.
#
#   common   nothing of ours (only common itself)
#   dsp      common
#   samples  common, dsp, the engine's drum constants, the resource tables
#   engine   common, dsp, samples, engine, presets, the resource tables
#   presets  the same as engine (the processor spans both)
#   ui       common and the resource tables
#   editor   anything but app
#   app      anything (the standalone shell, on top of everything)

cmake_minimum_required(VERSION 3.22)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "CheckLayering: pass -DSOURCE_DIR=<path to source>")
endif()

set(layers common dsp samples engine presets ui editor app)
set(resource_tables "BinaryData.h" "UIBinaryData.h")

set(allowed_common  common)
set(allowed_dsp     common dsp)
set(allowed_samples common dsp samples)
set(allowed_engine  common dsp samples engine presets)
set(allowed_presets common dsp samples engine presets)
set(allowed_ui      common ui)
set(allowed_editor  common dsp samples engine presets ui editor)
set(allowed_app     ${layers})

set(rule_common  "common includes nothing of ours")
set(rule_dsp     "dsp may include only common")
set(rule_samples "samples may include common, dsp, engine/DrumConstants.h and the resource tables")
set(rule_engine  "engine may include common, dsp, samples, engine, presets and the resource tables")
set(rule_presets "presets may include common, dsp, samples, engine, presets and the resource tables")
set(rule_ui      "ui may include only common and the resource tables")
set(rule_editor  "editor may include anything but app")
set(rule_app     "app may include anything")

# Single headers a layer may reach above its own line.
set(extra_samples "engine/DrumConstants.h")

set(tables_allowed samples engine presets ui editor app)

set(violations 0)
set(checked 0)

foreach(layer IN LISTS layers)
    file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
    foreach(file IN LISTS files)
        math(EXPR checked "${checked} + 1")
        file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" target "${line}")
            if(target IN_LIST resource_tables)
                if(NOT layer IN_LIST tables_allowed)
                    message(NOTICE "Layering: ${rel} includes \"${target}\": ${rule_${layer}}")
                    math(EXPR violations "${violations} + 1")
                endif()
                continue()
            endif()
            if(NOT target MATCHES "^([a-z]+)/")
                message(NOTICE "Layering: ${rel} includes \"${target}\": includes of our headers name their folder (\"samples/SampleManager.h\")")
                math(EXPR violations "${violations} + 1")
                continue()
            endif()
            set(target_layer "${CMAKE_MATCH_1}")
            if(NOT target_layer IN_LIST layers)
                message(NOTICE "Layering: ${rel} includes \"${target}\": no source folder \"${target_layer}\"")
                math(EXPR violations "${violations} + 1")
                continue()
            endif()
            if(target_layer IN_LIST allowed_${layer})
                continue()
            endif()
            if(DEFINED extra_${layer} AND target IN_LIST extra_${layer})
                continue()
            endif()
            message(NOTICE "Layering: ${rel} includes \"${target}\": ${rule_${layer}}")
            math(EXPR violations "${violations} + 1")
        endforeach()
    endforeach()
endforeach()

if(violations GREATER 0)
    message(FATAL_ERROR "Layering: ${violations} include(s) cross a forbidden line")
endif()
message(STATUS "Layering: ${checked} files keep to their layers")
