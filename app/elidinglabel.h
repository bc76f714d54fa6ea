#pragma once

#include <QLabel>

// A label of one line that never asks for more width than it is given: a text
// too long for it is painted cut short with "…", and its tooltip then shows it
// whole. text() stays the whole text. The text is plain, never markup; a line
// break in it shows as a blank.
class ElidingLabel : public QLabel
{
public:
    explicit ElidingLabel(QWidget *parent = nullptr);

    // The text as it is painted at the present width.
    QString displayedText() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString oneLine() const;
    QRect textRect() const;
};
