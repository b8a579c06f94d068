// A label that reports a click, for labels that open a link (an e-mail
// address, a web address).
#pragma once

#include <QLabel>

class TClickLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    // The left mouse button was pressed and released over the label.
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
