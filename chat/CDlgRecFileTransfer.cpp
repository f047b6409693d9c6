/*
 * Shows a file offer and, after the user accepts, downloads the file over HTTP or HTTPS. OnSave
 * settles the path, opens the QSaveFile and calls connectTo; the socket's signals then drive the
 * rest: slotConnected, slotEncrypted for TLS, sendRequest, and slotReadyRead, which feeds the
 * reply reader, judges the header once per connection and writes the body. slotConnectionClosed
 * drains what is left and commits the file. Transfer errors and the three timers end in fail, and
 * m_ended, set once by success, failure or refusal, keeps late signals from ending the download a
 * second time.
 */
#include "chat/CDlgRecFileTransfer.h"

#include "Common/TextUtils.h"
#include "Common/base/BidiControls.h"

#include "Common/Options.h"
#include "Common/SafeRichText.h"
#include "Common/SystemServices.h"
#include "chat/FileDialogParts.h"
#include "jabber/CSocksSocket.h"
#include "jabber/TlsTrust.h"
#include "jabber/types/Jid.h"
#include "skin/CSkinButton.h"
#include "skin/CSkinProgress.h"
#include "skin/CSkinRichEdit.h"
#include "skin/Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QStringDecoder>
#include <QUrl>

#include <cctype>

namespace
{

// Covers the C0 controls, DEL and the C1 range: 0x1f and 0x85 count, 0x20 and 0xa0 do not.
bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

bool isTaken(const QString &path)
{
    // exists() follows a link and is false for a dangling one, so the link itself is tested too.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Cuts whole characters off the end of base until base + tail fits.
QString fitted(const QString &base, const QString &tail)
{
    // The limit counts UTF-8 bytes, not characters. A tail of " (2).txt" takes 8 of the 255 and
    // leaves 247 for the base.
    const qsizetype room = CDlgRecFileTransfer::MaxNameBytes - tail.toUtf8().size();
    // A tail too long by itself is cut as well. The second call has an empty tail, so room is the
    // full limit and the recursion stops there.
    if (room < 0)
        return fitted(base + tail, QString());
    QString out;
    qsizetype used = 0;
    // Goes by code points, not UTF-16 units, so a character outside the basic plane, 4 bytes in
    // UTF-8, is kept or dropped whole and never split into half a surrogate pair.
    for (const char32_t c : base.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        const qsizetype size = one.toUtf8().size();
        if (used + size > room)
            break;
        out += one;
        used += size;
    }
    return out + tail;
}

// Base and extension (from the last dot that is not the first character).
std::pair<QString, QString> splitExtension(const QString &name)
{
    // "archive.tar.gz" gives "archive.tar" and ".gz"; ".profile" has its dot at 0 and counts as
    // all base, as does a name without a dot.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return { name, QString() };
    return { name.left(dot), name.mid(dot) };
}

// Blanks are refused along with controls: in the resource, a space would end the address in the
// request line early and a line break would start a header line of its own.
bool isPlainPathCharacter(QChar c)
{
    return c.unicode() > 0x20 && c.unicode() != 0x7f && !isControl(c.unicode());
}

} // namespace

CDlgRecFileTransfer::CDlgRecFileTransfer(QWidget *parent, SendFileQuery query)
    : CTopSkinWindow("file_rec", parent, "filereceive", false,
        WFlag::Customize | WFlag::SysMenu | WFlag::NoBorder | WFlag::DestructiveClose)
    , m_query(std::move(query))
{
    m_fileName = fileNameFromUrl(m_query.url);

    QFont bold(QStringLiteral("Tahoma"), 7, QFont::Bold);
    FileDialogParts::caption(this, tr("File Transfer Request From:"), 65, 35, 210, 15)->setFont(bold);
    m_infoView = new CSkinRichEdit("chat_edit", this);
    m_infoView->setGeometry(61, 50, 210, 40);
    m_infoView->setReadOnly(true);
    m_infoView->setFrameShadow(QFrame::Plain);
    // The sender, file and description lines stand whole in the box the
    // window's picture leaves for them, in whatever font stands in for this
    // one on the desktop.
    QFont small(QStringLiteral("Tahoma"));
    small.setPixelSize(InfoPixelSize);
    m_infoView->document()->setDocumentMargin(1);
    // The 2 is the document margin of 1 above and below the three lines.
    small = fittingFont(small, 3, m_infoView->contentsRect().height() - 2);
    m_infoView->setFont(small);
    m_infoView->document()->setDefaultFont(small);
    m_infoView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_infoView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Where the file comes from is shown: the offer names any host.
    m_infoView->setHtml(
        tr("<b>Name:</b> %1<br><b>File:</b> %2 <b>from</b> %3<br><b>Description:</b> %4")
            .arg(SafeRichText::escape(Jid(m_query.from).user()), SafeRichText::escape(m_fileName),
                SafeRichText::escape(QUrl(m_query.url).host()), SafeRichText::escape(m_query.description)));
    FileDialogParts::caption(this, tr("Save As:"), 65, 90, 210, 15)->setFont(bold);
    m_pathEdit = new QLineEdit(freePath(downloadsDir(), m_fileName), this);
    m_pathEdit->setGeometry(65, 105, 192, 22);
    m_browseButton = new CSkinButton("button_browse", this);
    m_browseButton->move(260, 107);
    m_progressBar = new CSkinProgress("progress", this);
    m_progressBar->setGeometry(65, 137, 216, 11);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setGeometry(10, 125, 280, 20);
    m_statusLabel->hide();
    m_acceptButton = new CSkinButton("button_accept", this);
    m_acceptButton->move(80, 165);
    m_cancelButton = new CSkinButton("button_cancel", this);
    m_cancelButton->move(180, 165);
    connect(m_browseButton, &QAbstractButton::clicked, this, &CDlgRecFileTransfer::OnBrowse);
    connect(m_acceptButton, &QAbstractButton::clicked, this, &CDlgRecFileTransfer::OnSave);
    connect(m_cancelButton, &QAbstractButton::clicked, this, &CDlgRecFileTransfer::OnCancel);

    m_socket = std::make_unique<CSocksSocket>();
    connect(m_socket.get(), &CSocksSocket::connected2, this, &CDlgRecFileTransfer::slotConnected);
    connect(m_socket.get(), &CSocksSocket::readyRead2, this, &CDlgRecFileTransfer::slotReadyRead);
    connect(m_socket.get(), &CSocksSocket::error, this, &CDlgRecFileTransfer::slotError);
    connect(m_socket.get(), &CSocksSocket::encrypted, this, &CDlgRecFileTransfer::slotEncrypted);
    connect(
        m_socket.get(), &CSocksSocket::connectionClosed, this, &CDlgRecFileTransfer::slotConnectionClosed);

    // The silence timer is restarted by each sign of life from the peer, while the total timer is
    // started once in OnSave. The rate timer is not single-shot, so one window follows another.
    m_silenceTimer.setSingleShot(true);
    m_silenceTimer.setInterval(DefaultTimeoutMs);
    connect(&m_silenceTimer, &QTimer::timeout, this, &CDlgRecFileTransfer::timedOut);
    m_totalTimer.setSingleShot(true);
    m_totalTimer.setInterval(DefaultTimeLimitMs);
    connect(&m_totalTimer, &QTimer::timeout, this, &CDlgRecFileTransfer::timedOut);
    m_rateTimer.setInterval(DefaultRateWindowMs);
    connect(&m_rateTimer, &QTimer::timeout, this, &CDlgRecFileTransfer::checkRate);

    OnSkinChanged();
}

CDlgRecFileTransfer::~CDlgRecFileTransfer()
{
    // The socket goes first, so no late signal reaches a half-destroyed dialog.
    m_socket.reset();
    // A download that did not finish (a cancel, a close) leaves nothing.
    m_file.cancelWriting();
}

void CDlgRecFileTransfer::setTimeLimits(int totalMs, int rateWindowMs, int minBytesPerSecond)
{
    m_totalTimer.setInterval(totalMs);
    m_rateTimer.setInterval(rateWindowMs);
    m_minBytesPerSecond = minBytesPerSecond;
}

// Needs a font sized in pixels; with a point size pixelSize() is -1 and the font comes back
// unchanged. Three lines of spacing 13 need 39, so for a height of 36 the size drops until the
// spacing is at most 12. At MinInfoPixelSize it stops, even if the lines still do not fit.
QFont CDlgRecFileTransfer::fittingFont(QFont font, int lines, int height)
{
    while (font.pixelSize() > MinInfoPixelSize && QFontMetricsF(font).lineSpacing() * lines > height)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

QString CDlgRecFileTransfer::fileNameFromUrl(const QString &url)
{
    // Without a separator both searches give -1, and the whole text is taken as the name.
    const qsizetype cut = std::max(url.lastIndexOf(QLatin1Char('/')), url.lastIndexOf(QLatin1Char('\\')));
    QString name;
    // The filter runs on the decoded text, so a separator or control character that decoding
    // brings out is dropped too.
    for (const char32_t c : decodeUrlName(url.mid(cut + 1)).toUcs4()) {
        if (c != U'/' && c != U'\\' && !isControl(c) && !isDirectionControl(c))
            name += QString::fromUcs4(&c, 1);
    }
    // "." and ".." name folders, so they are replaced just like an empty name.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("download");
    // Only the base pays for the limit: with ".pdf" as the extension, up to 251 bytes of the base
    // stay.
    const auto [base, extension] = splitExtension(name);
    return fitted(base, extension);
}

QString CDlgRecFileTransfer::freePath(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    if (!isTaken(dir.filePath(name)))
        return dir.filePath(name);
    const auto [base, extension] = splitExtension(name);
    // If "a.txt" is taken, "a (2).txt" is tried, then "a (3).txt", until one is free. The base is
    // shortened again for each number, so the suffix never pushes the name over the limit. The
    // result is a suggestion, not a reservation: a file may still appear there before OnSave.
    for (int n = 2;; ++n) {
        const QString candidate = fitted(base, QStringLiteral(" (%1)").arg(n) + extension);
        if (!isTaken(dir.filePath(candidate)))
            return dir.filePath(candidate);
    }
}

bool CDlgRecFileTransfer::parseUrl(const QString &url, Target *target)
{
    // The host part admits no "@", so an address with a user part does not match. Five digits at
    // most keep the port within toInt(). The dot matches line breaks so that a fragment holding
    // some is still recognised and dropped.
    static const QRegularExpression form(
        QStringLiteral("^([Hh][Tt][Tt][Pp][Ss]?)://([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])(?::([0-9]{1,5}))?"
                       "([/?][^#]*)?(?:#.*)?$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = form.match(url);
    if (!match.hasMatch())
        return false;
    // Five letters can only be "https" in some mix of cases; "http" has four.
    const bool tls = match.captured(1).size() == 5;
    const quint16 standard = tls ? 443 : 80;
    const int number = match.hasCaptured(3) ? match.captured(3).toInt() : standard;
    QString rest = match.captured(4);
    // The pattern still lets ports such as 0 and 70000 through, and its path part accepts blanks
    // and line breaks; both are refused here, before the target is touched.
    if (number < 1 || number > 65535 || !std::all_of(rest.begin(), rest.end(), isPlainPathCharacter))
        return false;
    // A request needs a path: an empty rest becomes "/", and "?x=1" becomes "/?x=1".
    if (!rest.startsWith(QLatin1Char('/')))
        rest.prepend(QLatin1Char('/'));
    QString host = match.captured(2);
    target->hostHeader = host.toLatin1();
    // For http, port 80 is left out and port 8080 gives "host:8080".
    if (number != standard)
        target->hostHeader += ':' + QByteArray::number(number);
    // The Host header has already taken the brackets; the connection needs the bare address, "::1"
    // for "[::1]".
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    target->tls = tls;
    target->host = host;
    target->port = quint16(number);
    // What is not ASCII goes as its UTF-8 bytes, escaped; the rest as given.
    target->resource.clear();
    // An "é" becomes "%C3%A9". The casts matter where char is signed: without them such bytes
    // would be negative, pass as ASCII and go out raw. Escapes already in the address are not
    // escaped again.
    for (const char c : rest.toUtf8()) {
        if (static_cast<unsigned char>(c) < 0x80)
            target->resource += c;
        else
            target->resource += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).toUpper();
    }
    return true;
}

// "Connection: close" asks the server to hang up after the reply, and slotConnectionClosed is
// where the file is completed.
QByteArray CDlgRecFileTransfer::request(const Target &target)
{
    return "GET " + target.resource + " HTTP/1.1\r\nHost: " + target.hostHeader
        + "\r\nConnection: close\r\n\r\n";
}

// Cancel is left out on purpose of this group: it has to work while a download runs.
void CDlgRecFileTransfer::setInputsEnabled(bool enabled)
{
    m_acceptButton->setEnabled(enabled);
    m_browseButton->setEnabled(enabled);
    m_pathEdit->setEnabled(enabled);
}

void CDlgRecFileTransfer::OnBrowse()
{
    const QString path = Dialogs::getSaveFileName(
        this, tr("Save file"), m_pathEdit->text(), FileDialogParts::allFilesFilter());
    if (path.isEmpty())
        return;
    m_pathEdit->setText(path);
    // Editing the path afterwards makes it differ from this one, and OnSave then asks about
    // replacing a file again.
    m_confirmedPath = path;
}

void CDlgRecFileTransfer::OnCancel()
{
    close();
}

void CDlgRecFileTransfer::OnSave()
{
    // The inputs come back only where the user can still choose another path; the other ways out
    // of here start the download or end the dialog.
    setInputsEnabled(false);
    const QString path = m_pathEdit->text();
    if (path != m_confirmedPath && QFileInfo(path).isFile()
        && !Dialogs::question(this, tr("Warning"),
            SafeRichText::asRichText(tr("The file %1 already exists.\nDo you want to replace it?").arg(path)),
            Dialogs::Icon::Warning)) {
        setInputsEnabled(true);
        return;
    }
    m_query.file = path;

    // Checked before the file is opened, so an unusable address creates nothing on disk.
    if (!parseUrl(m_query.url, &m_target)) {
        fail();
        return;
    }
    m_currentUrl = m_query.url;
    // Nothing is written through a link (a dangling one in Downloads would
    // lead anywhere), nor over what is not a plain file. Unbuffered, so a
    // full disk shows in the result of each write.
    const QFileInfo target(path);
    m_file.setFileName(path);
    // open() comes last, so a refused path does not get a temporary file.
    if (target.isSymLink() || (target.exists() && !target.isFile())
        || !m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        Dialogs::critical(this, tr("Error"), tr("Error! Unable to create the file."));
        // Another path may do.
        setInputsEnabled(true);
        return;
    }
    // Started here and not in connectTo, so redirections share one time limit and cannot extend
    // it.
    m_totalTimer.start();
    connectTo(m_target);
}

// Resets what belongs to a single connection before making it. m_redirects carries over, since it
// limits the whole chain, and the new m_connection value tells slotConnectionClosed that the
// connection it was handling has been replaced.
void CDlgRecFileTransfer::connectTo(const Target &target)
{
    m_silenceTimer.start();
    m_reply = HttpReplyReader();
    m_headerDone = false;
    ++m_connection;
    // Drops the connection of a redirection, from inside its signals too.
    m_socket->setTlsCapable(target.tls);
    m_socket->connectToHost(target.host, target.port);
}

void CDlgRecFileTransfer::slotConnected()
{
    m_silenceTimer.start();
    // No body byte has been counted yet, as redirections are followed before any body is written.
    // The window opens with the connection, so a slow handshake or a late header counts against
    // the rate too.
    m_windowStart = 0;
    m_rateTimer.start();
    // With TLS the request waits for slotEncrypted, so the address is not sent in the clear.
    if (m_target.tls)
        m_socket->startClientEncryption(m_target.host, verifyingTlsConfiguration());
    else
        sendRequest();
}

void CDlgRecFileTransfer::slotEncrypted()
{
    m_silenceTimer.start();
    sendRequest();
}

void CDlgRecFileTransfer::sendRequest()
{
    m_socket->write(request(m_target));
}

void CDlgRecFileTransfer::slotReadyRead()
{
    // The large-file question runs an event loop in which this slot can be called again. Leaving
    // the bytes in the socket keeps the body in order; wantsLargeFile schedules another read
    // afterwards.
    if (m_ended || m_asking)
        return;
    m_silenceTimer.start();
    while (m_socket->bytesAvailable() > 0) {
        const QByteArray chunk = m_socket->read(ChunkBytes);
        if (chunk.isEmpty())
            break;
        QByteArray body;
        if (!m_reply.feed(chunk, &body)) {
            fail();
            return;
        }
        // The header is judged before any body is written, so an error page or a redirection's
        // body never reaches the file. After false this loop must stop at once: the download has
        // ended, or m_reply and the socket already belong to the next connection.
        if (!m_headerDone && m_reply.headerDone()) {
            m_headerDone = true;
            if (!takeHeader())
                return;
            // The body that came with the header.
            if (!m_reply.feed(QByteArray(), &body)) {
                fail();
                return;
            }
        }
        if (body.isEmpty())
            continue;
        // Announced lengths were dealt with in roomForFile; this catches bodies without one. The
        // question comes before the piece that would cross the limit is written, and m_askedLarge
        // keeps it from returning with each later piece.
        if (m_expectedLength < 0 && !m_askedLarge && m_received + body.size() > m_askAbove) {
            m_askedLarge = true;
            if (!wantsLargeFile(m_received + body.size()))
                return;
        }
        if (!writeBody(body)) {
            fail(tr("Error! The file could not be written:\n%1").arg(m_file.errorString()));
            return;
        }
    }
    updateProgress();
}

bool CDlgRecFileTransfer::takeHeader()
{
    const int status = m_reply.status();
    // A 3xx reply without a Location leads nowhere and is reported below like any other refusal.
    if (status >= 300 && status < 400 && !m_reply.location().isEmpty())
        return followRedirect();
    if (status < 200 || status >= 300) {
        const QString reason = m_reply.reason();
        fail(tr("Error! Unable to download file: the server answered %1.")
                 .arg(reason.isEmpty() ? QString::number(status)
                                       : QStringLiteral("%1 %2").arg(status).arg(reason)));
        return false;
    }
    m_expectedLength = m_reply.contentLength();
    return roomForFile();
}

// Returns false even when the redirection is followed, because the caller must stop reading the
// old reply.
bool CDlgRecFileTransfer::followRedirect()
{
    // Counts before comparing: with a limit of 5, the fifth redirection is followed and the sixth
    // fails.
    if (++m_redirects > MaxRedirects) {
        fail(tr("Error! Unable to download file: the server sent it on too many times."));
        return false;
    }
    const QUrl base(m_currentUrl);
    const QUrl location = QUrl::fromEncoded(m_reply.location(), QUrl::StrictMode);
    const QString next
        = location.isValid() ? base.resolved(location).toString(QUrl::FullyEncoded) : QString();
    // Parsed into a local, so m_target still holds the previous hop for the https comparison
    // below.
    Target target;
    if (!parseUrl(next, &target)) {
        fail();
        return false;
    }
    if (m_target.tls && !target.tls) {
        fail(tr("Error! Unable to download file: the server sent it on to an address that is not "
                "encrypted."));
        return false;
    }
    m_currentUrl = next;
    m_target = target;
    connectTo(m_target);
    return false;
}

bool CDlgRecFileTransfer::roomForFile()
{
    if (m_expectedLength < 0)
        return true; // asked about only should it grow very large
    // Asks about the folder, where the temporary file grows. If the volume cannot be determined,
    // the space check is skipped.
    const QStorageInfo disk(QFileInfo(m_query.file).absolutePath());
    if (disk.isValid() && m_expectedLength > disk.bytesAvailable()) {
        fail(tr("Error! There is not enough free disk space for this file (%1 KB).")
                 .arg(m_expectedLength / 1024));
        return false;
    }
    // A length exactly at the limit passes without a question.
    return m_expectedLength <= m_askAbove || wantsLargeFile(m_expectedLength);
}

bool CDlgRecFileTransfer::wantsLargeFile(qint64 bytes)
{
    // The peer's silence and rate do not count while the user thinks.
    m_asking = true;
    m_silenceTimer.stop();
    m_rateTimer.stop();
    const bool wanted = Dialogs::question(this, tr("Warning"),
        tr("The file is very large (%1 MB). Do you want to download it?").arg(bytes >> 20),
        Dialogs::Icon::Warning);
    m_asking = false;
    // The total timer keeps running during the question, and a socket error may arrive too; if
    // either has ended the download, the answer no longer matters.
    if (m_ended)
        return false;
    m_silenceTimer.start();
    // A fresh window from the present count, so the pause is not taken for a slow peer.
    m_windowStart = m_received;
    m_rateTimer.start();
    if (!wanted) {
        // Set before the socket is closed, so signals from closing it cannot bring up the error
        // box: a refusal is not a failure.
        m_ended = true;
        m_socket->close();
        m_file.cancelWriting();
        close();
        return false;
    }
    // What came while the question was open.
    QTimer::singleShot(0, this, &CDlgRecFileTransfer::slotReadyRead);
    return true;
}

bool CDlgRecFileTransfer::writeBody(const QByteArray &bytes)
{
    // A short write is a full disk; the error says so.
    for (qint64 done = 0; done < bytes.size();) {
        // write() may take fewer bytes than offered, so the rest is offered again; zero or an
        // error stops the loop instead of spinning.
        const qint64 written = m_file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    m_received += bytes.size();
    return m_file.error() == QFileDevice::NoError;
}

void CDlgRecFileTransfer::updateProgress()
{
    // An unknown length, -1, is shown as a total of 0.
    const qint64 total = std::max<qint64>(m_expectedLength, 0);
    m_progressBar->setProgress(m_received, total);
    m_statusLabel->setText(FileDialogParts::kbytesText(tr("Downloaded"), m_received, total));
}

void CDlgRecFileTransfer::slotConnectionClosed()
{
    // What came with the close is still to be read; a redirection in it
    // goes on on a connection of its own.
    const int connection = m_connection;
    slotReadyRead();
    if (m_ended || connection != m_connection)
        return;
    // closed() lets the reader judge whether the body may end here: a body framed by the close is
    // complete, one cut short of its announced length is not.
    if (!m_headerDone || !m_reply.closed()) {
        fail();
        return;
    }
    // commit() is what puts the file at the save path; until then an existing file there stays as
    // it was.
    if (m_file.error() != QFileDevice::NoError || !m_file.commit()) {
        fail(tr("Error! The file could not be written:\n%1").arg(m_file.errorString()));
        return;
    }
    // Set before the success box opens its event loop, so a late error or timer cannot report a
    // failure for a file already in place.
    m_ended = true;
    m_silenceTimer.stop();
    m_totalTimer.stop();
    m_rateTimer.stop();
    if (!Options::global().bAutoCloseFT)
        Dialogs::information(this, tr("Success"), tr("File has been received successful"));
    // The query carries the save path, which OnSave put in its file field.
    emit aFileReceived(m_query);
    close();
}

void CDlgRecFileTransfer::slotError(int code)
{
    // Names the host of the current hop, which after a redirection may differ from the one in the
    // offer.
    if (code == CSocksSocket::ErrTls) {
        fail(tr("Error! Unable to download file: the certificate of %1 cannot be trusted.")
                 .arg(m_target.host));
        return;
    }
    fail();
}

void CDlgRecFileTransfer::timedOut()
{
    fail();
}

void CDlgRecFileTransfer::checkRate()
{
    // With the defaults, 256 bytes per second over 60000 ms make 15360 bytes per window. The
    // product is formed in 64 bits, so large limits do not overflow an int.
    const qint64 least = qint64(m_minBytesPerSecond) * m_rateTimer.interval() / 1000;
    // The last piece of a file may well be smaller than a window's worth.
    if (m_received - m_windowStart < least && !m_reply.isComplete()) {
        fail();
        return;
    }
    m_windowStart = m_received;
}

void CDlgRecFileTransfer::fail(const QString &text)
{
    // The first failure wins. Closing the socket and showing the box can both let further signals
    // in, so the flag is set and the timers are stopped before either.
    if (m_ended)
        return;
    m_ended = true;
    m_silenceTimer.stop();
    m_totalTimer.stop();
    m_rateTimer.stop();
    m_socket->close();
    m_file.cancelWriting();
    Dialogs::critical(this, tr("Error"),
        text.isEmpty() ? tr("Error! Unable to download file.") : SafeRichText::asRichText(text));
    close();
}
