// bench_burst [lines] [rounds]
//
// An open chat window (offscreen) while a contact's lines arrive in a burst.
//
// Through the stream: a scripted server on 127.0.0.1 (in a thread of its
// own) writes the lines in one go to a signed-on profile with the
// contact's window open, which takes them through its socket, parser,
// protocol and router: [lines] short lines, and half as many lines of
// 1,000 characters. Beside each, in the same run, a bare client that reads
// the same bytes from the same kind of server with a QXmlStreamReader and
// appends each body to a bare QTextEdit as the socket hands them over.
//
// Fed to the window: a hundred lines to a turn of the event loop by calling
// the window, the window laying out, scrolling and painting between turns;
// beside it a bare QTextEdit fed the same way, with the cost of the first
// and the last thousand lines (the cost per line must not grow with the log).
//
// Prints this thread's CPU time to the end of all the work and the longest
// stall of the event loop. Run in build/bin, where the default skin is.

#include <QScrollBar>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextEdit>
#include <QXmlStreamReader>

#include <cstdio>
#include <memory>

#include "ChatBench.h"
#include "Common/CMessage.h"
#include "Common/TextUtils.h"
#include "StreamFeed.h"
#include "chat/CMessageEdit.h"
#include "chat/ChatDlg.h"
#include "tests/fakes/FakeDesktop.h"

namespace
{

const QString Contact = QStringLiteral("alice@example.net");
const QString Carol = QStringLiteral("carol@home.test");
const QString LastLine = QStringLiteral("the burst is over");
constexpr int PerTurn = 100;

QString lineText(int i)
{
    const QString texts[] = {
        QStringLiteral("Hello, are you there?"),
        QString::fromUtf8("Привет! Как дела? Встретимся завтра в 10 у входа."),
        QStringLiteral("Sure | see you at the station\nbring the tickets"),
        QStringLiteral("Check this out: http://www.example.com/some/long/path?with=query&and=more"),
    };
    return QStringLiteral("%1 %2").arg(i).arg(texts[i % 4]);
}

// Words, with a link among them, to 1,000 characters.
QString longLineText(int i)
{
    QString text = QString::number(i);
    const QString words
        = QStringLiteral(" the quick brown fox jumps over the lazy dog near http://example.com/x");
    while (text.size() < 1000)
        text += words;
    text.truncate(1000);
    return text;
}

QList<CMessage> burstLines(int lines)
{
    QList<CMessage> messages;
    for (int i = 0; i < lines; ++i) {
        CMessage m;
        m.type = CMessage::Chat;
        m.from = Contact + QStringLiteral("/home");
        m.to = QStringLiteral("me@example.net");
        m.outgoing = false;
        m.time = QDateTime::currentDateTime();
        m.text = lineText(i);
        messages.append(m);
    }
    return messages;
}

TurnFigures chatBurst(const QList<CMessage> &messages)
{
    std::unique_ptr<ChatDlg> window(newChat(Contact));
    window->OnSkinChanged();
    window->show();
    return feedInTurns(
        int(messages.size()), PerTurn, [&](int i) { window->incomingMessage(messages.at(i)); });
}

// As many lines kept as the chat window keeps, the end kept in view.
void setUpBareView(QTextEdit &view)
{
    view.setReadOnly(true);
    view.document()->setMaximumBlockCount(ChatDlg::MaxLogLines);
    view.resize(380, 240);
    view.show();
}

void appendBare(QTextEdit &view, const QString &text)
{
    view.append(QStringLiteral("<b>Alice:</b> ") + plainToRich(text));
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
}

TurnFigures bareView(const QList<CMessage> &messages)
{
    QTextEdit view;
    setUpBareView(view);
    return feedInTurns(int(messages.size()), PerTurn, [&](int i) { appendBare(view, messages.at(i).text); });
}

// The burst as the server writes it: chat messages from Carol, the last
// one saying so.
QByteArray burstBytes(int lines, QString (*text)(int))
{
    QByteArray out;
    for (int i = 0; i <= lines; ++i) {
        QString body = i < lines ? text(i) : LastLine;
        body.replace(QLatin1Char('&'), QLatin1String("&amp;"))
            .replace(QLatin1Char('<'), QLatin1String("&lt;"));
        out += QStringLiteral("<message type='chat' from='%1/pc'><body>%2</body></message>")
                   .arg(Carol, body)
                   .toUtf8();
    }
    return out;
}

bool endsWithLastLine(const QTextDocument *document)
{
    return document->lastBlock().text().contains(LastLine);
}

// The burst into Carol's open window of a signed-on profile.
TurnFigures streamBurst(const QByteArray &burst)
{
    StreamPeer peer(true, Carol);
    SignedOnClient client(peer.port());
    if (!client.run())
        return failedFeed("the profile did not sign on");
    emit client.run()->contacts()->actionOpenChat(Carol);
    ChatDlg *window = ChatDlg::find(Carol);
    if (!window)
        return failedFeed("no chat window opened");
    const QTextDocument *log = window->log()->document();
    return measureBurst(peer, burst, [log] { return endsWithLastLine(log); });
}

// The same bytes read by a bare client into a bare view.
TurnFigures bareStream(const QByteArray &burst)
{
    StreamPeer peer(false);
    QTextEdit view;
    setUpBareView(view);
    QTcpSocket socket;
    QXmlStreamReader reader;
    bool inBody = false;
    QString body;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        reader.addData(socket.readAll());
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::StartElement && reader.name() == QLatin1String("body")) {
                inBody = true;
                body.clear();
            } else if (token == QXmlStreamReader::Characters && inBody) {
                body += reader.text();
            } else if (token == QXmlStreamReader::EndElement && inBody) {
                inBody = false;
                appendBare(view, body);
            }
        }
    });
    if (!openBareStream(socket, peer))
        return failedFeed("the bare client did not connect");
    return measureBurst(peer, burst, [&view] { return endsWithLastLine(view.document()); });
}

} // namespace

int main(int argc, char **argv)
{
    ChatBench bench(argc, argv, 10000);
    if (!bench.isReady())
        return 1;
    const QList<CMessage> messages = burstLines(bench.count);
    const TurnRounds table
        = bench.run([&messages] { return chatBurst(messages); }, [&messages] { return bareView(messages); });
    std::printf("%d lines into an open chat window, %d a turn, median of %d rounds\n", bench.count, PerTurn,
        bench.rounds);
    const Goal linear { GoalKind::None, 0, "(linear in the lines)" };
    table.print("chat", "bare view", QStringLiteral("lines shown"), QStringLiteral("lines"), linear);

    FakeDesktop desktop;
    useTestEndpoints(QStringLiteral("home.test"));
    const struct {
        int lines;
        QString (*text)(int);
        const char *what;
    } bursts[] = {
        { bench.count, lineText, "short lines" },
        { bench.count / 2, longLineText, "lines of 1,000 characters" },
    };
    for (const auto &burst : bursts) {
        const QByteArray bytes = burstBytes(burst.lines, burst.text);
        const TurnRounds streamed
            = bench.run([&bytes] { return streamBurst(bytes); }, [&bytes] { return bareStream(bytes); });
        std::printf("\n%d %s in one write through the stream into an open chat window, median of %d rounds\n",
            burst.lines, burst.what, bench.rounds);
        streamed.print(
            "client", "bare client", QStringLiteral("lines shown"), QStringLiteral("lines"), linear);
    }
    return benchExitCode();
}
