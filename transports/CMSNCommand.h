#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The kinds of command the MSN sessions compose.
enum MSNCMD {
    VER,
    INF,
    USR_MD5_I,
    USR_MD5_S,
    SYN,
    CHG,
    XFR,
    USR_SB,
    CAL,
    ANS,
    MSG,
    ADD,
    REM,
    OUT,
};

// One MSN command line: composed for sending, or taken apart after
// receiving. Words are separated by single spaces and a command ends with
// CRLF; a MSG line's fourth word counts the payload bytes that follow it.
// The text is 8-bit, one character per byte; only a MSG payload is UTF-8.
class CMSNCommand
{
public:
    // The code of a received command: its first four characters, the first
    // one in the top byte. NoCommand matches none.
    static constexpr quint32 NoCommand = 0xffffffffu;
    static constexpr quint32 code(const char (&word)[5])
    {
        return quint32(uchar(word[0])) << 24 | quint32(uchar(word[1])) << 16 | quint32(uchar(word[2])) << 8
            | quint32(uchar(word[3]));
    }

    // What a log shows in place of a secret word.
    static const QString MaskedWord;

    CMSNCommand() = default;
    // The received bytes up to the first NUL.
    explicit CMSNCommand(const QByteArray &received);
    virtual ~CMSNCommand() = default;

    quint32 GetCode() const;
    // Line n, without its CRLF; false (and out untouched) when there is none.
    bool GetLine(int n, QString &out) const;
    // Word i of line n; false (and out untouched) when there is none.
    bool GetToken(int n, int i, QString &out) const;
    bool GetToken(int i, QString &out) const { return GetToken(0, i, out); }

    // Appends the command. The arguments by kind:
    //   USR_MD5_I login; USR_MD5_S challenge immediately followed by the
    //   password (the line carries its MD5 in hex); CHG status code; XFR
    //   server kind; USR_SB login, cookie; CAL address; ANS login, session
    //   id, cookie; MSG the text (id is the message number); ADD list,
    //   address, nickname; REM list, address; OUT nothing (the sign-off
    //   carries no id either).
    void Build(MSNCMD kind, int id, const QString &a = QString(), const QString &b = QString(),
        const QString &c = QString());

    const QByteArray &bytes() const { return m_strLine; }
    // The text for a log: the login answer and every cookie masked.
    QString logText() const;

    // The 32 lowercase hex digits of the MD5 of the bytes.
    static QByteArray md5Hex(const QByteArray &bytes);

private:
    void addWord(const QByteArray &word);
    void addWord(const char *word) { addWord(QByteArray(word)); }
    void addWord(const QString &word) { addWord(word.toLatin1()); }

    QByteArray m_strLine;
};
