# view/: the results table model and its sort proxy.
kavu_sources(integrity_gui
    sortfilterproxymodel.cpp
    sortfilterproxymodel.h
    utf8textorder.cpp
    utf8textorder.h
    vertablemodel.cpp
    vertablemodel.h)
