/*
 * Fills a set of preferences with the defaults of a new profile, compares two sets and holds the
 * one shared by the running program. The defaults come partly from constants here and partly from
 * the application configuration, the endpoints and the chat window defaults, so those have to be
 * set up before reset() runs.
 */
#include "Common/Options.h"

#include "Common/CAppConfig.h"
#include "Common/ChatWindowDefaults.h"
#include "Common/config/Endpoints.h"

void Options::reset()
{
    bPopupMsgs = true;
    bPopupChats = true;
    bAlwaysOnTop = false;
    bChatAlwaysOnTop = false;
    bNoAwaySound = false;
    bPlaySoundInGroupChat = true;
    bEnableTimestamping = true;
    bEnableSendChatStatus = true;
    bRunMinimized = false;
    bAutoSizingMW = false;
    bAutoCloseFT = true;
    // These differ from the zeros of a bare Options: everyone may send, and a closed chat window
    // is deleted after 1440 minutes.
    nPrivacy = 1;
    nDelChats = 2;
    nLastSearch = 0;

    // The index names the same network in the endpoint keys and in the array. Only the two fields
    // are assigned, since replacing the whole entry would wipe the stored login.
    for (int i = 0; i < NativeNetworkCount; ++i) {
        transports[i].strHost = Endpoints::value(Endpoints::nativeHostKey(i));
        transports[i].nPort = Endpoints::intValue(Endpoints::nativePortKey(i));
    }

    // Each row holds a name and the text stored under it. The rows are read as Latin-1, so keep
    // them to ASCII.
    static const char *const comments[][2] = {
        { "Away from desk", "I have temporarily stepped away from my desk" },
        { "Taking a break", "Stepping away to take a break" },
        { "Working", "I am presently away at work" },
        { "Eating a meal", "I am away getting something to eat" },
        { "Traveling", "I am in route to another destination" },
        { "Gaming", "I am away, immersed in a 3D world of gaming..." },
        { "At the movies", "I am out at the movie theater" },
        { "Out for the evening", "I gave myself the rest of the night off" },
        { "Ford", "Out driving my Ford" },
        { "Chevy", "Out driving my Chevy" },
        { "Out racing", "A high volume of Ford Nitrous burning Drummelby power, the Green Hornet cometh..." },
        { "Secret", "My whereabouts are considered highly classified" },
        { "Taking a shower", "I am away taking a shower" },
        { "Sleeping", "I am presently sleeping" },
        { "Private chat", "I am presently away in a private conversation" },
    };
    // Cleared first, so that entries the profile had before do not stay beside the defaults.
    statuscomments.clear();
    for (const auto &c : comments)
        statuscomments.set(QString::fromLatin1(c[0]), QString::fromLatin1(c[1]));

    // The folder is read now and becomes part of each stored path; a later change of strAppDir
    // does not reach these strings.
    const QString soundDir = CAppConfig::instance().strAppDir + QStringLiteral("/sound/");
    message = soundDir + QStringLiteral("chat2.wav");
    chat1 = soundDir + QStringLiteral("chat1.wav");
    chat2 = soundDir + QStringLiteral("chat2.wav");
    system = soundDir + QStringLiteral("chat2.wav");
    online = soundDir + QStringLiteral("online.wav");
    offline = soundDir + QStringLiteral("offline.wav");
    send = soundDir + QStringLiteral("send.wav");

    chatdlg = ChatWindowDefaults::defaultSize;
    gchatdlg = ChatWindowDefaults::defaultSize;
    color = ChatWindowDefaults::defaultColor;
    nikcolor = ChatWindowDefaults::defaultColor;
    size = ChatWindowDefaults::defaultFontSize;
    font = ChatWindowDefaults::defaultFontName();
    popupwindow = true;
}

// Compares field by field. A new preference has to be added here as well, or two sets that differ
// only in it count as equal, also for operator!=.
bool Options::operator==(const Options &o) const
{
    return bPopupMsgs == o.bPopupMsgs && bPopupChats == o.bPopupChats && bAlwaysOnTop == o.bAlwaysOnTop
        && bChatAlwaysOnTop == o.bChatAlwaysOnTop && bNoAwaySound == o.bNoAwaySound
        && bPlaySoundInGroupChat == o.bPlaySoundInGroupChat && bEnableTimestamping == o.bEnableTimestamping
        && bEnableSendChatStatus == o.bEnableSendChatStatus && bRunMinimized == o.bRunMinimized
        && bAutoSizingMW == o.bAutoSizingMW && bAutoCloseFT == o.bAutoCloseFT && nPrivacy == o.nPrivacy
        && nDelChats == o.nDelChats && nLastSearch == o.nLastSearch && transports == o.transports
        && statuscomments == o.statuscomments && message == o.message && chat1 == o.chat1 && chat2 == o.chat2
        && system == o.system && online == o.online && offline == o.offline && send == o.send
        && chatdlg == o.chatdlg && gchatdlg == o.gchatdlg && color == o.color && nikcolor == o.nikcolor
        && size == o.size && font == o.font && popupwindow == o.popupwindow;
}

// Made on the first call, with every switch false and not with the defaults of reset(); whoever
// starts a profile has to fill it. The reference can be written through, so a change is seen by
// all who read it.
Options &Options::global()
{
    static Options options;
    return options;
}
