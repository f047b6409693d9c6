/*
 * Fetches a page of search results as XML, turns it into HTML and shows it in a text browser. The
 * constructor sends the first request through requestPage; OnData collects the reply, and
 * OnFinished has render parse it, then updates the browser and the status line. The counters
 * m_first, m_last and m_total come from the last good reply and decide what OnNext and OnPrev ask
 * for, with m_last doubling as the number of results to skip. OnLink opens clicked links and, in
 * single mode, the first result's.
 */
#include "dialogs/CDlgSearch.h"

#include "Common/SafeRichText.h"
#include "Common/StatusUtils.h"
#include "Common/SystemServices.h"
#include "dialogs/OutsideXml.h"
#include "shell/web/AdsText.h"
#include "shell/web/CCoBrandInfo.h"
#include "shell/web/CZelHTTPDownload.h"
#include "shell/web/WebServices.h"
#include "skin/SafeTextWidgets.h"

#include <QDomDocument>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace
{

constexpr int DefaultAffiliate = 144;

QString firstText(const QDomElement &record, const QString &tag)
{
    return record.elementsByTagName(tag).item(0).toElement().text();
}

// Stricter than OnLink's own test, because in single mode the link opens without a click: the
// scheme must be http or https as well.
bool isWebLink(const QString &url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && SafeRichText::isAllowedLink(parsed);
}

} // namespace

