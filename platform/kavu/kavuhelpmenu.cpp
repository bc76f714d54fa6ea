/*
 * Builds a help menu whose two actions open message boxes through the slots connected in the
 * constructor. The display name is read once for the menu entry and again when the box opens, so a
 * name set after construction reaches the box but not the entry.
 */
#include "kavuhelpmenu.h"

#include "kavuintegration.h"

#include <QApplication>
#include <QMessageBox>

KavuHelpMenu::KavuHelpMenu(QWidget *parent)
    : QMenu(parent)
{
    setObjectName(QStringLiteral("kavuHelpMenu"));
    setTitle(tr("&Help"));

    about = addAction(tr("&About %1").arg(QApplication::applicationDisplayName()));
    about->setObjectName(QStringLiteral("kavuAboutAction"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &KavuHelpMenu::showAbout);

    aboutQt = addAction(tr("About &Qt"));
    aboutQt->setObjectName(QStringLiteral("kavuAboutQtAction"));
    aboutQt->setMenuRole(QAction::AboutQtRole);
    connect(aboutQt, &QAction::triggered, this, &KavuHelpMenu::showAboutQt);
}

QWidget *KavuHelpMenu::dialogParent() const
{
    return parentWidget() ? parentWidget()->window() : nullptr;
}

void KavuHelpMenu::showAbout()
{
    const QString name = QApplication::applicationDisplayName();
    // The tags make this rich text, hence the escaping. One arg() call fills both places in a
    // single pass, so "%2" inside a name stays literal.
    QString text = QStringLiteral("<h3>%1 %2</h3>")
                       .arg(name.toHtmlEscaped(), QApplication::applicationVersion().toHtmlEscaped());
    const QString description = kavuDescription();
    if (!description.isEmpty())
        text += QStringLiteral("<p>%1</p>").arg(description.toHtmlEscaped());
    QMessageBox::about(dialogParent(), tr("About %1").arg(name), text);
}

void KavuHelpMenu::showAboutQt()
{
    QMessageBox::aboutQt(dialogParent());
}
