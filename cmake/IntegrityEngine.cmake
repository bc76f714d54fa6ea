# integrity_engine: the plain code of a run, callable without a window by the
# program, the command line, the tests, the benchmarks and the fuzz targets:
# records and run data, list loader, filter test, check of a file, worker loop,
# and the report writers. It links no GUI library. engine/sources.cmake and
# reports/sources.cmake name its files; they name the two steps kept beside
# their engine and report code into integrity_gui, when that library is
# declared before this file is included (the fuzz build has none).
#
# Included by the top-level CMakeLists.txt and by fuzz/CMakeLists.txt; needs the
# gost target (platform/gost) and Qt5::Core.
set(kavu_root ${CMAKE_CURRENT_LIST_DIR}/..)
include(${CMAKE_CURRENT_LIST_DIR}/FolderSources.cmake)

add_library(integrity_engine STATIC)
include(${kavu_root}/engine/sources.cmake)
include(${kavu_root}/reports/sources.cmake)
include(${kavu_root}/signing/sources.cmake)
set_target_properties(integrity_engine PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_include_directories(integrity_engine PUBLIC ${kavu_root})
target_link_libraries(integrity_engine PUBLIC Qt5::Core gost)
