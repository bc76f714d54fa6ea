/*
 * Collects the certificates and keyrings that list signatures are checked against, from a
 * directory or from files the user named. Both ways take the bytes from readTrustFile and let add
 * sort them by suffix. Loading is all or nothing: the first file refused empties both vectors and
 * leaves a refusal, which still counts as configured, so a broken anchor is not mistaken for
 * having none. systemTrustAnchors turns to the test directory only when the system directory gave
 * neither anchors nor a refusal.
 */
#include "signing/trustanchors.h"

#include "engine/filehash.h"
#include "engine/system/rootlinks.h"
#include "engine/settings/settingsfile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

const char systemTrustDirectory[] = "/etc/kavu/trusted-lists";
const char testTrustDirectoryVariable[] = "KAVU_TEST_TRUSTED_LISTS";
const char testTrustDirectoryMarker[] = "kavu-test-anchors";

namespace
{

bool endsWith(const QByteArray &name, const char *suffix)
{
    return name.endsWith(suffix);
}

bool isAnchorName(const QByteArray &name)
{
    // The match is case-sensitive: ca.pem is taken, CA.PEM is passed over without a refusal.
    return endsWith(name, ".pem") || endsWith(name, ".crt") || endsWith(name, ".gpg");
}

QByteArray systemError(int error)
{
    if (error == linkNotOwnedByRootError)
        return "reached through a symbolic link not owned by root";
    if (isNotRegularFile(error))
        return "not a regular file";
    return QByteArray(strerror(error));
}

void add(TrustAnchors *anchors, const QByteArray &path, std::string bytes)
{
    TrustFile file { path, std::move(bytes) };
    if (endsWith(path, ".gpg"))
        anchors->keyrings.push_back(std::move(file));
    else
        anchors->certificates.push_back(std::move(file));
}

} // namespace

QByteArray readTrustFile(const QByteArray &path, std::string *bytes, bool ownedByRoot)
{
    // Root gets the strict link rule even with ownedByRoot false, as for --trust files; another
    // user gets it only when ownedByRoot is set.
    const LinkRule links = geteuid() == 0 || ownedByRoot ? LinkRule::RootOwned : LinkRule::Any;
    const OpenedFile file = openRegularFile(path.constData(), links);
    if (file.fd < 0)
        return systemError(file.error);
    struct stat st;
    QByteArray refusal;
    // fstat asks about the descriptor already open, so owner and size belong to the file being
    // read even if the path is replaced meanwhile.
    if (fstat(file.fd, &st) != 0)
        refusal = systemError(errno);
    else if (ownedByRoot && st.st_uid != 0)
        refusal = "owned by user " + QByteArray::number(uint(st.st_uid)) + ", not by root";
    else if (uint64_t(st.st_size) > maxTrustFileSize)
        refusal = "larger than " + QByteArray::number(qulonglong(maxTrustFileSize)) + " bytes";
    bytes->clear();
    // Read to the end with a bound: the size may change while reading.
    char buffer[16384];
    // A refusal from the checks above skips the loop. The limit is 1048576: a file of exactly that
    // many bytes is accepted, one byte more is refused.
    while (refusal.isEmpty()) {
        const ssize_t got = read(file.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            refusal = systemError(errno);
        else if (got == 0)
            break;
        else if (bytes->size() + size_t(got) > maxTrustFileSize)
            refusal = "larger than " + QByteArray::number(qulonglong(maxTrustFileSize)) + " bytes";
        else
            bytes->append(buffer, size_t(got));
    }
    close(file.fd);
    if (!refusal.isEmpty())
        bytes->clear();
    return refusal;
}

TrustAnchors trustAnchorsIn(const QByteArray &directory, unsigned euid)
{
    TrustAnchors anchors;
    anchors.source = directory;
    const QString dirRefusal = settingsDirectoryRefusal(QFile::decodeName(directory), uid_t(euid));
    const QDir dir(QFile::decodeName(directory));
    if (!dirRefusal.isEmpty()) {
        anchors.refusal = "trust anchors in '" + directory + "' not used: " + dirRefusal.toLocal8Bit();
        return anchors;
    }
    if (!dir.exists())
        return anchors;
    QList<QByteArray> names;
    // Hidden and System also list dot files, dangling links and sockets, so an unreadable entry
    // with an anchor's name refuses the directory instead of being overlooked.
    for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name)) {
        const QByteArray name = QFile::encodeName(entry);
        if (isAnchorName(name))
            names << name;
    }
    // Sorted again by encoded bytes, which fixes the order of reading and so which bad file the
    // refusal names.
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : qAsConst(names)) {
        const QByteArray path = directory + '/' + name;
        QByteArray refusal = settingsFileRefusal(QFile::decodeName(path), uid_t(euid)).toLocal8Bit();
        std::string bytes;
        if (refusal.isEmpty())
            refusal = readTrustFile(path, &bytes, euid == 0);
        if (!refusal.isEmpty()) {
            anchors.certificates.clear();
            anchors.keyrings.clear();
            anchors.refusal = "trust anchors in '" + directory + "' not used: '" + path + "': " + refusal;
            return anchors;
        }
        add(&anchors, path, std::move(bytes));
    }
    return anchors;
}

TrustAnchors systemTrustAnchors()
{
    TrustAnchors anchors = trustAnchorsIn(systemTrustDirectory, 0);
    const char *testDirectory = secure_getenv(testTrustDirectoryVariable);
    if (anchors.configured() || !testDirectory || !*testDirectory)
        return anchors;
    const QByteArray directory(testDirectory);
    const QByteArray marker = directory + '/' + testTrustDirectoryMarker;
    std::string unused;
    // The marker's content is not used, so an empty file will do, but it must pass the same checks
    // as an anchor.
    if (!settingsFileRefusal(QFile::decodeName(marker), geteuid()).isEmpty()
        || !readTrustFile(marker, &unused, geteuid() == 0).isEmpty())
        return anchors;
    return trustAnchorsIn(directory, geteuid());
}

TrustAnchors trustAnchorsFrom(const std::vector<QByteArray> &files)
{
    TrustAnchors anchors;
    anchors.source = "--trust";
    for (const QByteArray &path : files) {
        std::string bytes;
        // ownedByRoot stays false, so a named file may belong to any user, even when root runs the
        // program.
        const QByteArray refusal = readTrustFile(path, &bytes);
        if (!refusal.isEmpty()) {
            anchors.certificates.clear();
            anchors.keyrings.clear();
            anchors.refusal = "trust anchor '" + path + "' not used: " + refusal;
            return anchors;
        }
        add(&anchors, path, std::move(bytes));
    }
    return anchors;
}
