#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class CControllerCore;
class CZelHTTPDownload;

// The client's address as the address service reports it: the reply is
// gathered in parts and taken when it ends; only a whole IP address counts.
// Offers and web searches carry it once known, and the file server offers
// its files under it.
class CExternalAddress : public QObject
{
    Q_OBJECT
public:
    // The service answers with a few bytes; more is no address.
    static constexpr qsizetype MaxReply = 256;

    explicit CExternalAddress(CControllerCore *core = nullptr);
    ~CExternalAddress() override;

    // A part of the reply.
    void append(const QByteArray &data);
    // Takes the gathered reply; false, with the known address kept, when it
    // names no address.
    [[nodiscard]] bool finish();

    // Empty until known.
    const QString &address() const { return m_address; }
    void setAddress(const QString &address) { m_address = address; }

    // Asks the web service for the client's external address; the reply
    // becomes the host of file offers and the address of web searches.
    void startAddressLookup();

public slots:
    // A part of the address service's reply; the whole is taken at the end.
    void hand_OnGetIP(const QByteArray &data);
    void hand_OnGetIPFinished();

private:
    CControllerCore *m_core = nullptr;
    std::unique_ptr<CZelHTTPDownload> m_addressLookup;
    QByteArray m_reply;
    QString m_address;
};
