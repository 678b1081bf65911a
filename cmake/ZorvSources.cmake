# Source lists compiled by more than one target outside the plug-in. The plug-in itself globs
# source/; the build-time tools, the tests and the benchmarks name what they compile here.

# The instrument's model code that needs juce_core alone: the atomic file writer, the lane tables, the
# pattern and its XML, the kit and beat writers, the MIDI mapping files and the presets folder. The tools compile it (they run
# before the plug-in's library exists); when a tool needs one more product file, or one of these
# moves, this list changes.
set(ZORV_MODEL_SOURCES
    common/AtomicFile.cpp
    engine/DrumConstants.cpp
    engine/Pattern.cpp
    presets/PatternXml.cpp
    presets/PresetPaths.cpp
    presets/PresetWriters.cpp
    samples/MidiMapping.cpp)
list(TRANSFORM ZORV_MODEL_SOURCES PREPEND "${CMAKE_SOURCE_DIR}/source/")

# The sample-pack writer (tools/packwriter): the demo-pack generator writes the shipped pack with it,
# and the tests and benchmarks write their fixture packs with it. Included as
# "packwriter/SamplePackWriter.h", with tools/ on the include path.
set(ZORV_PACKWRITER_SOURCES "${CMAKE_SOURCE_DIR}/tools/packwriter/SamplePackWriter.cpp")

# The generators' manifest, which lets the build compare two runs (it writes through the atomic
# writer, so a target compiling it also compiles common/AtomicFile.cpp, alone or in the model list).
set(ZORV_MANIFEST_SOURCES "${CMAKE_SOURCE_DIR}/tools/manifest/Manifest.cpp")
