#pragma once

#include "jabber/types/CJabMessage.h"
#include "shell/web/HttpReplyReader.h"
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
// fetches it over a proxy-aware socket with an HTTP/1.1 GET, over TLS with
// the certificate checked when the address is https, and writes it to the
// save path. The reply is read defensively (HttpReplyReader): a bounded
// header, a 2xx status (any other is named in the error box), a body framed
// by its length, by chunks or by the close, and at most MaxRedirects
// redirections, never from https to http; anything else, silence included,
// ends with the error box. The body goes to a temporary file beside the save
// path, which replaces the path only once the whole file has arrived and
// was written; every failure and a cancel remove it. What a peer can make
// the download cost is bounded: the announced length must fit the free disk
// space, a very large file (announced, or grown that large without a
// length) is asked about, the whole download has a time limit and must keep
// a minimum rate. The dialog deletes itself when it closes.
class CDlgRecFileTransfer : public CTopSkinWindow
{
    Q_OBJECT
public:
    // How long the peer may stay silent while connecting or sending.
    static constexpr int DefaultTimeoutMs = 60000;
    static constexpr int MaxRedirects = 5;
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
    // Where a download goes: the connection and the request it sends.
    struct Target {
        bool tls = false;
        QString host; // an IPv6 address without its brackets
        quint16 port = 0;
        QByteArray hostHeader; // host, and the port when it is not the scheme's
        QByteArray resource; // path and query, non-ASCII percent-encoded
    };
    // An address to fetch: http:// or https://, a host name or address (IPv6
    // in brackets), an optional port 1 to 65535 and a path without blanks or
    // control characters; no user part. A fragment is left out.
    [[nodiscard]] static bool parseUrl(const QString &url, Target *target);
    // The request sent for the target.
    static QByteArray request(const Target &target);
    // The font, made smaller one pixel at a time, in which that many lines
    // fit the height.
    static QFont fittingFont(QFont font, int lines, int height);

    void setTimeoutMs(int ms) { m_silenceTimer.setInterval(ms); }
    void setTimeLimits(int totalMs, int rateWindowMs, int minBytesPerSecond);
    // For tests that cannot send a gigabyte.
    void setAskAbove(qint64 bytes) { m_askAbove = bytes; }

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
    void connectTo(const Target &target);
    void sendRequest();
    // The header has come: false when the download ends here (an error, a
    // redirection followed, a refusal of the user).
    [[nodiscard]] bool takeHeader();
    [[nodiscard]] bool followRedirect();
    // False, with the reason told, when there is no room for the announced
    // length or the user does not want so large a file.
    [[nodiscard]] bool roomForFile();
    // False, the download ended, when the user does not want a file of that
    // many bytes.
    [[nodiscard]] bool wantsLargeFile(qint64 bytes);
    void slotEncrypted();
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
    QString m_currentUrl;
    Target m_target;
    int m_redirects = 0;
    int m_connection = 0; // counts the connections made
    HttpReplyReader m_reply;
    QSaveFile m_file;
    bool m_headerDone = false;
    // A body without a length was asked about when it grew very large.
    bool m_askedLarge = false;
    qint64 m_askAbove = AskAboveBytes;
    bool m_ended = false;
    // A question is open; what arrives meanwhile waits in the socket.
    bool m_asking = false;
    QTimer m_silenceTimer;
    QTimer m_totalTimer;
    QTimer m_rateTimer;
    qint64 m_windowStart = 0; // bytes received when the rate window began
    int m_minBytesPerSecond = DefaultMinBytesPerSecond;
};
