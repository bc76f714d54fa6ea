# steps/: the step interface, the threaded step base and the steps of a run, and
# the two widget helpers that the steps and the window share.
kavu_sources(integrity_gui
    applyfilterstask.cpp
    applyfilterstask.h
    calctotalstask.cpp
    calctotalstask.h
    commandrun.cpp
    commandrun.h
    commonthreadtask.cpp
    commonthreadtask.h
    listwidgettexts.cpp
    listwidgettexts.h
    loadlisttask.cpp
    loadlisttask.h
    mounttask.cpp
    mounttask.h
    plainmessagebox.cpp
    plainmessagebox.h
    stepending.cpp
    stepending.h
    task.cpp
    task.h
    umounttask.cpp
    umounttask.h
    wakereaders.cpp
    wakereaders.h)
