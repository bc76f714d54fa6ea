#include "reports/reportkinds.h"

#include "engine/settings/settingskeys.h"
#include "reports/reports.h"

#include <QtGlobal>

const ReportKindRow reportKinds[reportKindCount] = {
    { ReportKindText, "txt", QT_TRANSLATE_NOOP("GenReportsTask", "text report"), &SettingsKey::txtReportFile,
        &SettingsKey::generateTxtReport, "report.txt", writeTextReport },
    { ReportKindHtml, "html", QT_TRANSLATE_NOOP("GenReportsTask", "HTML report"),
        &SettingsKey::htmlReportFile, &SettingsKey::generateHtmlReport, "report.html", writeHtmlReport },
    { ReportKindXml, "xml", QT_TRANSLATE_NOOP("GenReportsTask", "XML report"), &SettingsKey::xmlReportFile,
        &SettingsKey::generateXmlReport, "report.xml", writeXmlReport },
};
