#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The history browser's find dialog: a search text, match case and a
// direction. "&Find" asks the browser to search and leaves the dialog open;
// closing it tells the browser so.
class CDlgFind : public QDialog
{
    Q_OBJECT
public:
    enum Direction { Down = 0, Up = 1 };

    explicit CDlgFind(QWidget *parent);

    QLineEdit *searchEdit() const { return m_text; }
    QCheckBox *matchCase() const { return m_matchCase; }
    QButtonGroup *direction() const { return m_direction; }
    QPushButton *findButton() const { return m_find; }

public slots:
    void OnFind();

signals:
    void aFind(const QString text, bool up, bool matchCase);
    void aClose();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLineEdit *m_text;
    QCheckBox *m_matchCase;
    QButtonGroup *m_direction;
    QPushButton *m_find;
};
