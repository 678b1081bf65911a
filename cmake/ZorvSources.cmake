# Source lists compiled by more than one target outside the plug-in. The plug-in itself globs
# source/; these lists are for the build-time tools, the tests and the benchmarks, which compile the
# files themselves instead of linking the plug-in's library.

# The sample-pack writer (tools/packwriter): the demo-pack generator writes the shipped pack with it,
# and the tests and benchmarks write their fixture packs with it. Included as
# "packwriter/SamplePackWriter.h", with tools/ on the include path.
set(ZORV_PACKWRITER_SOURCES "${CMAKE_SOURCE_DIR}/tools/packwriter/SamplePackWriter.cpp")
