#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

class QLabel;

// The About box: the program's picture beside a rich text, and "&OK". A
// modal tool window that deletes itself when closed.
class AboutDlg : public QDialog
{
    Q_OBJECT
public:
    AboutDlg(const QPixmap &picture, const QString &richText, QWidget *parent = nullptr);

    // The About box of the main and the chat windows: the brand's version
    // under the program's 48-pixel icon, run modally.
    static void showAboutBox(QWidget *parent);
    // Its text for a version.
    static QString aboutText(const QString &version);

    QLabel *pictureLabel() const { return m_pictureLabel; }
    QLabel *textLabel() const { return m_textLabel; }

private:
    QLabel *m_pictureLabel;
    QLabel *m_textLabel;
};
