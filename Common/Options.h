#pragma once

#include "Common/TransportSettings.h"
#include "Common/base/NamedTextTable.h"
#include "jabber/types/JabberText.h"

#include <QSize>
#include <QString>

#include <array>

// The preferences of a profile; a plain value copied whole wherever it goes.
// Constructed alone it has every switch false and every number 0; reset()
// gives a new profile's defaults.
struct Options {
    bool bPopupMsgs = false;
    bool bPopupChats = false;
    bool bAlwaysOnTop = false;
    bool bChatAlwaysOnTop = false;
    bool bNoAwaySound = false;
    bool bPlaySoundInGroupChat = false;
    bool bEnableTimestamping = false;
    bool bEnableSendChatStatus = false;
    bool bRunMinimized = false;
    bool bAutoSizingMW = false;
    bool bAutoCloseFT = false;
    int nPrivacy = 0; // 1 everyone may send; 0 only contacts in the roster
    int nDelChats = 0; // closed chat window: 0 deleted, 1 after 60 min, 2 after 1440 min, 3 kept
    int nLastSearch = 0;
    std::array<CTransportSettings, NativeNetworkCount> transports;
    NamedTextTable statuscomments;
    QString message;
    QString chat1;
    QString chat2;
    QString system;
    QString online;
    QString offline;
    QString send;
    QSize chatdlg;
    QSize gchatdlg;
    int color = 0; // 0xRRGGBB
    int nikcolor = 0; // 0xRRGGBB
    int size = 0;
    QString font;
    bool popupwindow = false;

    // A new profile's preferences. Of the native networks only host and
    // port are reset; logins, passwords and auto sign-on stay.
    void reset();

    bool operator==(const Options &o) const;
    bool operator!=(const Options &o) const { return !(*this == o); }

    // The live copy of the running profile that windows, sounds, popups and
    // transports read.
    static Options &global();
};
