#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <memory>

class CSafeTextBrowser;
class CZelHTTPDownload;
class QLabel;
class QPushButton;

// Web-search results: asks the search feed for a page of results as XML,
// renders each through the page template search.tpl and pages by 20. A
// clicked result opens in the desktop's browser and is reported through
// aSearchLinkCicked. In single mode it asks for one result, opens its link
// and closes. Deletes itself when closed.
class CDlgSearch : public QDialog
{
    Q_OBJECT
public:
    static constexpr int PageSize = 20;
    // A reply larger than this is no page of results.
    static constexpr qsizetype MaxReplySize = 4 * 1024 * 1024;

    // The query comes encoded for a URL; the extra text is the client's
    // external address.
    CDlgSearch(QWidget *parent, const QString &query, const QString &extra, bool single);
    ~CDlgSearch() override;

    int total() const { return m_total; }
    int first() const { return m_first; }
    int last() const { return m_last; }
    QString page() const { return m_page; }
    CSafeTextBrowser *browser() const { return m_browser; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *nextButton() const { return m_next; }
    QPushButton *prevButton() const { return m_prev; }

signals:
    void aSearchLinkCicked(const QString &url);

public slots:
    void OnNext();
    void OnPrev();
    void OnFinished();
    void OnData(const QByteArray &data);
    void OnLink(const QString &url);

private:
    void requestPage();
    // The page of the reply, or false when the reply is no page.
    [[nodiscard]] bool render(const QString &pageTemplate, QString *firstClickUrl);

    CSafeTextBrowser *m_browser;
    QPushButton *m_next;
    QPushButton *m_prev;
    QLabel *m_status;
    std::unique_ptr<CZelHTTPDownload> m_download;
    int m_total = 0;
    int m_first = 0;
    int m_last = 0;
    QByteArray m_reply;
    bool m_replyTooLarge = false;
    QString m_page;
    bool m_single;
    QString m_query;
    QString m_extra;
};
