#pragma once

#include "dialogs/DetailsEntry.h"

#include <QWidget>

class CDlgSettings;
class QLineEdit;

// "Location": the user's postal address.
class CPPLocation : public QWidget
{
    Q_OBJECT
public:
    explicit CPPLocation(CDlgSettings *parent);

    // As the common page: a difference marks the details as changed, and
    // the entry is stored either way.
    void UpdateData(bool save);

    // Address 1, Address 2, City, State, Postal Code, Country.
    QList<QLineEdit *> edits() const { return m_edits; }

public slots:
    void OnOk();
    void OnUpdateFinished();

private:
    CDlgSettings *m_dialog;
    QList<QLineEdit *> m_edits;
    DetailsEntry::TextFields m_texts;
};
