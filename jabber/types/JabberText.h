#pragma once

#include <QString>
#include <QStringList>

#include "jabber/types/MStatus.h"

// Bar-list coding: a list of arbitrary texts as one line without "|" or line
// feeds, so saved requests and the offline queue fit one settings value.
QString escapeQueueLine(const QString &text);
QString unescapeQueueLine(const QString &text);
QString joinQueueLines(const QStringList &items);
QStringList splitQueueLines(const QString &line);

// The Jabber <show/> text of a status and back. Online and offline have no
// show text; an unknown show counts as online.
QString statusToShow(MSTATUS status);
MSTATUS showToStatus(const QString &show);

// The native networks, by their index wherever they are kept in an array.
// Their names are also the host part of the addresses of their contacts.
constexpr int NativeNetworkCount = 4;
enum NativeNetwork { NetworkIcq = 0, NetworkMsn = 1, NetworkAim = 2, NetworkYahoo = 3 };

// "icq", "msn", "aol", "yahoo"; empty outside 0..3.
QString nativeNetworkName(int index);
// The index of a network name (exact case), -1 when it names none.
int nativeNetworkIndex(const QString &name);
