#pragma once

#include "jabber/types/CJabMessage.h"
#include "skin/CTopSkinWindow.h"

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QSaveFile>
#include <QTimer>

#include <memory>

class CSkinButton;
class CSkinProgress;
class CSkinRichEdit;
class CSocksSocket;
class QLabel;
class QLineEdit;

// A file offered by a contact: shows the offer and, once the user accepts,
// fetches it from the peer's file server with "GET <path>\n" over a
// proxy-aware socket and writes it to the save path. The reply is read
// defensively: a bounded header, a 200 status, one well-formed length and a
// body of exactly that length; anything else, silence included, ends with
// the error box. The body goes to a temporary file beside the save path,
// which replaces the path only once the whole file has arrived and was
// written; every failure and a cancel remove it. What a peer can make the
// download cost is bounded: the announced length must fit the free disk
// space (a very large one is asked about), the whole download has a time
// limit and must keep a minimum rate. The dialog deletes itself when it
// closes.
class CDlgRecFileTransfer : public CTopSkinWindow
{
    Q_OBJECT
public:
    // How long the peer may stay silent while connecting or sending.
    static constexpr int DefaultTimeoutMs = 60000;
    static constexpr int MaxHeaderBytes = 16 * 1024;
    static constexpr int ChunkBytes = 65536;
    static constexpr int MaxNameBytes = 255;
    // The whole download, and the rate below which it is given up: a peer
    // sending a byte now and then would hold the dialog and the file open.
    static constexpr int DefaultTimeLimitMs = 4 * 60 * 60 * 1000;
    static constexpr int DefaultRateWindowMs = 60000;
    static constexpr int DefaultMinBytesPerSecond = 256;
    // Files announced larger than this are downloaded only after asking.
    static constexpr qint64 AskAboveBytes = qint64(1) << 30;
    // The type of the offer's lines, made smaller (down to the least) where
    // the desktop's font would not fit them in their box.
    static constexpr int InfoPixelSize = 10;
    static constexpr int MinInfoPixelSize = 7;

    CDlgRecFileTransfer(QWidget *parent, SendFileQuery query);
    ~CDlgRecFileTransfer() override;

    // The reduced base name of an offer URL's last segment: decoded like the
    // file server reads names, without "/", "\", control characters or the
    // controls that turn the direction of text ("\u202etxt.exe"), at
    // most 255 bytes of UTF-8 with the extension kept; "download" when
    // nothing usable is left.
    static QString fileNameFromUrl(const QString &url);
    // The path in the folder for the name, with " (2)", " (3)" ... before
    // the extension while the folder holds the name (a link, dangling or
    // not, included).
    static QString freePath(const QString &folder, const QString &name);
    // An offer URL: http://host:port/path with an explicit port 1 to 65535
    // and a path without blanks or control characters.
    [[nodiscard]] static bool parseUrl(const QString &url, QString *host, quint16 *port, QString *path);
    // The font, made smaller one pixel at a time, in which that many lines
    // fit the height.
    static QFont fittingFont(QFont font, int lines, int height);

    void setTimeoutMs(int ms) { m_silenceTimer.setInterval(ms); }
    void setTimeLimits(int totalMs, int rateWindowMs, int minBytesPerSecond);

    const SendFileQuery &query() const { return m_query; }
    QString fileName() const { return m_fileName; }
    QLineEdit *pathEdit() const { return m_pathEdit; }
    CSkinButton *browseButton() const { return m_browseButton; }
    CSkinButton *acceptButton() const { return m_acceptButton; }
    CSkinButton *cancelButton() const { return m_cancelButton; }
    CSkinProgress *progressBar() const { return m_progressBar; }
    QLabel *statusLabel() const { return m_statusLabel; }
    CSkinRichEdit *infoView() const { return m_infoView; }
    qint64 expectedLength() const { return m_expectedLength; }
    qint64 received() const { return m_received; }

public slots:
    void OnSave();
    void OnBrowse();
    void OnCancel();
    void slotConnected();
    void slotReadyRead();
    void slotConnectionClosed();
    void slotError(int code);

signals:
    void aFileReceived(SendFileQuery query);

private:
    void setInputsEnabled(bool enabled);
    // False when the header is malformed or does not allow the download.
    [[nodiscard]] bool takeHeader(const QByteArray &header);
    // False, with the reason told, when there is no room for the announced
    // length or the user does not want so large a file.
    [[nodiscard]] bool roomForFile();
    [[nodiscard]] bool writeBody(const QByteArray &bytes);
    void updateProgress();
    // Ends the download with the error box: the peer's fault by default,
    // else the words given.
    void fail(const QString &text = QString());
    void timedOut();
    void checkRate();

    std::unique_ptr<CSocksSocket> m_socket;
    SendFileQuery m_query;
    QString m_fileName;
    QLineEdit *m_pathEdit;
    CSkinButton *m_browseButton;
    CSkinButton *m_acceptButton;
    CSkinButton *m_cancelButton;
    CSkinProgress *m_progressBar;
    QLabel *m_statusLabel;
    CSkinRichEdit *m_infoView;
    qint64 m_expectedLength = -1;
    qint64 m_received = 0;
    // The path the save chooser confirmed (it asked about replacing it).
    QString m_confirmedPath;
    QString m_requestPath;
    QSaveFile m_file;
    QByteArray m_header;
    bool m_headerDone = false;
    bool m_ended = false;
    // A question is open; what arrives meanwhile waits in the socket.
    bool m_asking = false;
    QTimer m_silenceTimer;
    QTimer m_totalTimer;
    QTimer m_rateTimer;
    qint64 m_windowStart = 0; // bytes received when the rate window began
    int m_minBytesPerSecond = DefaultMinBytesPerSecond;
};
