/*
 * Shows diagnostic lines in a log view, filtered by one check box per source, and sends typed XML
 * over the current protocol. A line passes through AddLine, which asks wantsLines whether the
 * source's box is ticked, wraps the text in a font tag of the source's colour and appends it. The
 * boxes start unticked, so nothing is logged until the user picks a source. A dropped line is not
 * kept, so ticking a box later does not bring it back.
 */
#include "shell/CWndDebug.h"

#include "Common/TextUtils.h"
#include "jabber/CurrentProtocol.h"
#include "shell/CInputXText.h"
#include "skin/SafeTextWidgets.h"

#include <QCheckBox>
#include <QColor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace
{

// Indexed by source number, so the order must match the sources' numbering. Sources 2 and 6 share
// cyan.
const Qt::GlobalColor SourceColours[DebugSourceCount] = {
    Qt::yellow,
    Qt::red,
    Qt::cyan,
    Qt::blue,
    Qt::green,
    Qt::white,
    Qt::cyan,
};

} // namespace

CWndDebug::CWndDebug(QWidget *parent, const char *name)
    : QWidget(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setWindowTitle(tr("Debug"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);

    m_log = new CSafeTextEdit(this);
    m_log->setReadOnly(true);
    // Without undo history the document does not also record each appended line for undoing.
    m_log->setUndoRedoEnabled(false);
    m_log->setAcceptRichText(true);
    QPalette paper = m_log->palette();
    paper.setBrush(QPalette::Base, QBrush(Qt::black));
    m_log->setPalette(paper);
    column->addWidget(m_log);

    auto *row = new QHBoxLayout;
    column->addLayout(row);

    auto *group = new QGroupBox(tr("Log debug messages from:"), this);
    auto *grid = new QGridLayout(group);
    for (int source = 0; source < DebugSourceCount; ++source) {
        // Source 5, for example, lands in row 1, column 2.
        m_sources[source] = new QCheckBox(debugSourceName(source), group);
        // Two strips: the boxes fill the rows column by column.
        grid->addWidget(m_sources[source], source % 2, source / 2);
    }
    row->addWidget(group);

    auto *buttons = new QVBoxLayout;
    m_xml = new QPushButton(tr("&XML Input..."), this);
    m_xml->setFixedWidth(100);
    connect(m_xml, &QPushButton::clicked, this, &CWndDebug::insertXml);
    buttons->addWidget(m_xml);
    m_close = new QPushButton(tr("&Close"), this);
    m_close->setFixedWidth(100);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(m_close);
    row->addLayout(buttons);

    resize(560, 400);
}

QCheckBox *CWndDebug::sourceBox(int source) const
{
    return source >= 0 && source < DebugSourceCount ? m_sources[source] : nullptr;
}

QString CWndDebug::sourceColourName(int source)
{
    if (source < 0 || source >= DebugSourceCount)
        return QString();
    return QColor(SourceColours[source]).name();
}

bool CWndDebug::wantsLines(int source) const
{
    // sourceBox gives null for a number out of range, so such a source counts as unticked and its
    // lines are dropped.
    const QCheckBox *box = sourceBox(source);
    return box && box->isChecked();
}

void CWndDebug::AddLine(int source, const QString &text, const QString &face)
{
    if (!wantsLines(source))
        return;
    // Both values go in through one arg call, so a percent sequence inside face is not taken for a
    // placeholder.
    QString line = face.isEmpty() ? QStringLiteral("<font color=\"%1\">").arg(sourceColourName(source))
                                  : QStringLiteral("<font color=\"%1\" face=\"%2\">")
                                        .arg(sourceColourName(source), escapeEntities(face));
    // append() starts a paragraph of its own; a line break after the font
    // tag would only show as a trailing blank.
    line += plainToRich(text) + QStringLiteral("</font>");
    m_log->append(line);
    // Keeps the newest line in view, even when the user had scrolled up.
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

void CWndDebug::insertXml()
{
    bool accepted = false;
    const QString text = CInputXText::GetText(&accepted, this, "input_xml");
    if (!accepted)
        return;
    // With no current protocol the accepted text is dropped without a message.
    if (CProtocol *protocol = currentProtocol())
        protocol->sendXml(text);
}
