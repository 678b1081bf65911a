# Builds the engine's resource table (namespace BinaryData) from generated and authored files.
#
# The table's order is fixed: the nine impulse responses first, then the remaining engine data. An
# entry is taken from the generator that makes it when there is one, otherwise from resources/, and is
# left out while neither exists yet. juceaide writes the table; unlike juce_add_binary_data this rule
# also depends on the files themselves, so a regenerated file rebuilds the table.

set(ZORV_ENGINE_RESOURCE_ORDER
    "Flutter.wav"
    "Gated (Long).wav"
    "Gated (Short).wav"
    "Plate.wav"
    "Room.wav"
    "Slap.wav"
    "Spring (Coil).wav"
    "Spring (Tank).wav"
    "Spring (Vintage).wav"
    "8-Pad Drums.mapping"
    "Alesis E-Drums.mapping"
    "Roland V-Drums.mapping"
    "Stepfills.beat"
    "dev_settings.xml"
    "dice_pool.xml"
    "sample_names.tsv"
    "velocity_mappings.xml")

# Generators register their outputs in ZORV_GENERATED_RESOURCES (absolute paths) and the targets that
# make them in ZORV_GENERATED_RESOURCE_TARGETS, from tools/.
set(zorv_engine_resources)
foreach(file_name IN LISTS ZORV_ENGINE_RESOURCE_ORDER)
    set(found "")
    foreach(generated IN LISTS ZORV_GENERATED_RESOURCES)
        get_filename_component(generated_name "${generated}" NAME)
        if(generated_name STREQUAL file_name)
            set(found "${generated}")
        endif()
    endforeach()
    if(NOT found AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/resources/${file_name}")
        set(found "${CMAKE_CURRENT_SOURCE_DIR}/resources/${file_name}")
    endif()
    if(found)
        list(APPEND zorv_engine_resources "${found}")
    endif()
endforeach()

set(ZORV_ENGINE_RESOURCES ${zorv_engine_resources} CACHE INTERNAL "Files of the engine resource table, in table order")

# zorv_add_resource_table(<target> <namespace> <files...> [DEPENDS_TARGETS <targets...>])
function(zorv_add_resource_table target namespace)
    cmake_parse_arguments(PARSE_ARGV 2 table "" "" "DEPENDS_TARGETS")
    set(files ${table_UNPARSED_ARGUMENTS})
    set(depends_targets ${ZORV_GENERATED_RESOURCE_TARGETS})
    if(table_DEPENDS_TARGETS)
        set(depends_targets ${table_DEPENDS_TARGETS})
    endif()
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/resource_table_${target}")
    file(MAKE_DIRECTORY "${folder}")

    set(outputs)
    list(LENGTH files count)
    foreach(index RANGE 1 ${count})
        list(APPEND outputs "${folder}/BinaryData${index}.cpp") # juceaide names the sources so
    endforeach()
    list(APPEND outputs "${folder}/${namespace}.h")

    set(list_text "")
    foreach(file IN LISTS files)
        string(APPEND list_text "${file}\n")
    endforeach()
    set(list_file "${folder}/input_file_list")
    file(WRITE "${list_file}.in" "${list_text}")
    configure_file("${list_file}.in" "${list_file}" COPYONLY)

    add_custom_command(OUTPUT ${outputs}
        COMMAND juce::juceaide binarydata "${namespace}" "${namespace}.h" "${folder}" "${list_file}"
        DEPENDS "${list_file}" ${files} ${depends_targets}
        COMMENT "Writing resource table ${namespace}"
        VERBATIM)

    add_library(${target} STATIC ${outputs})
    target_include_directories(${target} PUBLIC "${folder}")
    target_compile_features(${target} PRIVATE cxx_std_17)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

zorv_add_resource_table(ZorvBinaryData BinaryData ${ZORV_ENGINE_RESOURCES})

# The UI's resource table (namespace UIBinaryData): the design generator's files in this order.
zorv_add_resource_table(ZorvUIBinaryData UIBinaryData ${ZORV_UI_RESOURCES} DEPENDS_TARGETS zorv_generate_design)
