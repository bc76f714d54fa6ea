#pragma once

#include <QString>

// Where the window keeps its saved settings, read by the window and by the
// command line: Qt's settings store of organisation "Kavu", application
// "kavu-integrity-check", group "MainWindow".
namespace SettingsKey
{

inline const QString organisation = QStringLiteral("Kavu");
inline const QString application = QStringLiteral("kavu-integrity-check");
inline const QString group = QStringLiteral("MainWindow");

inline const QString geometry = QStringLiteral("geometry");
inline const QString splitterSizes = QStringLiteral("splitterSizes");
inline const QString tableViewGeometry = QStringLiteral("tableViewGeometry");
inline const QString mountMedia = QStringLiteral("mountMedia");
inline const QString mediaMountPoint = QStringLiteral("mediaMountPoint");
inline const QString forceList = QStringLiteral("forceList");
inline const QString ignoreList = QStringLiteral("ignoreList");
inline const QString txtReportFile = QStringLiteral("txtReportFile");
inline const QString generateTxtReport = QStringLiteral("generateTxtReport");
inline const QString htmlReportFile = QStringLiteral("htmlReportFile");
inline const QString generateHtmlReport = QStringLiteral("generateHtmlReport");
inline const QString xmlReportFile = QStringLiteral("xmlReportFile");
inline const QString generateXmlReport = QStringLiteral("generateXmlReport");
inline const QString force = QStringLiteral("force");
inline const QString scroll = QStringLiteral("scroll");

// The media point before anything was saved.
inline const QString defaultMediaMountPoint = QStringLiteral("/media/cdrom");

} // namespace SettingsKey
