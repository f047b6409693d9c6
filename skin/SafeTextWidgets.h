#pragma once

#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>

// Rich-text widgets and documents for text from outside: every resource a
// text names is answered by SafeRichText::loadResource (a registered image
// or a blank one), never read from a file or the network.

class CSafeTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit CSafeTextEdit(QWidget *parent = nullptr);

    QVariant loadResource(int type, const QUrl &name) override;
};

// Never follows a link inside itself; a clicked web or mail link opens in
// the desktop's handler, any other link is ignored.
class CSafeTextBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit CSafeTextBrowser(QWidget *parent = nullptr);

    QVariant loadResource(int type, const QUrl &name) override;

protected slots:
    // Windows that put links of their own into the text (a file the client
    // saved) override this to open them.
    virtual void openLink(const QUrl &link);
};

class CSafeTextDocument : public QTextDocument
{
    Q_OBJECT
public:
    explicit CSafeTextDocument(QObject *parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};
