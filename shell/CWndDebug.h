#pragma once

#include "Common/base/DebugLog.h"

#include <QWidget>

class QCheckBox;
class QPushButton;
class QTextEdit;

// The program's debug window: the diagnostic lines of the sources the user
// ticks, coloured by source, and a command that sends typed XML on the
// running Jabber connection. The start-up controller makes one, hidden, for
// the whole run; closing it only hides it.
class CWndDebug : public QWidget, public CDebugSink
{
    Q_OBJECT
public:
    CWndDebug(QWidget *parent = nullptr, const char *name = nullptr);

    // Drops the line while its source is unticked. face may be empty.
    void AddLine(int source, const QString &text, const QString &face) override;
    // Only the ticked sources are kept.
    bool wantsLines(int source) const override;

    // The colour a source's lines are written in, as #rrggbb.
    static QString sourceColourName(int source);

    QTextEdit *logView() const { return m_log; }
    QCheckBox *sourceBox(int source) const;
    QPushButton *xmlButton() const { return m_xml; }
    QPushButton *closeButton() const { return m_close; }

public slots:
    void insertXml();

private:
    QTextEdit *m_log;
    QCheckBox *m_sources[DebugSourceCount];
    QPushButton *m_xml;
    QPushButton *m_close;
};
