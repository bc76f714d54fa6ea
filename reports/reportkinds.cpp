#include "reports/reportkinds.h"

#include "engine/settings/settingskeys.h"

#include <QtGlobal>

// A kind added after these three defines its two settings keys here, beside its row.
const ReportKindRow reportKinds[reportKindCount] = {
    { ReportKindText, "txt", QT_TRANSLATE_NOOP("GenReportsTask", "text report"), &SettingsKey::txtReportFile,
        &SettingsKey::generateTxtReport, "report.txt",
        QT_TRANSLATE_NOOP("MainWindow", "Text reports files (*.txt)"), writeTextReport },
    { ReportKindHtml, "html", QT_TRANSLATE_NOOP("GenReportsTask", "HTML report"),
        &SettingsKey::htmlReportFile, &SettingsKey::generateHtmlReport, "report.html",
        QT_TRANSLATE_NOOP("MainWindow", "HTML reports files (*.html)"), writeHtmlReport },
    { ReportKindXml, "xml", QT_TRANSLATE_NOOP("GenReportsTask", "XML report"), &SettingsKey::xmlReportFile,
        &SettingsKey::generateXmlReport, "report.xml",
        QT_TRANSLATE_NOOP("MainWindow", "XML reports files (*.xml)"), writeXmlReport },
};
