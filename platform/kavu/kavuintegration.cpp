/*
 * Hands version and organisation name to QCoreApplication and keeps the description in a
 * function-local static, which kavuInit overwrites and kavuDescription returns by value.
 */
#include "kavuintegration.h"

#include <QCoreApplication>

namespace
{
QString &storedDescription()
{
    static QString description;
    return description;
}
} // namespace

int kavuInit(const char *version, const char *description)
{
    QCoreApplication::setApplicationVersion(QString::fromUtf8(version));
    QCoreApplication::setOrganizationName(QStringLiteral("Kavu"));
    storedDescription() = QString::fromUtf8(description);
    return 0;
}

QString kavuDescription()
{
    return storedDescription();
}
