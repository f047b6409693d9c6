#pragma once

#include "skin/CSkinRichEdit.h"

// The chat window's input. Every key is first reported through
// aKeyPressEvent (typing notices); the sending and window keys go up to the
// window, and Ctrl+M or Shift+Return starts a new line. Text typed, pasted or dropped right
// after an emoticon is text: it never takes the image's format.
class CSendEdit : public CSkinRichEdit
{
    Q_OBJECT
public:
    CSendEdit(const char *section, QWidget *parent = nullptr, const char *name = nullptr);

signals:
    void aKeyPressEvent(QKeyEvent *event);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // The cursor's format without the image properties it takes next to an
    // image.
    void dropImageFormat();
};
