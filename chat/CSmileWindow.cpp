/*
 * Shows a grid of emoticon buttons and gives back the section name of the one clicked. select()
 * waits in exec(); OnSelect() stores the name and accepts, while a mouse press outside the frame
 * rejects, and either one ends the wait.
 */
#include "chat/CSmileWindow.h"

#include "skin/CSkinButton.h"

#include <QMouseEvent>

CSmileWindow::CSmileWindow(const char *section, QWidget *parent, const char *name, bool modal, WFlags f)
    : CTopSkinWindow(section, parent, name, modal, f | WFlag::Popup)
{
    setMouseTracking(true);
    for (int i = 0; i < Count; ++i) {
        const QByteArray buttonSection
            = QStringLiteral("image_e%1").arg(i + 1, 2, 10, QLatin1Char('0')).toLatin1();
        m_buttons[i] = new CSkinButton(buttonSection.constData(), this);
        // Cells are 19 pixels apart after a margin of 4: index 7 is column 1 of row 1, at (23,
        // 23).
        m_buttons[i]->move(4 + 19 * (i % 6), 4 + 19 * (i / 6));
        connect(m_buttons[i], &CSkinButton::clicked2, this, &CSmileWindow::OnSelect);
    }
}

QString CSmileWindow::select(int x, int y)
{
    move(x, y);
    return exec() == QDialog::Accepted ? m_chosen : QString();
}

bool CSmileWindow::isInCaption(int, int)
{
    return false;
}

void CSmileWindow::OnSkinChanged()
{
    // The base class runs first, so that hiding the three caption buttons has the last word.
    CTopSkinWindow::OnSkinChanged();
    minimizeButton()->hide();
    maximizeButton()->hide();
    closeButton()->hide();
}

void CSmileWindow::OnSelect(CSkinButton *button)
{
    m_chosen = button->GetSection();
    emit SelectSmile(m_chosen);
    accept();
}

void CSmileWindow::mousePressEvent(QMouseEvent *event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (!frameGeometry().contains(global))
        reject();
}
