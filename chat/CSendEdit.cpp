/*
 * Takes the user's typing, pastes and drops for a message, and decides which keys edit the text
 * and which go up to the parent. Around each insertion dropImageFormat() keeps the properties of a
 * neighbouring image from passing to new text.
 */
#include "chat/CSendEdit.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCharFormat>

CSendEdit::CSendEdit(const char *section, QWidget *parent, const char *name)
    : CSkinRichEdit(section, parent, name)
{
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAcceptDrops(true);
    connect(this, &QTextEdit::currentCharFormatChanged, this, &CSendEdit::dropImageFormat);
}

// Setting the format can emit the signal that calls this again; the object type is no longer an
// image by then, so the second call returns at once.
void CSendEdit::dropImageFormat()
{
    QTextCharFormat format = currentCharFormat();
    if (!format.isImageFormat())
        return;
    for (const int property : { int(QTextFormat::ImageName), int(QTextFormat::ImageTitle),
             int(QTextFormat::ImageAltText), int(QTextFormat::ImageWidth), int(QTextFormat::ImageHeight),
             int(QTextFormat::ImageQuality), int(QTextFormat::ObjectIndex) })
        format.clearProperty(property);
    format.setObjectType(QTextFormat::NoObject);
    setCurrentCharFormat(format);
}

void CSendEdit::insertFromMimeData(const QMimeData *source)
{
    dropImageFormat();
    if (source && source->hasText() && !(acceptRichText() && source->hasHtml())) {
        // Plain text takes the format of the text around it.
        textCursor().insertText(source->text());
        ensureCursorVisible();
    } else {
        CSkinRichEdit::insertFromMimeData(source);
    }
    // The inserted content may itself end in an image.
    dropImageFormat();
}

void CSendEdit::keyPressEvent(QKeyEvent *event)
{
    // Emitted first, so receivers also see the keys that are passed up below.
    emit aKeyPressEvent(event);
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Keypad Enter carries its own modifier, which is masked out so that Shift+Enter there breaks
    // the line too. Ctrl+Shift+Return is not Shift alone and is passed up.
    const bool shiftOnly = (mods & ~Qt::KeypadModifier) == Qt::ShiftModifier;
    if ((key == Qt::Key_M && ctrl) || (isReturn && shiftOnly)) {
        textCursor().insertText(QStringLiteral("\n"));
        ensureCursorVisible();
        event->accept();
        return;
    }
    const bool passUp = key == Qt::Key_Escape || isReturn || (key == Qt::Key_H && ctrl)
        || (key == Qt::Key_S && alt)
        || ((key == Qt::Key_PageUp || key == Qt::Key_PageDown) && (mods & Qt::ShiftModifier));
    if (passUp) {
        event->ignore();
        return;
    }
    dropImageFormat();
    CSkinRichEdit::keyPressEvent(event);
}

void CSendEdit::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !(data->hasText() || data->hasImage())) {
        event->ignore();
        return;
    }
    CSkinRichEdit::dragEnterEvent(event);
    // Comes after the base class so that its refusal of a drag does not stand.
    event->acceptProposedAction();
}

// Bypasses QTextEdit's version, which can keep Tab for the text, so Tab moves the focus.
bool CSendEdit::focusNextPrevChild(bool next)
{
    return QWidget::focusNextPrevChild(next);
}
