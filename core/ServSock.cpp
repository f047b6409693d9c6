/*
 * Overrides incomingConnection so that no QTcpSocket is made and the raw descriptor travels on by
 * signal.
 */
#include "core/ServSock.h"

namespace
{

constexpr int ListenBacklog = 16;

} // namespace

ServSock::ServSock(quint16 port, QObject *parent)
    : QTcpServer(parent)
{
    setListenBacklogSize(ListenBacklog);
    listen(QHostAddress::Any, port);
}

void ServSock::incomingConnection(qintptr socket)
{
    emit connectionReady(socket);
}
