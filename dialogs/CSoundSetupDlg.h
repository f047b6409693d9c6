#pragma once

#include "Common/Options.h"
#include "dialogs/forms/CSoundSetupUI.h"

#include <QString>

class CDlgSettings;
class CProfile;

// "Sound Settings": whether sounds play, and the file of each event, which
// the user can choose, try and reset to the shipped ones.
class CSoundSetupDlg : public CSoundSetupUI
{
    Q_OBJECT
public:
    explicit CSoundSetupDlg(CDlgSettings *parent);

    void UpdateData(bool save);

public slots:
    void OnOk();
    // Writes the shipped sound files into the profile at once, OK or not,
    // and shows the profile's values again.
    void OnSoundReset();
    void OnEnableSound();
    // The sender decides the event row.
    void OnSelectSoundFile();
    void OnPlaySoundFile();

private:
    struct Row {
        QLineEdit *edit;
        QPushButton *browse;
        QPushButton *play;
        QString Options::*path;
    };
    const Row *rowOf(QObject *button) const;

    CProfile *m_profile;
    QList<Row> m_rows;
};
