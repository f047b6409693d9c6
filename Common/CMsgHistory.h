#pragma once

#include "Common/CMessage.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringDecoder>

#include <memory>

// The history file of one contact: one line per message, newest at the end,
// in code page 1251 (a text that code page cannot hold is stored as UTF-8
// and its line marked so). Made for one job: append a message, or walk the
// file backwards, newest first.
class CMsgHistory
{
public:
    enum Mode { ModeNone = 0, ModeRead = 1, ModeAppend = 2, ModeReadWrite = 3 };

    // The address may carry a resource; the file belongs to its bare form.
    // A file that cannot be opened in the mode leaves ModeNone, in which
    // reads give nothing and writes do nothing.
    CMsgHistory(const QString &address, int mode);
    ~CMsgHistory();
    CMsgHistory(const CMsgHistory &) = delete;
    CMsgHistory &operator=(const CMsgHistory &) = delete;

    int mode() const { return m_mode; }
    QString fileName() const { return m_file.fileName(); }

    // Appends one line in append mode; false when nothing was written, with
    // why in reason when given: the words of a failed save (saveFailureReason)
    // for a file that could not be opened or written, empty for a history
    // not opened to append.
    [[nodiscard]] bool writeEntry(const CMessage &message, QString *reason = nullptr);
    // The next older message, or null when none is left. Lines that do not
    // parse, with a year not after 1970 or after 3000, or with no text are
    // passed over. Its time is the local wall time of the line carrying the
    // local offset of that instant (a fixed-offset date-time).
    std::unique_ptr<CMessage> readPrevious();
    // One line's bytes (without its newline) as a message of this contact.
    std::unique_ptr<CMessage> parseLine(const QByteArray &line) const;

    // The file of an address: lower-cased, "@" as "_at_", other characters
    // that are neither letters nor digits as %XX.
    static QString filePathFor(const QString &address);

    class LocalOffsets;

private:
    // A head field: in the code page, or on a UTF-8 line in UTF-8 where its
    // bytes are valid UTF-8.
    QString decodeField(QByteArrayView field, bool utf8Line = false) const;

    int m_mode = ModeNone;
    QFile m_file;
    QString m_openFailure; // why the file could not be opened
    // The file's last line lacks its line end (a write cut short by a full
    // disk or a power loss): the next entry starts a line of its own.
    bool m_tornTail = false;
    QByteArray m_buffer; // the readable bytes of the file
    qsizetype m_cursor = -1; // end of the part not yet read
    QString m_contact;
    mutable QStringDecoder m_decoder;
    std::unique_ptr<LocalOffsets> m_offsets;
};

QString jidToFileName(const QString &address);
QString escapeHistoryText(const QString &text);
QString unescapeHistoryText(const QString &text);
int hexDigitValue(QChar c);
QChar hexDigitChar(int value);
