/*
 * Builds the built-in filter patterns, a fresh list on each call, so a caller may change its copy
 * freely.
 */
#include "engine/list/defaultfilters.h"

QStringList defaultForceList()
{
    return {
        QStringLiteral("/boot/.*"),
        QStringLiteral("/bin/.*"),
        QStringLiteral("/lib/.*"),
        QStringLiteral("/usr/bin/.*"),
        QStringLiteral("/lib/security/.*"),
        QStringLiteral("/etc/init.d/.*"),
    };
}

// The first pattern, /etc/.*, also covers /etc/init.d/.* from the force list, so a path such as
// /etc/init.d/cron matches both lists.
QStringList defaultIgnoreList()
{
    return {
        QStringLiteral("/etc/.*"),
        QStringLiteral("/var/.*"),
        QStringLiteral("/tmp/.*"),
        QStringLiteral("/proc/.*"),
        QStringLiteral("/sys/.*"),
        QStringLiteral("/usr/share/kavu-wm/theme/.*.themerc"),
        QStringLiteral("/usr/share/pam-configs/.*"),
        QStringLiteral("/usr/share/bind9/bind9-default.md5sum"),
        QStringLiteral("/usr/lib/openoffice/basis3.2/share/registry/data/org/openoffice/Office/.*.xcu"),
        QStringLiteral("/usr/share/applications/.*qt4.*.desktop"),
    };
}
