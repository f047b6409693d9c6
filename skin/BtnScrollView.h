#pragma once

#include "skin/CSkinButton.h"
#include "skin/CSkinedObject.h"
#include "skin/WindowFlags.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class CSkinScrollButton;
class QScrollArea;

// The vertical strip of link buttons of the main window. Its section names
// the buttons' sections in children_objects (separated by "|"), the space
// between them (toolbar_spacing) and the background_color; two small scroll
// buttons (sections main_toolbar_scroll_up and main_toolbar_scroll_down)
// appear under the strip while the buttons do not fit.
class CBtnScrollView : public QWidget, public CSkinedObject
{
    Q_OBJECT
public:
    CBtnScrollView(const char *section, QWidget *parent = nullptr, const char *name = nullptr, WFlags f = 0);

    virtual void initScrollView();
    virtual void initVBox();
    virtual void createScrollButtons();
    virtual QScrollArea *scrollView();
    virtual QWidget *vBox();
    virtual QList<CSkinScrollButton *> buttons();

    void setSpacing(int spacing);
    void setBackgroundColor(const QColor &colour);
    CSkinScrollButton *addButton(const char *section);
    void removeAllButtons();

    CSkinButton *scrollUpButton() const { return m_scrollUp; }
    CSkinButton *scrollDownButton() const { return m_scrollDown; }

    void ParentResize(QRect &r) override;
    void OnSkinChanged() override;

public slots:
    void ScrollUp();
    void ScrollDown();

signals:
    void OnButtonClicked(CSkinButton *button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateScrollButtons();

    QScrollArea *m_pScrollView = nullptr;
    QWidget *m_pVBox = nullptr;
    QList<QPointer<CSkinScrollButton>> m_buttons;
    CSkinButton *m_scrollUp = nullptr;
    CSkinButton *m_scrollDown = nullptr;
};
