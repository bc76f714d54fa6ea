#include "kavuintegration.h"

#include <QCoreApplication>

int kavuInit(const char *version, const char *)
{
    QCoreApplication::setApplicationVersion(QString::fromUtf8(version));
    QCoreApplication::setOrganizationName(QStringLiteral("Kavu"));
    return 0;
}
