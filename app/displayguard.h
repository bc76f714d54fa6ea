#pragma once

#include <QByteArray>
#include <QString>

// Qt ends a program that finds no display to open (DISPLAY unset or dead) with
// an abort and a hint to reinstall it. While a guard lives, around the making
// of the application object, Qt's platform messages are held back; should the
// platform fail, the program says so in one line on standard error and ends
// with status 1. Once the guard goes, the held messages are printed.
class DisplayGuard
{
public:
    explicit DisplayGuard(const QByteArray &program);
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard &) = delete;
    DisplayGuard &operator=(const DisplayGuard &) = delete;

    // The line said when no display can be opened, from the environment.
    static QByteArray noDisplayLine(const QByteArray &program);
};
