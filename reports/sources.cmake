# reports/: the common header line and the text, HTML and XML report writers
# (no widgets).
kavu_sources(integrity_engine
    htmlreport.cpp
    markupescape.cpp
    markupescape.h
    reportheader.cpp
    reportheader.h
    reportkinds.cpp
    reportkinds.h
    reporttarget.cpp
    reporttarget.h
    reports.h
    reporttexts.h
    textreport.cpp
    writereports.cpp
    xmlreport.cpp)

# The report step drives the window: it is built with the steps.
if(TARGET integrity_gui)
    kavu_sources(integrity_gui
        genreportstask.cpp
        genreportstask.h)
endif()
