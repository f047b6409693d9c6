/*
 * Runs the scripted server program as a child process and follows it through the lines it prints.
 * start() launches it and takes the port from its "port" line; waitFor() then polls for progress,
 * while failures() and waitForSuccessfulEnd() tell how it went. Reading goes through output(),
 * which adds new text to m_output, so lines seen once can still be found by later calls.
 */
#include "tests/e2e/NativeServer.h"

#include <QTest>

NativeServer::NativeServer(const QString &network, const QString &login, const QString &password,
    const QString &contact, const QString &lineToClient, const QString &lineFromClient)
    : m_args { network, login, password, contact, lineToClient, lineFromClient }
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

NativeServer::~NativeServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool NativeServer::start()
{
    m_process.start(qEnvironmentVariable("TLM_FAKE_NATIVE"), m_args);
    if (!m_process.waitForStarted(5000) || !waitFor(QStringLiteral("port"), 5000))
        return false;
    for (const QString &line : m_output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("port ")))
            m_port = line.mid(5).toUShort();
    }
    return m_port != 0;
}

bool NativeServer::waitFor(const QString &line, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            const QStringList lines = output().split(QLatin1Char('\n'));
            // Matches the whole line or its leading words: "port" finds "port 5222" but not
            // "ports".
            return std::any_of(lines.cbegin(), lines.cend(),
                [&](const QString &l) { return l == line || l.startsWith(line + QLatin1Char(' ')); });
        },
        timeoutMs);
}

QString NativeServer::output()
{
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output;
}

QStringList NativeServer::failures()
{
    QStringList lines = output().split(QLatin1Char('\n'));
    lines.removeIf([](const QString &l) { return !l.startsWith(QLatin1String("failed: ")); });
    return lines;
}

bool NativeServer::waitForSuccessfulEnd(int timeoutMs)
{
    // A program that has already ended is not waited for, since waitForFinished() would return
    // false for it.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return false;
    // Collects the last lines, so m_output is complete once the program has ended.
    output();
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}
