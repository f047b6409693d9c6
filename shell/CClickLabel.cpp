#include "shell/CClickLabel.h"

#include "shell/CDlgRetrPwd.h"

CClickLabel::CClickLabel(QWidget *parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void CClickLabel::mouseReleaseEvent(QMouseEvent *)
{
    CDlgRetrPwd dialog(parentWidget());
    dialog.exec();
}
