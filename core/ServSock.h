#pragma once

#include <QTcpServer>

// The file server's listener: every local address, a backlog of 16. An
// accepted connection is handed on as its descriptor; the file server gives
// it to a transfer of its own.
class ServSock : public QTcpServer
{
    Q_OBJECT
public:
    // Listens at once; isListening() and errorString() tell how that went.
    // Port 0 takes a free port (serverPort() names it).
    explicit ServSock(quint16 port, QObject *parent = nullptr);

signals:
    void connectionReady(qintptr socket);

protected:
    void incomingConnection(qintptr socket) override;
};
