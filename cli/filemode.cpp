/*
 * Turns a file's mode and numeric owner into the texts used for them elsewhere. Owner names come
 * from the system's user and group databases through two caches that live as long as the program;
 * ownerText may be called from several threads.
 */
#include "cli/filemode.h"

#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace
{

// getpwuid and getgrgid may read files or ask a directory service: each id is
// looked up once per run.
template <typename Lookup> QByteArray cachedName(std::unordered_map<unsigned, QByteArray> &cache, unsigned id,
    Lookup lookup)
{
    // Both callers pass the same function type, so they share one instantiation and this one mutex
    // guards both maps. It is held during the lookup, so no two threads look up the same id.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = cache.find(id);
    if (found != cache.end())
        return found->second;
    QByteArray name = lookup(id);
    // The number is cached too, so an unknown id is not looked up again.
    if (name.isEmpty())
        name = QByteArray::number(id);
    cache.emplace(id, name);
    return name;
}

QByteArray userName(unsigned uid)
{
    std::vector<char> buffer(16384);
    passwd entry {}, *result = nullptr;
    // An unknown id returns 0 with a null result, so both are tested. The entry's strings lie in
    // buffer, hence the copy on return.
    if (getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &result) != 0 || !result)
        return QByteArray();
    return QByteArray(result->pw_name);
}

QByteArray groupName(unsigned gid)
{
    std::vector<char> buffer(16384);
    group entry {}, *result = nullptr;
    if (getgrgid_r(gid_t(gid), &entry, buffer.data(), buffer.size(), &result) != 0 || !result)
        return QByteArray();
    return QByteArray(result->gr_name);
}

} // namespace

QByteArray modeText(mode_t mode)
{
    // The mask drops the file type bits: 0100644 becomes "0644". Four digits are the most that can
    // remain.
    char text[8];
    snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return QByteArray(text);
}

QByteArray ownerText(uid_t uid, gid_t gid)
{
    static std::unordered_map<unsigned, QByteArray> users, groups;
    return cachedName(users, unsigned(uid), userName) + ':' + cachedName(groups, unsigned(gid), groupName);
}

QByteArray privilegeBits(mode_t mode)
{
    if ((mode & S_ISUID) && (mode & S_ISGID))
        return "setuid setgid";
    if (mode & S_ISUID)
        return "setuid";
    if (mode & S_ISGID)
        return "setgid";
    return QByteArray();
}
