#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include "shell/web/CZelHTTPDownload.h"

// Everything one downloader reports: its callback records (with a copy of
// the body each one pointed at), the aData pieces and the aFinished count.
struct DownloadRecorder {
    struct Record {
        HTTPDownloadInfo info;
        QByteArray body; // the bytes info.data pointed at
        bool dataWasNull = false;
    };

    explicit DownloadRecorder(CZelHTTPDownload &download)
    {
        download.SetCallback(&DownloadRecorder::callback, this);
        QObject::connect(
            &download, &CZelHTTPDownload::aData, [this](const QByteArray &bytes) { pieces.append(bytes); });
        QObject::connect(&download, &CZelHTTPDownload::aFinished, [this] { ++finished; });
    }

    static void callback(HTTPDownloadInfo *info)
    {
        auto *self = static_cast<DownloadRecorder *>(info->user);
        Record record;
        record.info = *info;
        record.dataWasNull = info->data == nullptr;
        if (info->data)
            record.body = QByteArray(info->data, qsizetype(info->received));
        self->records.append(record);
    }

    int completions() const
    {
        int count = 0;
        for (const Record &record : records)
            count += record.info.completed ? 1 : 0;
        return count;
    }
    // The completion record, or an empty one while there is none.
    Record completion() const
    {
        for (const Record &record : records) {
            if (record.info.completed)
                return record;
        }
        return Record();
    }
    QByteArray streamed() const { return pieces.join(); }

    QList<Record> records;
    QList<QByteArray> pieces;
    int finished = 0;
};
