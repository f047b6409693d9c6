/*
 * Ties each sound event's edit, browse button and play button to one path in Options through a
 * table of rows, so loading, saving, choosing and playing need no code per event. The buttons
 * share one slot per action, and rowOf finds the row from the signal's sender. Edits wait in the
 * widgets until the dialog emits aApply, whereas a reset goes straight to the profile.
 */
#include "dialogs/CSoundSetupDlg.h"

#include "Common/CProfile.h"
#include "dialogs/CDlgSettings.h"
#include "platform/SoundPlayer.h"
#include "skin/Dialogs.h"

#include <QDir>

CSoundSetupDlg::CSoundSetupDlg(CDlgSettings *parent)
    : CSoundSetupUI(parent)
    , m_profile(parent->profile())
    , m_rows({
          { edReceiveFirstChat, btnReceiveFirstChat, btnReceiveFirstChatPlay, &Options::chat1 },
          { edReceiveNextChat, btnReceiveNextChat, btnReceiveNextChatPlay, &Options::chat2 },
          { edSystemMessage, btnSystemMessage, btnSystemMessagePlay, &Options::system },
          { edReceiveOnline, btnReceiveOnline, btnReceiveOnlinePlay, &Options::online },
          { edReceiveOffline, btnReceiveOffline, btnReceiveOfflinePlay, &Options::offline },
          { edSendMessage, btnSendMessage, btnSendMessagePlay, &Options::send },
      })
{
    for (const Row &row : m_rows) {
        connect(row.browse, &QPushButton::clicked, this, &CSoundSetupDlg::OnSelectSoundFile);
        connect(row.play, &QPushButton::clicked, this, &CSoundSetupDlg::OnPlaySoundFile);
    }
    connect(btnSoundReset, &QPushButton::clicked, this, &CSoundSetupDlg::OnSoundReset);
    // The clicked signal comes from the user's clicks, not from setChecked, so code that loads the
    // box must call OnEnableSound itself, as the constructor and OnSoundReset do.
    connect(cbEnableSound, &QCheckBox::clicked, this, &CSoundSetupDlg::OnEnableSound);
    connect(parent, &CDlgSettings::aApply, this, &CSoundSetupDlg::OnOk);
    UpdateData(false);
    OnEnableSound();
}

// Null when the object is neither button of a row, as when a slot runs without a sender; callers
// test for it. The pointer leads into m_rows and holds only while that list is unchanged.
const CSoundSetupDlg::Row *CSoundSetupDlg::rowOf(QObject *button) const
{
    for (const Row &row : m_rows) {
        if (row.browse == button || row.play == button)
            return &row;
    }
    return nullptr;
}

void CSoundSetupDlg::UpdateData(bool save)
{
    if (!m_profile)
        return;
    Options &o = m_profile->options;
    for (const Row &row : m_rows) {
        // The row's member pointer picks the field: for the first row this writes o.chat1.
        if (save)
            o.*row.path = row.edit->text();
        else
            row.edit->setText(o.*row.path);
    }
    if (save) {
        o.bNoAwaySound = cbDoNotPlayInAway->isChecked();
        o.bPlaySoundInGroupChat = cbGrupChat->isChecked();
        m_profile->useSound = cbEnableSound->isChecked();
        return;
    }
    cbDoNotPlayInAway->setChecked(o.bNoAwaySound);
    cbGrupChat->setChecked(o.bPlaySoundInGroupChat);
    cbEnableSound->setChecked(m_profile->useSound);
}

void CSoundSetupDlg::OnOk()
{
    UpdateData(true);
}

void CSoundSetupDlg::OnSoundReset()
{
    if (!m_profile)
        return;
    // The files a new profile starts with.
    Options defaults;
    defaults.reset();
    Options &o = m_profile->options;
    // Options::message is reset as well, although no row on this page shows it.
    for (QString Options::*path : { &Options::message, &Options::chat1, &Options::chat2, &Options::system,
             &Options::online, &Options::offline, &Options::send })
        o.*path = defaults.*path;
    // Reloads the whole page, so ticks and paths not yet applied are replaced by the profile's
    // values.
    UpdateData(false);
    OnEnableSound();
}

void CSoundSetupDlg::OnEnableSound()
{
    // Disabled boxes keep their ticks, and UpdateData still saves them.
    const bool on = cbEnableSound->isChecked();
    gbEvents->setEnabled(on);
    cbDoNotPlayInAway->setEnabled(on);
    cbGrupChat->setEnabled(on);
}

void CSoundSetupDlg::OnSelectSoundFile()
{
    const Row *row = rowOf(sender());
    if (!row)
        return;
    const QString path
        = Dialogs::getOpenFileName(this, tr("Choose a sound file"), QDir::homePath(), tr("Sound (*.wav)"));
    // An empty path means that the user cancelled; the previous file stays.
    if (!path.isEmpty())
        row->edit->setText(path);
}

void CSoundSetupDlg::OnPlaySoundFile()
{
    const Row *row = rowOf(sender());
    // Plays what the edit holds now, so a newly chosen file can be tried before it is saved.
    if (row && !row->edit->text().isEmpty())
        Platform::playSound(row->edit->text());
}
