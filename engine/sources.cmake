# engine/: records and run data, the list loader, the filter test, the check of
# a file and the worker loop, for the program, the command line, the tests, the
# benchmarks and the fuzz targets (no widgets).
kavu_sources(integrity_engine
    cancel.h
    checksum.h
    cpucount.cpp
    cpucount.h
    defaultfilters.cpp
    defaultfilters.h
    fieldblocks.h
    filehash.cpp
    filehash.h
    handoff.h
    ifi.cpp
    ifi.h
    ificheck.cpp
    linkprobe.cpp
    linkprobe.h
    listentries.cpp
    listentries.h
    listline.cpp
    listline.h
    listloader.cpp
    listloader.h
    listpaths.cpp
    listpaths.h
    outcome.cpp
    outcome.h
    outofmemory.cpp
    outofmemory.h
    parallel.h
    pathfilter.cpp
    pathfilter.h
    pathorder.cpp
    pathorder.h
    readahead.cpp
    readahead.h
    recordlist.h
    rootlinks.cpp
    rootlinks.h
    rundata.cpp
    rundata.h
    runlock.h
    settingsfile.cpp
    settingsfile.h
    settingskeys.h
    settingsreader.cpp
    settingsreader.h
    sumlist.h
    textescape.cpp
    textescape.h
    threadwake.cpp
    threadwake.h
    utf8.cpp
    utf8.h
    worker.cpp
    worker.h
    workerthreads.cpp
    workerthreads.h)

# The verification step drives the window: it is built with the steps.
if(TARGET integrity_gui)
    kavu_sources(integrity_gui
        vertask.cpp
        vertask.h)
endif()
