#include "reports/reportkinds.h"

#include "reports/reports.h"

#include <QtGlobal>

const ReportKindRow reportKinds[reportKindCount] = {
    { ReportKindText, "txt", QT_TRANSLATE_NOOP("GenReportsTask", "text report"), writeTextReport },
    { ReportKindHtml, "html", QT_TRANSLATE_NOOP("GenReportsTask", "HTML report"), writeHtmlReport },
    { ReportKindXml, "xml", QT_TRANSLATE_NOOP("GenReportsTask", "XML report"), writeXmlReport },
};
