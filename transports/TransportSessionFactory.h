#pragma once

#include <functional>
#include <memory>

class CTransportSession;

// Makes the session of one native network (its index: 0 ICQ, 1 MSN, 2 AIM,
// 3 Yahoo), or null when the client has none for it.
using TransportSessionFactory = std::function<std::unique_ptr<CTransportSession>(int network)>;

// The client's own sessions of the native networks.
std::unique_ptr<CTransportSession> nativeTransportSession(int network);

// The factory every new transport manager uses unless it is given one: the
// native sessions, or what a test installed. An empty factory restores the
// native one.
TransportSessionFactory transportSessionFactory();
void setTransportSessionFactory(TransportSessionFactory factory);
