/*
 * Handles links, the context menu and window keys for a message view. A left press stores the link
 * under it, and the release opens that link through emitLinkClicked() if it still counts as a
 * click. The context menu keeps its own link in m_currentLink, which createPopupMenu() sets and
 * the menu slots read later.
 */
#include "chat/CMessageEdit.h"

#include "Common/LanguageFilter.h"
#include "Common/SystemServices.h"
#include "skin/Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QUrl>

namespace
{
// Longest selection shown whole in the language-filter item.
constexpr int MaxShownWord = 20;
}

CMessageEdit::CMessageEdit(const char *section, QWidget *parent, const char *name)
    : CSkinRichEdit(section, parent, name)
{
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Without tracking, move events come only while a button is down, and the pointer shape would
    // not follow the links.
    if (linksEnabled())
        viewport()->setMouseTracking(true);
}

// The parsed URL serves to pick the handler; web and mail links are passed on as written. A link
// with no scheme matches no branch and does nothing.
void CMessageEdit::emitLinkClicked(const QString &link)
{
    const QUrl url(link, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp")
        || scheme == QLatin1String("mailto"))
        launchUrl(link);
    else if (scheme == QLatin1String("file") && url.isLocalFile())
        launchLocalFile(url.toLocalFile());
}

QMenu *CMessageEdit::createPopupMenu(const QPoint &pos)
{
    // Set on every call, also to empty, so the slots never act on the link of an earlier menu.
    m_currentLink = anchorAt(pos);
    if (!m_currentLink.isEmpty()) {
        auto *menu = new QMenu(this);
        menu->addAction(tr("&Copy URL to clipboard"), this, &CMessageEdit::menuCopy);
        return menu;
    }
    QMenu *menu = createStandardContextMenu(viewport()->mapToGlobal(pos));
    const QString selected = textCursor().selectedText();
    // One filter word per line: a selection across lines is not offered.
    const bool oneLine = !selected.contains(QChar::ParagraphSeparator)
        && !selected.contains(QChar::LineSeparator) && !selected.contains(QLatin1Char('\n'));
    if (!selected.isEmpty() && oneLine) {
        // A selection of 25 characters shows its first 20 and "...". Ampersands are doubled after
        // the cut, so that the cut cannot split a pair and the menu does not take one for a
        // shortcut mark. The filter still gets the whole selection.
        QString shown
            = selected.size() > MaxShownWord ? selected.left(MaxShownWord) + QStringLiteral("...") : selected;
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        menu->addSeparator();
        menu->addAction(
            tr("&Add \"%1\" to language filter").arg(shown), this, &CMessageEdit::menuAddToBadWords);
    }
    return menu;
}

void CMessageEdit::menuURL()
{
    emitLinkClicked(m_currentLink);
}

void CMessageEdit::menuCopy()
{
    QString text = m_currentLink;
    // Copies the bare address: the prefix is 7 characters long.
    if (text.startsWith(QLatin1String("mailto:")))
        text.remove(0, 7);
    QGuiApplication::clipboard()->setText(text);
}

void CMessageEdit::menuAddToBadWords()
{
    if (!addBadWord(textCursor().selectedText()))
        Dialogs::critical(this, tr("Error"), tr("The language filter could not be saved."));
}

// Ignored events travel on to the parent widget. Plain Return is not among them and goes to the
// base class.
void CMessageEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (key == Qt::Key_Escape || (isReturn && (mods & (Qt::ControlModifier | Qt::AltModifier)))
        || (key == Qt::Key_H && (mods & Qt::ControlModifier))) {
        event->ignore();
        return;
    }
    CSkinRichEdit::keyPressEvent(event);
}

bool CMessageEdit::focusNextPrevChild(bool next)
{
    return QWidget::focusNextPrevChild(next);
}

void CMessageEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createPopupMenu(event->pos());
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void CMessageEdit::mousePressEvent(QMouseEvent *event)
{
    m_pressedLink = event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
    m_pressedAt = event->position().toPoint();
    CSkinRichEdit::mousePressEvent(event);
}

// With a drag distance of 10, a move of 3 across and 4 down (7) is still a click, while 6 and 5
// (11) is not. The stored link is cleared on release in either case.
void CMessageEdit::mouseReleaseEvent(QMouseEvent *event)
{
    CSkinRichEdit::mouseReleaseEvent(event);
    // A click, not the end of a selection drag, on the link it started on.
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && !m_pressedLink.isEmpty()
        && (at - m_pressedAt).manhattanLength() < QApplication::startDragDistance()
        && anchorAt(at) == m_pressedLink)
        emitLinkClicked(m_pressedLink);
    m_pressedLink.clear();
}

void CMessageEdit::mouseMoveEvent(QMouseEvent *event)
{
    CSkinRichEdit::mouseMoveEvent(event);
    // Set after the base class has handled the move, so this shape is the one that stays.
    viewport()->setCursor(
        anchorAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}
