/*
 * Creates a raised styled-panel QFrame with the given object name and geometry, owned by the
 * parent.
 */
#include "platform/ui/Panels.h"

#include <QFrame>
#include <QRect>
#include <QString>

QFrame* MakeRaisedPanel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromUtf8(name));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setGeometry(geometry);
    return panel;
}
