#pragma once

#include "skin/CSkinRichEdit.h"

class QMenu;

// The read-only message view of the conversation windows. Clicked links
// open in the desktop's handler, its context menu copies a link or adds the
// selected word to the language filter, and the window keys go up to the
// window.
class CMessageEdit : public CSkinRichEdit
{
    Q_OBJECT
public:
    CMessageEdit(const char *section, QWidget *parent = nullptr, const char *name = nullptr);

    // Links in the view are clickable.
    virtual bool linksEnabled() const { return true; }
    // Web, FTP and mail links open in the desktop's handler, a file: link
    // (only lines the client wrote itself hold one) in the file's handler;
    // any other link does nothing.
    virtual void emitLinkClicked(const QString &link);
    // The menu for a right click at the position (viewport coordinates),
    // owned by the caller.
    virtual QMenu *createPopupMenu(const QPoint &pos);

    QString currentLink() const { return m_currentLink; }

public slots:
    void menuURL();
    void menuCopy();
    void menuAddToBadWords();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QString m_currentLink;
    QString m_pressedLink; // the link under a left press, until it is released
    QPoint m_pressedAt;
};
