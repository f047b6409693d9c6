#pragma once

#include <QDialog>

class QPlainTextEdit;

// Asks for the raw XML the debug window sends.
class CInputXText : public QDialog
{
    Q_OBJECT
public:
    CInputXText(QWidget *parent = nullptr, const char *name = nullptr);

    // Runs the dialog modally (or asks the installed dialog layer); ok tells
    // whether it was accepted. A null text after Cancel.
    static QString GetText(bool *ok, QWidget *parent, const char *name);

    QPlainTextEdit *edit() const { return m_edit; }

private:
    QPlainTextEdit *m_edit;
};
