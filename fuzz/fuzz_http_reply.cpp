// The HTTP downloader's reply parsing, against a server on 127.0.0.1 that
// answers the request with the fuzzer's bytes and then closes. The body that
// is reported must be the reply's tail (all of it when the reply has no
// header; the announced length may end it early), the same in the signals
// and in the completion record, and the download must end with exactly one
// completion record.
#include "Common/CAppConfig.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/LoopbackPeer.h"
#include "shell/web/CZelHTTPDownload.h"
#include "shell/web/HttpReplyHeader.h"

#include <QEventLoop>

namespace
{

fuzz::LoopbackPeer *g_server = nullptr;

struct Report {
    int completions = 0;
    HTTPDownloadInfo last;
    QByteArray body;
};

void record(HTTPDownloadInfo *info)
{
    auto *report = static_cast<Report *>(info->user);
    FUZZ_CHECK(report->completions == 0);
    FUZZ_CHECK(info->received >= 0 && (info->received == 0 || info->data));
    // Every byte the record promises must be readable.
    report->body = info->data ? QByteArray(info->data, qsizetype(info->received)) : QByteArray();
    report->last = *info;
    if (info->completed)
        ++report->completions;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startApplication();
    CAppConfig::instance().defaultproxy = CProxySettings();
    CAppConfig::publishProxy();
    g_server = new fuzz::LoopbackPeer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply = fuzz::bytes(data, size);
    QByteArray request;
    // The reply goes out once the whole request is in, so that closing
    // leaves nothing unread (which would reset the connection).
    g_server->onConnection([&request, &reply](QTcpSocket *peer) {
        QObject::connect(peer, &QIODevice::readyRead, peer, [&request, &reply, peer] {
            const bool complete = request.contains("\n\n");
            request += peer->readAll();
            if (!complete && request.contains("\n\n"))
                fuzz::LoopbackPeer::sendAndEnd(peer, reply);
        });
    });

    QEventLoop loop;
    Report report;
    QByteArray signalled;
    CZelHTTPDownload download;
    download.SetCallback(record, &report);
    QObject::connect(
        &download, &CZelHTTPDownload::aData, [&](const QByteArray &bytes) { signalled += bytes; });
    QObject::connect(&download, &CZelHTTPDownload::aFinished, &loop, &QEventLoop::quit);
    download.Download(
        QByteArray("http://127.0.0.1:") + QByteArray::number(g_server->port()) + "/list.php?id=1");
    fuzz::runLoop(loop, "the download never ended");

    FUZZ_CHECK(request.startsWith("GET http://127.0.0.1:"));
    FUZZ_CHECK(report.completions == 1);
    FUZZ_CHECK(report.body == signalled);
    // The body is the reply's tail, or the start of the part after the
    // header where the announced length ends it early.
    const HttpHeaderEnd header = findHttpHeaderEnd(reply);
    FUZZ_CHECK(reply.endsWith(report.body)
        || (header.found() && reply.mid(header.bodyStart).startsWith(report.body)));
    if (!reply.startsWith(QByteArray("HTTP/").left(reply.size())))
        FUZZ_CHECK(report.body == reply);
    FUZZ_CHECK(report.last.total >= 0);

    g_server->reset();
    fuzz::runDeferredDeletes();
    return 0;
}
