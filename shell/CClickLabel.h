#pragma once

#include <QLabel>

// "Forgot Password?": a label that opens the password reminder when clicked,
// or from the keyboard with Return, Enter or Space while it has the focus.
class CClickLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CClickLabel(QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void openReminder();
};
