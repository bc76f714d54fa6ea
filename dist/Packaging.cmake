# Debian packages with CPack (cpack -G DEB; scripts/package.sh configures a
# build for them and runs it), one per install component:
#   kavu-integrity-check         (programs)     the programs, desktop file, icon, manual pages,
#                                               completion and systemd units
#   kavu-integrity-platform      (libraries)    the stand-ins libgost.so.2, libkavuintegration.so.1,
#                                               libkavuui.so.2; the real platform ships its own
#   kavu-integrity-platform-dev  (development)  their headers and link names
# Included by the top-level CMakeLists.txt after every install rule.

set(KAVU_PACKAGE_MAINTAINER "kavu-integrity-check maintainers <maintainers@users.noreply.c-seed-91cc30b0.example>"
    CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavu-integrity-check)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KAVU_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs libraries development)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAVU_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(package_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME kavu-integrity-check)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "system integrity check against GOST R 34.11-2012 checksums
kavu-integrity-check checks the installed system's files against a list of
GOST R 34.11-2012 (256-bit) checksums, as the installation media ships it or
as kavu-integrity-cli generate makes it, in a window or, with
kavu-integrity-cli, from a shell, cron or the weekly systemd timer
kavu-integrity-check.timer (installed, not enabled). It writes text, HTML,
XML and JSON reports.")
# The libraries come from our own package (dpkg-shlibdeps finds them in the
# build tree, where no package owns them); Qt and the C++ runtime are found by
# dpkg-shlibdeps.
# The list signature check runs gpgv and loads the GOST engine of OpenSSL.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "kavu-integrity-platform (= ${package_version}), libengine-gost-openssl, gpgv")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for every package with shared libraries: the libraries' package.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS)
foreach(library gost kavuintegration kavuui)
    get_target_property(library_dir ${library} BINARY_DIR)
    list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${library_dir})
endforeach()
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/package/postinst
    ${CMAKE_CURRENT_LIST_DIR}/package/prerm ${CMAKE_CURRENT_LIST_DIR}/package/postrm)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME kavu-integrity-platform)
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARIES_DESCRIPTION "stand-ins for the platform libraries of kavu-integrity-check
libgost.so.2 (GOST R 34.11-2012 hashing), libkavuintegration.so.1 and
libkavuui.so.2 (desktop integration and help menu), as kavu-integrity-check
needs them where the platform does not provide its own.")
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/package/triggers)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME kavu-integrity-platform-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "headers of the kavu-integrity-check platform stand-ins
The headers and link names of libgost.so.2 (gost12.h, gost12.hpp),
libkavuintegration.so.1 (kavuintegration.h) and libkavuui.so.2
(kavuhelpmenu.h).")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "kavu-integrity-platform (= ${package_version})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)

# Every package has its copyright file and its compressed changelog in
# share/doc/<package>/, as Debian requires; a plain cmake --install leaves them
# out (EXCLUDE_FROM_ALL: only an install of the component by name has them).
# The date of the changelog entry: SOURCE_DATE_EPOCH when set, else now.
string(TIMESTAMP KAVU_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
find_program(GZIP gzip REQUIRED)
foreach(component programs libraries development)
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_PACKAGE_NAME ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    set(CPACK_DEBIAN_PACKAGE_VERSION ${package_version})
    set(doc ${CMAKE_BINARY_DIR}/package-doc/${CPACK_DEBIAN_PACKAGE_NAME})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/package/copyright.in ${doc}/copyright @ONLY)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/package/changelog.Debian.in ${doc}/changelog.Debian @ONLY)
    execute_process(COMMAND ${GZIP} -9nf ${doc}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${doc}/copyright ${doc}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_PACKAGE_NAME} COMPONENT ${component}
        EXCLUDE_FROM_ALL)
    # lintian's tags that do not apply to these packages, each with its reason.
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/lintian/${CPACK_DEBIAN_PACKAGE_NAME}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
unset(CPACK_DEBIAN_PACKAGE_NAME)
unset(CPACK_DEBIAN_PACKAGE_VERSION)

include(CPack)
