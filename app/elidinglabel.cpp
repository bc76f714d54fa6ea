/*
 * Fits a text into the label's single line at whatever width it has. text() is the only stored
 * state: oneLine() derives the unbroken text from it, displayedText() cuts that to textRect(), and
 * the size hints, the tooltip and painting all build on these. Nothing is cached, so a new text,
 * font or width counts from the next call on.
 */
#include "app/elidinglabel.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

#include <cmath>

ElidingLabel::ElidingLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

QString ElidingLabel::oneLine() const
{
    QString line = text();
    for (QChar &c : line) {
        if (c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return line;
}

QRect ElidingLabel::textRect() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

QString ElidingLabel::displayedText() const
{
    return fontMetrics().elidedText(oneLine(), Qt::ElideRight, textRect().width());
}

bool ElidingLabel::isElided() const
{
    // Compared with oneLine(), not text(): a line break shown as a blank is no cut, so it alone
    // brings up no tooltip.
    return displayedText() != oneLine();
}

QSize ElidingLabel::sizeHint() const
{
    // Rounded up, so that the text fits whole into the width it asks for.
    const int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(oneLine())));
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right() + 2 * margin(),
        fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin());
}

QSize ElidingLabel::minimumSizeHint() const
{
    QSize size = sizeHint();
    const QMargins margins = contentsMargins();
    const int ellipsis
        = fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right() + 2 * margin();
    // The smaller of the two, so that an empty text or one narrower than the ellipsis claims only
    // its own width.
    size.setWidth(qMin(size.width(), ellipsis));
    return size;
}

bool ElidingLabel::event(QEvent *event)
{
    // A tooltip set on the label goes to QLabel instead and takes the place of this one.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        // The tooltip reads rich text; the label's text becomes one that shows as it is.
        if (isElided())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                Qt::convertFromPlainText(text(), Qt::WhiteSpaceNormal), this, rect());
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void ElidingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    // visualAlignment() swaps left and right in a right-to-left layout, as drawing the text here
    // bypasses QLabel's own painting.
    const int flags = int(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextSingleLine;
    style()->drawItemText(
        &painter, textRect(), flags, palette(), isEnabled(), displayedText(), foregroundRole());
}
