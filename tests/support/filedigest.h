#pragma once

#include <QByteArray>

// The checksum of the file at path as the lists carry it (64 hex digits), by
// the hashing library; empty when the file cannot be opened or read.
QByteArray digestOf(const QByteArray &path);
