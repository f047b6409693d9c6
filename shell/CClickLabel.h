#pragma once

#include <QLabel>

// "Forgot Password?": a label that opens the password reminder when clicked.
class CClickLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CClickLabel(QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
