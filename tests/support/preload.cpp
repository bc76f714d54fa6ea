/*
 * Finds the sanitizer runtime among this process's mapped files and puts it before the library,
 * separated by a colon.
 */
#include "support/preload.h"

#include "support/fixturefiles.h"

namespace
{

// The sanitizer runtime this process runs with, or nothing.
QByteArray sanitizerRuntime()
{
    for (const QByteArray &line : readAll(QByteArray("/proc/self/maps")).split('\n')) {
        // The columns before the file name hold no slash, so the first one starts the path.
        const int path = line.indexOf('/');
        if (path >= 0 && (line.contains("/libasan.so") || line.contains("/libtsan.so")))
            return line.mid(path);
    }
    return QByteArray();
}

} // namespace

QByteArray preloadList(const QByteArray &library)
{
    const QByteArray runtime = sanitizerRuntime();
    return runtime.isEmpty() ? library : runtime + ':' + library;
}
