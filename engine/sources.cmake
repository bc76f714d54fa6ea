# engine/: records and run data, the list loader, the filter test, the check of
# a file and the worker loop, for the program, the command line, the tests, the
# benchmarks and the fuzz targets (no widgets). Here the record, the run data and
# the check of one file; in list/ the checksum list and its filters, in run/ what
# a run works with (result lists, states, workers), in settings/ the window's
# saved settings, in system/ the plumbing (cancelling, waking, memory, UTF-8).
kavu_sources(integrity_engine
    filehash.cpp
    filehash.h
    ifi.cpp
    ifi.h
    ificheck.cpp
    rundata.cpp
    rundata.h
    list/defaultfilters.cpp
    list/defaultfilters.h
    list/fieldblocks.h
    list/linkedsums.cpp
    list/linkedsums.h
    list/linkprobe.cpp
    list/linkprobe.h
    list/listentries.cpp
    list/listentries.h
    list/listline.cpp
    list/listline.h
    list/listloader.cpp
    list/listloader.h
    list/listpaths.cpp
    list/listpaths.h
    list/pathfilter.cpp
    list/pathfilter.h
    list/pathorder.cpp
    list/pathorder.h
    run/checksum.h
    run/handoff.h
    run/outcome.cpp
    run/outcome.h
    run/parallel.h
    run/readahead.cpp
    run/readahead.h
    run/recordlist.h
    run/runlock.h
    run/sumlist.h
    run/worker.cpp
    run/worker.h
    run/workerthreads.cpp
    run/workerthreads.h
    settings/settingsfile.cpp
    settings/settingsfile.h
    settings/settingskeys.h
    settings/settingsreader.cpp
    settings/settingsreader.h
    system/cancel.h
    system/cpucount.cpp
    system/cpucount.h
    system/outofmemory.cpp
    system/outofmemory.h
    system/replacingfile.cpp
    system/replacingfile.h
    system/rootlinks.cpp
    system/rootlinks.h
    system/standardstreams.cpp
    system/standardstreams.h
    system/terminalescape.cpp
    system/terminalescape.h
    system/textescape.cpp
    system/textescape.h
    system/threadwake.cpp
    system/threadwake.h
    system/utf8.cpp
    system/utf8.h)

# The verification step drives the window: it is built with the steps.
if(TARGET integrity_gui)
    kavu_sources(integrity_gui
        vertask.cpp
        vertask.h)
endif()
