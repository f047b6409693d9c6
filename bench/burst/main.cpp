// bench_burst [lines] [rounds]
//
// An open chat window (offscreen) while a contact's lines arrive in a burst,
// a hundred to a turn of the event loop as a socket read hands them over;
// the window lays out, scrolls and paints between turns as it would. Beside
// it, in the same run, a bare QTextEdit that keeps as many lines, appends
// the same text escaped and keeps the end in view. Prints the time to the end of all the work, the
// longest stall of the event loop and the cost of the first and the last
// thousand lines (the cost per line must not grow with the log). Run in
// build/bin, where the default skin is.

#include <QScrollBar>
#include <QTextEdit>

#include <cstdio>
#include <memory>

#include "ChatBench.h"
#include "Common/CMessage.h"
#include "Common/TextUtils.h"
#include "chat/ChatDlg.h"

namespace
{

const QString Contact = QStringLiteral("alice@example.net");
constexpr int PerTurn = 100;

QList<CMessage> burstLines(int lines)
{
    const QString texts[] = {
        QStringLiteral("Hello, are you there?"),
        QString::fromUtf8("Привет! Как дела? Встретимся завтра в 10 у входа."),
        QStringLiteral("Sure | see you at the station\nbring the tickets"),
        QStringLiteral("Check this out: http://www.example.com/some/long/path?with=query&and=more"),
    };
    QList<CMessage> messages;
    for (int i = 0; i < lines; ++i) {
        CMessage m;
        m.type = CMessage::Chat;
        m.from = Contact + QStringLiteral("/home");
        m.to = QStringLiteral("me@example.net");
        m.outgoing = false;
        m.time = QDateTime::currentDateTime();
        m.text = QStringLiteral("%1 %2").arg(i).arg(texts[i % 4]);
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

TurnFigures bareView(const QList<CMessage> &messages)
{
    QTextEdit view;
    view.setReadOnly(true);
    // As many lines kept as the chat window keeps.
    view.document()->setMaximumBlockCount(ChatDlg::MaxLogLines);
    view.resize(380, 240);
    view.show();
    return feedInTurns(int(messages.size()), PerTurn, [&](int i) {
        view.append(QStringLiteral("<b>Alice:</b> ") + plainToRich(messages.at(i).text));
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    });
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
    table.print(
        "chat", "bare view", QStringLiteral("lines shown"), QStringLiteral("lines"), "(linear in the lines)");
    return 0;
}