CDlgSearch::CDlgSearch(QWidget *parent, const QString &query, const QString &extra, bool single)
    : QDialog(parent)
    , m_single(single)
    , m_query(query)
    , m_extra(extra)
{
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Search"));
    if (const CIconSet *icons = iconSet())
        setWindowIcon(QPixmap::fromImage(icons->mainImage));
    resize(600, 400);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    m_browser = new CSafeTextBrowser(this);
    m_browser->setMinimumSize(200, 160);
    m_browser->setOpenLinks(false);
    // The click is this window's to handle, not the browser's own opener.
    disconnect(m_browser, &QTextBrowser::anchorClicked, m_browser, nullptr);
    connect(
        m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { OnLink(url.toString()); });
    column->addWidget(m_browser);
    m_status = new QLabel(this);
    column->addWidget(m_status);

    auto *buttons = new QHBoxLayout;
    m_prev = new QPushButton(tr("&Prev"), this);
    connect(m_prev, &QPushButton::clicked, this, &CDlgSearch::OnPrev);
    buttons->addWidget(m_prev);
    m_next = new QPushButton(tr("&Next"), this);
    connect(m_next, &QPushButton::clicked, this, &CDlgSearch::OnNext);
    buttons->addWidget(m_next);
    auto *cancel = new QPushButton(tr("&Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(cancel);
    column->addLayout(buttons);

    m_download = std::make_unique<CZelHTTPDownload>();
    m_download->setMaxSize(MaxReplySize);
    connect(m_download.get(), &CZelHTTPDownload::aData, this, &CDlgSearch::OnData);
    connect(m_download.get(), &CZelHTTPDownload::aFinished, this, &CDlgSearch::OnFinished);
    requestPage();
}

CDlgSearch::~CDlgSearch() = default;

void CDlgSearch::requestPage()
{
    // Both buttons stay off until OnFinished, so paging can't start from counters that are about
    // to change.
    m_next->setEnabled(false);
    m_prev->setEnabled(false);
    m_status->setText(tr("Busy"));
    m_reply.clear();
    m_replyTooLarge = false;

    int count = PageSize;
    // Shortens the request for the last page: with 45 results and m_last 40, 45 is below 60, so 45
    // % 20 asks for 5. The total is 0 until a reply has been rendered, so the first request asks
    // for a full 20.
    if (m_total != 0 && m_total < m_last + PageSize)
        count = m_total % PageSize;
    int affid = leadingNumber(CCoBrandInfo::instance().adsId.toLatin1());
    if (affid == 0)
        affid = DefaultAffiliate;
    // Download() drops the request still running.
    m_download->Download(WebServices::searchFeedUrl(affid, m_query, m_last, m_single ? 1 : count, m_extra));
}

void CDlgSearch::OnData(const QByteArray &data)
{
    // Once a chunk doesn't fit, the flag makes render refuse the whole reply, even if a smaller
    // later chunk is still appended.
    if (m_reply.size() + data.size() > MaxReplySize) {
        m_replyTooLarge = true;
        return;
    }
    m_reply += data;
}

// Writes the counters and m_page only after the reply has parsed and its status is OK, so a
// refused reply leaves the former page standing. Without records, firstClickUrl stays untouched.
bool CDlgSearch::render(const QString &pageTemplate, QString *firstClickUrl)
{
    QDomDocument document;
    if (m_replyTooLarge || m_download->cutOff() || !OutsideXml::parse(m_reply, document))
        return false;
    const QDomElement root = document.documentElement();
    if (root.attribute(QStringLiteral("status")) != QLatin1String("OK"))
        return false;
    m_total = root.attribute(QStringLiteral("records")).toInt();
    // With first 21 and last 20, the page ends at 21 + 20 - 1 = 40.
    m_first = root.attribute(QStringLiteral("first")).toInt();
    // The feed's "last" counts the results on the page.
    m_last = m_first + root.attribute(QStringLiteral("last")).toInt() - 1;

    // Matched by index with the values below, so a new token needs its value at the same place and
    // a larger loop bound.
    static const QString tokens[] = { QStringLiteral("#title#"), QStringLiteral("#url#"),
        QStringLiteral("#description#"), QStringLiteral("#bidprice#"), QStringLiteral("#clickurl#"),
        QStringLiteral("#num#"), QStringLiteral("#cid#") };
    const QString coBrandId = SafeRichText::escape(CCoBrandInfo::instance().coBrandId);
    QString page;
    const QDomNodeList records = root.elementsByTagName(QStringLiteral("record"));
    for (int i = 0; i < records.count(); ++i) {
        const QDomElement record = records.item(i).toElement();
        const QString clickUrl = firstText(record, QStringLiteral("clickurl"));
        // Every value is the feed's text: escaped, so it shows as it stands.
        const QString values[] = { SafeRichText::escape(firstText(record, QStringLiteral("title"))),
            SafeRichText::escape(firstText(record, QStringLiteral("url"))),
            SafeRichText::escape(firstText(record, QStringLiteral("description"))),
            SafeRichText::escape(firstText(record, QStringLiteral("bidprice"))),
            SafeRichText::escape(clickUrl), QString::number(m_first + i), coBrandId };
        QString item = pageTemplate;
        for (int t = 0; t < 7; ++t)
            item.replace(tokens[t], values[t]);
        page += item;
        // Kept unescaped, since it is used as an address and not as HTML.
        if (i == 0)
            *firstClickUrl = clickUrl;
    }
    m_page = page;
    return true;
}

void CDlgSearch::OnFinished()
{
    QString firstClickUrl;
    if (render(loadSearchTemplate(), &firstClickUrl)) {
        m_browser->setHtml(m_page);
        m_status->setText(tr("First - %1 Last - %2 Total - %3").arg(m_first).arg(m_last).arg(m_total));
        if (m_single && isWebLink(firstClickUrl))
            OnLink(firstClickUrl);
    } else {
        m_status->setText(tr("Error: Unable download the page"));
    }
    m_next->setEnabled(true);
    m_prev->setEnabled(true);
    if (m_single)
        close(); // deleted later, after the download's signal has returned
}

void CDlgSearch::OnNext()
{
    // The end of the current page is where the next one starts. At the last result, or before a
    // reply has been rendered, when both are 0, there is nothing to ask for.
    if (m_last != m_total)
        requestPage();
}

void CDlgSearch::OnPrev()
{
    // On results 41 to 45, m_last becomes 41 - 20 - 1 = 20, so the request starts at result 21 and
    // asks for a full page.
    if (m_first > 1) {
        // From the page's first result, so a short last page goes back to a
        // whole one.
        m_last = m_first - PageSize - 1;
        requestPage();
    }
}

void CDlgSearch::OnLink(const QString &url)
{
    // The browser has left the page on the click.
    m_browser->setHtml(m_page);
    // A refused link is neither opened nor reported; the page has been put back either way.
    if (!SafeRichText::isAllowedLink(QUrl(url)))
        return;
    launchUrl(url);
    emit aSearchLinkCicked(url);
}
