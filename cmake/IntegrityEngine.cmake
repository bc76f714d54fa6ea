# integrity_engine: the plain code of a run, callable without a window by the
# program, the command line, the tests, the benchmarks and the fuzz targets:
# records and run data, list loader, filter test, check of a file, worker loop,
# and the report writers. It links no GUI library.
#
# Included by the top-level CMakeLists.txt and by fuzz/CMakeLists.txt; needs the
# gost target (platform/gost) and Qt5::Core.
set(kavu_root ${CMAKE_CURRENT_LIST_DIR}/..)

add_library(integrity_engine STATIC
    ${kavu_root}/engine/cancel.h
    ${kavu_root}/engine/cpucount.cpp
    ${kavu_root}/engine/cpucount.h
    ${kavu_root}/engine/defaultfilters.cpp
    ${kavu_root}/engine/defaultfilters.h
    ${kavu_root}/engine/fieldblocks.h
    ${kavu_root}/engine/filehash.cpp
    ${kavu_root}/engine/filehash.h
    ${kavu_root}/engine/handoff.h
    ${kavu_root}/engine/ifi.cpp
    ${kavu_root}/engine/ifi.h
    ${kavu_root}/engine/ificheck.cpp
    ${kavu_root}/engine/linkprobe.cpp
    ${kavu_root}/engine/linkprobe.h
    ${kavu_root}/engine/listentries.cpp
    ${kavu_root}/engine/listentries.h
    ${kavu_root}/engine/listline.cpp
    ${kavu_root}/engine/listline.h
    ${kavu_root}/engine/listloader.cpp
    ${kavu_root}/engine/listloader.h
    ${kavu_root}/engine/listpaths.cpp
    ${kavu_root}/engine/listpaths.h
    ${kavu_root}/engine/outcome.cpp
    ${kavu_root}/engine/outcome.h
    ${kavu_root}/engine/outofmemory.cpp
    ${kavu_root}/engine/outofmemory.h
    ${kavu_root}/engine/parallel.h
    ${kavu_root}/engine/pathfilter.cpp
    ${kavu_root}/engine/pathfilter.h
    ${kavu_root}/engine/pathorder.cpp
    ${kavu_root}/engine/pathorder.h
    ${kavu_root}/engine/readahead.cpp
    ${kavu_root}/engine/readahead.h
    ${kavu_root}/engine/rootlinks.cpp
    ${kavu_root}/engine/rootlinks.h
    ${kavu_root}/engine/recordlist.h
    ${kavu_root}/engine/rundata.cpp
    ${kavu_root}/engine/rundata.h
    ${kavu_root}/engine/runlock.h
    ${kavu_root}/engine/settingsfile.cpp
    ${kavu_root}/engine/settingsfile.h
    ${kavu_root}/engine/settingskeys.h
    ${kavu_root}/engine/settingsreader.cpp
    ${kavu_root}/engine/settingsreader.h
    ${kavu_root}/engine/sumlist.h
    ${kavu_root}/engine/threadwake.cpp
    ${kavu_root}/engine/threadwake.h
    ${kavu_root}/engine/worker.cpp
    ${kavu_root}/engine/worker.h
    ${kavu_root}/engine/utf8.cpp
    ${kavu_root}/engine/utf8.h
    ${kavu_root}/engine/workerthreads.cpp
    ${kavu_root}/engine/workerthreads.h
    ${kavu_root}/reports/htmlreport.cpp
    ${kavu_root}/reports/markupescape.cpp
    ${kavu_root}/reports/markupescape.h
    ${kavu_root}/reports/reportfile.cpp
    ${kavu_root}/reports/reportfile.h
    ${kavu_root}/reports/reportheader.cpp
    ${kavu_root}/reports/reportheader.h
    ${kavu_root}/reports/reports.h
    ${kavu_root}/reports/reporttexts.h
    ${kavu_root}/reports/textreport.cpp
    ${kavu_root}/reports/writereports.cpp
    ${kavu_root}/reports/xmlreport.cpp)
set_target_properties(integrity_engine PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_include_directories(integrity_engine PUBLIC ${kavu_root})
target_link_libraries(integrity_engine PUBLIC Qt5::Core gost)
