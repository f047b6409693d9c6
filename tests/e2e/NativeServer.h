#pragma once

#include <QProcess>
#include <QString>

// One native network's scripted servers, run as the program
// tlm_fake_native_server (TLM_FAKE_NATIVE) on 127.0.0.1 and ended by its
// process id. It says what it saw on its standard output.
class NativeServer
{
public:
    NativeServer(const QString &network, const QString &login, const QString &password,
        const QString &contact, const QString &lineToClient, const QString &lineFromClient);
    ~NativeServer();

    // Starts it and waits for its port; false, with the program's words in
    // output(), when it did not come up.
    bool start();
    quint16 port() const { return m_port; }
    // Waits until the program said this line ("signed-on", "received").
    bool waitFor(const QString &line, int timeoutMs);
    // Every line it said; the "failed: ..." lines among them.
    QString output();
    QStringList failures();
    // Waits until the program ended by itself; true when it did so with 0
    // (everything went as scripted).
    bool waitForSuccessfulEnd(int timeoutMs);

private:
    QStringList m_args;
    QProcess m_process;
    QString m_output;
    quint16 m_port = 0;
};
