# signing/: the authenticity of a checksum list: trust anchors, detached CMS
# signatures checked and made with OpenSSL (and its GOST engine), OpenPGP ones
# checked with gpgv, and the load that checks a list's bytes before it parses
# them.
find_package(OpenSSL 3.0 REQUIRED)
kavu_sources(integrity_engine
    cmssignature.cpp
    cmssigning.cpp
    cmssigning.h
    gostengine.cpp
    gostengine.h
    openpgpsignature.cpp
    opensslhandles.h
    signaturecheck.h
    trustanchors.cpp
    trustanchors.h
    verifiedlist.cpp
    verifiedlist.h)
target_link_libraries(integrity_engine PUBLIC OpenSSL::Crypto)
