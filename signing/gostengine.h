#pragma once

// Loads OpenSSL's GOST engine (libengine-gost-openssl) for the process, once:
// its digests and GOST R 34.10-2012 keys become OpenSSL's defaults. Every use
// of CMS calls it first. False when the engine is not installed (the tests
// skip on it).
bool gostEngineAvailable();
