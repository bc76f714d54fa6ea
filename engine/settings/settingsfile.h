#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// Whether the window's saved settings may be read and written. Qt's settings store
// follows a link at its file, reads the file it leads to and saves by replacing that
// file, so the link stays; but it replaces a device node or a FIFO by a text file and
// waits forever on reading a FIFO, and run as root with another user's configuration
// directory, that user could steer it at any file. So the store is opened only when
// these checks allow it, before Qt touches its files. The same holds for the
// system-wide files it falls back to, which Qt would read without a check and which
// SettingsReader reads instead, each one after the same checks.

// The files that Qt's settings store of organisation and application reads in user
// scope and native format, the application's own file (the one it writes) first.
QStringList userSettingsFiles(const QString &organisation, const QString &application);

// The system-wide files that such a store falls back to, in the order Qt reads them:
// the application's file in every directory of XDG_CONFIG_DIRS (by default /etc/xdg),
// then the organisation's file in every one of them.
QStringList systemSettingsFiles(const QString &organisation, const QString &application);

// Why the settings file at path must be neither read nor written, or an empty string
// when it may be used. Once the links are followed, it must be missing or a regular
// file. For root (euid 0) it must also be owned by root, and so must every directory
// and link by which it is reached, as written and as resolved, none of the file and
// the directories writable by group or others (a sticky directory excepted): anyone
// else owning or writing one of them could swap what lies behind it.
QString settingsFileRefusal(const QString &path, uid_t euid);
// The same rule for a directory (such as one of trust anchors): missing, or a
// directory reached as above.
QString settingsDirectoryRefusal(const QString &path, uid_t euid);

// True when every user file of the store may be used by this process. Otherwise says
// why on standard error as "program: ..." (a line already said is not repeated) and
// returns false: the caller uses the defaults. Either way, a store of native format
// opened after this call reads no system-wide file itself (see SettingsReader).
bool settingsStoreUsable(const QString &organisation, const QString &application, const QByteArray &program);

// True when the system-wide settings file may be read by this process; otherwise
// names it and says why on standard error, once, and returns false.
bool systemSettingsFileUsable(const QString &file, const QByteArray &program);
