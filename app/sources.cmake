# app/: the window with its form, saved settings, run control, progress and
# editing; the entry point is the program (app/CMakeLists.txt).
kavu_sources(integrity_gui
    displayguard.cpp
    displayguard.h
    elidinglabel.cpp
    elidinglabel.h
    filecolumnfill.cpp
    filecolumnfill.h
    filterediting.cpp
    filtertest.cpp
    mainwindow.cpp
    mainwindow.h
    mainwindow.ui
    progress.cpp
    progressmath.cpp
    progressmath.h
    quitonsignals.cpp
    quitonsignals.h
    reportchoice.cpp
    reportchoice.h
    runcontrol.cpp
    settings.cpp)
