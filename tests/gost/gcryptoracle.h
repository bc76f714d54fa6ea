// libgcrypt's Stribog-256, the independent implementation the tests compare with.
#pragma once

#include <QByteArray>
#include <cstddef>

// The digest of size bytes at data, in the byte order libgcrypt prints it (which is the
// order of the checksum lists; the reference vectors confirm it).
QByteArray gcryptStribog256(const void *data, std::size_t size);
