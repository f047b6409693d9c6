/*
 * Runs one chat window, for a single contact or for a room, as the constructor's room argument
 * decides. doSend() turns the input into a message and emits it for others to deliver; a contact
 * message is also shown at once, a room message is not. Lines to show pass from displayBody()
 * through formatLine() to appendMessage(), which also drives scrolling, trimming, the unread count
 * and the flashing. Timers end typing notices, flashing, and hidden windows whose time is up.
 * Size, font, colours and the fate of closed windows are shared through Options::global().
 */
#include "chat/ChatDlg.h"

#include "Common/CAddUserInfo.h"
#include "Common/CUserListItem.h"
#include "Common/ChatWindowDefaults.h"
#include "Common/LanguageFilter.h"
#include "Common/MessageMarkup.h"
#include "Common/Options.h"
#include "Common/SafeRichText.h"
#include "Common/StatusUtils.h"
#include "Common/SystemServices.h"
#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "Common/base/SettingsXml.h"
#include "chat/CChatUserItem.h"
#include "chat/CColorSelectWindow.h"
#include "chat/CLBChatUsers.h"
#include "chat/CMessageEdit.h"
#include "chat/CSendEdit.h"
#include "chat/CSmileWindow.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/Jid.h"
#include "platform/ui/WindowSystem.h"
#include "skin/CAvatarWindow.h"
#include "skin/CMainMenu.h"
#include "skin/CSkinButton.h"
#include "skin/CSkinPopupMenu.h"
#include "skin/StatusMenu.h"
#include "skin/Dialogs.h"
#include "skin/SafeTextWidgets.h"
#include "widgets/AboutDlg.h"
#include "widgets/CBannerWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace
{

constexpr int TimerMs = 1000;
constexpr int KeepOpenMs = 1000;
constexpr int FlashMs = 500;
// An odd number of toggles leaves the taskbar entry inverted. The first comes at once and four
// more follow 500 ms apart, so the flashing rests after about two seconds.
constexpr int FlashTicks = 5;
// A log scrolled up by more than this stays where the reader put it.
constexpr int AtEndSlack = 32;
// Validity of a notice sent while typing, and the most a peer may ask for.
constexpr int TypingSeconds = 4;
constexpr int MaxNoticeSeconds = 60;
constexpr int CardX = 130;
// Measured upwards from the window's last pixel row to the top of the card, so the card follows
// the lower edge when the window grows.
constexpr int CardBottom = 84;
constexpr int CardWidth = 200;
constexpr qint64 MinuteMs = 60000;

// formatLine() ends its lines with this: a line break and one blank in the smallest size.
// saveLog() cuts exactly those two characters off again, so the two places must change together.
const char *const LineGap = "<font size=1><br> </font>";

// Lines past the log's limit leave this long after the first of them came,
// or at once when they are more than ChatDlg::LogTrimSlack.
constexpr int LogTrimDelayMs = 200;

// The key under which the window is registered. A contact's key goes through stripResource(), as
// the argument of find() does, so that both sides agree. With neither a room nor a contact the key
// is empty.
QString registryKey(const CUserListItem *contact, const GROUP_PROP *room)
{
    if (room)
        return room->name;
    return contact ? stripResource(contact->jid) : QString();
}

// Taken in UTC, so a change of the local clock's offset does not move the expiry times of the
// typing notices.
qint64 nowSeconds()
{
    return Clock::currentDateTimeUtc().toSecsSinceEpoch();
}

// Drops bits above the 24 colour bits and pads to six digits: 255 becomes "#0000FF".
QString colourName(int rgb)
{
    return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// The per-run callback displayBody() gives to mapTextRuns(). Runs of blanks only are returned as
// they are, without a call to the filter.
QString filteredRun(const QString &run)
{
    QString text = run;
    if (!text.trimmed().isEmpty())
        filterBadWords(text);
    return text;
}

} // namespace

// The room wins if both a room and a contact are given. The mode is fixed here for the window's
// life: it picks the skin sections, which widgets exist and which options are used. The registry
// key is worked out from the arguments, because the base classes are built before the members are
// set.
ChatDlg::ChatDlg(const char *section, CUserListItem *contact, const QString &ownJid, const QString &ownName,
    MSTATUS ownStatus, QWidget *parent, WFlags f, const GROUP_PROP *room)
    : CSizableWindow(section, parent, "chatwindow", false,
        f | WFlag::Customize | WFlag::NoBorder | WFlag::SysMenu | WFlag::Minimize | WFlag::Maximize
            | (room ? WFlags(WFlag::DestructiveClose) : WFlags(0)))
    , CKeyWnd(true, QStringLiteral("ChatDlg"), this, registryKey(contact, room))
    , m_ownJid(ownJid)
{
    if (room) {
        // A copy: later role and nickname changes from incomingGCPresence() go into it and leave
        // the caller's structure alone.
        m_room = *room;
        m_contactJid = room->name;
        m_contactNick = room->name;
        m_contactStatus = MSTATUS::Online;
    } else if (contact) {
        m_contactJid = contact->jid;
        m_contactNick = contact->nick;
        m_contactStatus = contact->status;
    }
    // More than a light in a room: doSend() refuses to send there while it is false.
    ledOnline = m_contactStatus != MSTATUS::Offline;

    m_groupMode = room != nullptr;
    // Each kind of window has its own remembered size, which resizeEvent() writes back.
    resize(m_groupMode ? Options::global().gchatdlg : Options::global().chatdlg);
    m_foreignContact = !Jid(m_contactJid).isServiceUser();
    // Formatted text is for rooms and the service's own users. For other contacts the input
    // refuses rich text, the colour strip and the emoticon and font buttons are disabled, and
    // inputBody() returns plain text.
    m_richInput = m_groupMode || !m_foreignContact;
    m_ownName = ownName;
    m_ownStatus = ownStatus;

    setIconFromSkin();

    m_menuBar = new CMainMenu("main_window_menu", this);
    m_menuBar->setGeometry(58, 30, 178, 20);
    m_statusPopup = new CSkinPopupMenu("popup_menu", this);
    m_statusPopup->setObjectName(QStringLiteral("statusMenu"));
    // The status menu is filled anew at each opening, so it shows the status comments as they are
    // at that moment.
    connect(m_statusPopup, &QMenu::aboutToShow, this, &ChatDlg::buildStatusMenu);
    // Buttons made with a null menu get theirs from addMenu() further down.
    const auto menuButton = [this](const char *buttonSection, QMenu *menu) {
        CSkinButton *button = m_menuBar->addButton(buttonSection);
        button->setMenu(menu);
        // The menu opens at the press, without the toolkit's hold delay.
        button->setPopupMode(QToolButton::InstantPopup);
        return button;
    };
    m_systemButton = menuButton("main_menu_system_button", m_statusPopup);
    m_systemArrow = menuButton("main_menu_system_arrow", m_statusPopup);
    m_fileMenuButton = menuButton("main_menu_file_button", nullptr);
    m_editMenuButton = menuButton("main_menu_edit_button", nullptr);
    m_viewMenuButton = menuButton("main_menu_view_button", nullptr);
    m_helpMenuButton = menuButton("main_menu_help_button", nullptr);
    addMenu(m_fileMenuButton, { { tr("&Close"), MenuClose } })->setObjectName(QStringLiteral("fileMenu"));
    addMenu(m_editMenuButton,
        { { tr("&Save chat as log file"), MenuSaveLog }, { tr("&Clear chat window content"), MenuClearLog } })
        ->setObjectName(QStringLiteral("editMenu"));
    addMenu(m_viewMenuButton, { { tr("&Send File"), MenuSendFile } })
        ->setObjectName(QStringLiteral("viewMenu"));
    addMenu(m_helpMenuButton, { { tr("&About"), MenuAbout }, { tr("&Help"), MenuHelp } })
        ->setObjectName(QStringLiteral("helpMenu"));

    m_avatar = new CAvatarWindow("cphoto", this);
    m_avatar->OnSkinChanged();

    m_log = new CMessageEdit(m_groupMode ? "groupchat_log" : "chat_log", this);
    m_log->setGeometry(58, 69, 306, 124);
    m_log->setReadOnly(true);
    // Without this, lines removed by trimLogNow() would live on in the undo stack and the log's
    // memory would keep growing.
    m_log->setUndoRedoEnabled(false);
    m_log->setLineWrapMode(QTextEdit::WidgetWidth);
    m_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_log->setFrameShape(QFrame::NoFrame);
    // Must stay after setReadOnly(), which replaces the interaction flags with its own set. Links
    // react to the mouse only when the log has them enabled.
    m_log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
        | (m_log->linksEnabled() ? Qt::LinksAccessibleByMouse : Qt::NoTextInteraction));

    m_input = new CSendEdit(m_groupMode ? "groupchat_edit" : "chat_edit", this);
    m_input->setGeometry(58, 206, 173, 42);
    m_input->setLineWrapMode(QTextEdit::WidgetWidth);
    m_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_input->setFrameShape(QFrame::NoFrame);
    m_input->setAcceptRichText(m_richInput);
    connect(m_input, &CSendEdit::aKeyPressEvent, this, &ChatDlg::OnKeyPressEvent);

    m_colorStrip = new CColorSelectWindow(m_groupMode ? "groupcolor_gradient" : "color_gradient", this);
    m_colorStrip->setGeometry(281, 204, 85, 46);
    m_colorStrip->OnSkinChanged();
    connect(m_colorStrip, &CColorSelectWindow::OnColorChanged, this, &ChatDlg::OnColorChanged);
    m_colorStrip->setEnabled(m_richInput);

    // The positions are only starting values: resizeEvent() later moves each button to the place
    // its ParentResize() works out.
    const auto toolButton = [this](const char *buttonSection, QPoint at, void (ChatDlg::*slot)(),
                                bool enabled, const QString &tip) {
        auto *button = new CSkinButton(buttonSection, this);
        button->move(at);
        connect(button, &QAbstractButton::clicked, this, slot);
        button->setEnabled(enabled);
        button->setToolTip(tip);
        return button;
    };
    m_emotionButton = toolButton(m_groupMode ? "groupemotion_button" : "emotion_button", QPoint(237, 210),
        &ChatDlg::OnEmotionsClicked, m_richInput, tr("Emoticons"));
    m_fontButton = toolButton(m_groupMode ? "groupfont_button" : "font_button", QPoint(260, 210),
        &ChatDlg::OnFontChanged, m_richInput, tr("Change font and Style"));
    m_fileButton = toolButton(m_groupMode ? "groupfile_button" : "file_button", QPoint(260, 228),
        &ChatDlg::OnFileTransfer, !m_foreignContact, tr("Send File"));
    if (!m_groupMode)
        m_historyButton
            = toolButton("history_button", QPoint(260, 228), &ChatDlg::OnHistory, true, tr("History"));

    // A contact window has no member list. m_users is then null, and code that runs in both modes
    // tests it before use.
    if (m_groupMode) {
        m_users = new CLBChatUsers("groupchat_userlist", this, "chatusers");
        m_users->move(384, 0);
        m_users->setColumnCount(1);
        m_users->setHeaderLabels({ QStringLiteral("DispName") });
        m_users->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        m_users->setHeaderHidden(true);
        m_users->setContextMenuPolicy(Qt::CustomContextMenu);
        // An item view reports this position in viewport coordinates, so the global point is
        // mapped from the viewport and not from the list itself. A click beside the rows passes a
        // null item and column -1.
        connect(m_users, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
            const QModelIndex index = m_users->indexAt(at);
            OnCLBRightButtonClicked(m_users->itemAt(at), m_users->viewport()->mapToGlobal(at),
                index.isValid() ? index.column() : -1);
        });
        // A selection looks the same when the window is not active.
        QPalette pal = m_users->palette();
        pal.setColor(
            QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
            pal.color(QPalette::Active, QPalette::HighlightedText));
        m_users->setPalette(pal);
    }

    m_input->setFocus();
    applyInputOptions();

    m_banner = new CBannerWindow(m_groupMode ? "gcbanner" : "cbanner", this);
    m_banner->setGeometry(140, 328, 88, 31);
    m_banner->OnSkinChanged();

    // The rotation calls back into the window for the next banner and the next set. New sets
    // arrive through the static bannerCallback(), which gets this window as its user pointer; so
    // the destructor takes the rotation down before the other members.
    m_bannerRotation = std::make_unique<CBannerRotation>(
        m_banner, this, [this] { SetNextBanner(); }, [this] { SetNextBanners(); });
    m_bannerRotation->start(&ChatDlg::bannerCallback, this);

    // Runs only while a peer's notice is shown, to take it down in time.
    m_typingNoticeTimer = new QTimer(this);
    m_typingNoticeTimer->setObjectName(QStringLiteral("noticeTimer"));
    m_typingNoticeTimer->setInterval(TimerMs);
    connect(m_typingNoticeTimer, &QTimer::timeout, this, &ChatDlg::OnTimer);

    m_logTrimTimer = new QTimer(this);
    m_logTrimTimer->setSingleShot(true);
    m_logTrimTimer->setInterval(LogTrimDelayMs);
    connect(m_logTrimTimer, &QTimer::timeout, this, &ChatDlg::trimLogNow);
}

ChatDlg::~ChatDlg()
{
    // The loader's downloads may still call back; they die with it first.
    m_bannerRotation.reset();
}

// Passes the address through stripResource() first, as registryKey() does for contacts. The cast
// gives null when no chat window stands under that key.
ChatDlg *ChatDlg::find(const QString &jid)
{
    return qobject_cast<ChatDlg *>(findRegisteredWindow(QStringLiteral("ChatDlg"), stripResource(jid)));
}

QSize ChatDlg::defaultSize()
{
    return ChatWindowDefaults::defaultSize;
}

int ChatDlg::defaultColor()
{
    return ChatWindowDefaults::defaultColor;
}

int ChatDlg::defaultFontSize()
{
    return ChatWindowDefaults::defaultFontSize;
}

QString ChatDlg::defaultFontName()
{
    return ChatWindowDefaults::defaultFontName();
}

void ChatDlg::setIconFromSkin()
{
    // The first frame of the chat icon strip; the profile's icon set holds
    // it while a profile runs.
    if (const CIconSet *icons = iconSet())
        setWindowIcon(QIcon(icons->main->pixmap()));
    else if (const auto strip = loadIconStrip(QStringLiteral("main")))
        setWindowIcon(QIcon(strip->pixmap()));
}

// Builds a menu whose entries carry their id as data and report it to OnActivatedMenu(). The
// dialog is the menu's parent and deletes it; the returned pointer is for further set-up, such as
// the object name.
CSkinPopupMenu *ChatDlg::addMenu(CSkinButton *button, const QList<QPair<QString, int>> &items)
{
    auto *menu = new CSkinPopupMenu("popup_menu", this);
    for (const auto &item : items) {
        const int id = item.second;
        QAction *action = menu->addAction(item.first);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnActivatedMenu(id); });
    }
    button->setMenu(menu);
    return menu;
}

// ---- Sending -------------------------------------------------------------

QString ChatDlg::inputBody() const
{
    // Plain input goes out exactly as typed, with no markup conversion.
    if (!m_richInput)
        return m_input->toPlainText();
    return MessageMarkup::fromDocument(*m_input->document());
}

// Sends what is in the input. The input is cleared only after the message was emitted or the clear
// command was carried out; each refusal returns earlier and leaves the text where it is.
void ChatDlg::doSend()
{
    const QString body = stripParagraphTags(inputBody());
    const QString reduced = m_richInput ? MessageMarkup::stripRichText(body) : body;
    // The test uses the text without markup, so a body made of tags alone counts as empty and
    // nothing is sent.
    if (reduced.isEmpty())
        return;
    // Comes before the connection checks, so the command also works offline. Only this exact text
    // counts: with a blank after it, it is sent like other text.
    if (m_input->toPlainText() == QLatin1String("/clear")) {
        m_input->clear();
        doClear();
        return;
    }
    // What cannot be sent stays in the input, and the user is told why.
    const bool offline
        = m_ownStatus == MSTATUS::Offline && (m_groupMode || Jid(m_contactJid).isServiceUser());
    // A contact outside the service is not held back here: the message still goes out through
    // aSend.
    if (offline) {
        appendSystemLine(tr("You are offline: the message was not sent. Sign on and send it again."));
        return;
    }
    // localUpdate() puts the light out when the user goes offline and does not light it again
    // after a new sign-on, so a window left over from a lost room stays unable to send.
    if (m_groupMode && !ledOnline) {
        appendSystemLine(tr("You are no longer in this room: the message was not sent."));
        return;
    }

    if (m_groupMode) {
        CGCMessage message;
        message.room = m_room.name;
        message.text = body;
        // Empty for a message to the whole room. participantMenuChosen() fills the list just for
        // the length of its call to doSend().
        message.recipients = m_privateRecipients;
        message.time = Clock::currentDateTime();
        message.outgoing = true;
        message.nickColor = Options::global().nikcolor;
        emit aGCSend(message);
    } else {
        CMessage message;
        message.to = m_contactJid;
        message.text = body;
        message.type = CMessage::Chat;
        message.time = Clock::currentDateTime();
        message.outgoing = true;
        message.delayed = false;
        message.nickColor = Options::global().nikcolor;
        emit aSend(message);
        // A contact's window shows the user's own line straight away. The room branch above has no
        // such call; room lines come in through incomingGCMessage().
        appendMessage(message);
    }
    m_input->clear();
    // Clearing can reset the current character format, so colour and font are set again for the
    // next message.
    applyInputOptions();
}

// Gives the input the stored colour, family and size. A size of zero or less keeps the font's
// default size. Bold and italic are switched off, as they are not among the stored options and
// hold for one message only.
void ChatDlg::applyInputOptions()
{
    const Options &options = Options::global();
    m_input->setTextColor(QColor::fromRgb(QRgb(options.color & 0xFFFFFF)));
    QFont font(options.font);
    if (options.size > 0)
        font.setPointSize(options.size);
    font.setBold(false);
    font.setItalic(false);
    m_input->setCurrentFont(font);
}

void ChatDlg::doClear()
{
    m_log->clear();
}

// The answer is the index of the pressed button, so 0 is Yes. The menu's own clear command goes
// straight to doClear() without this question.
void ChatDlg::doClearButton()
{
    const int answer = Dialogs::message(this, Dialogs::Icon::Warning, tr("Warning"),
        tr("Are you sure you want to clear the chat window?\n(note: does not affect saved history)"),
        { tr("&Yes"), tr("&No") }, 0, 1);
    if (answer == 0)
        doClear();
}

void ChatDlg::deferredScroll()
{
    QScrollBar *bar = m_log->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Only schedules the trimming and never removes lines itself, so several lines appended in a row
// are dealt with in one go. Up to MaxLogLines nothing happens; within the slack above it the timer
// is used; beyond that a call is queued for the next turn of the event loop.
void ChatDlg::trimLog()
{
    const int lines = m_log->document()->blockCount();
    if (lines <= MaxLogLines)
        return;
    if (lines <= MaxLogLines + LogTrimSlack) {
        // A running timer is not started again; otherwise a steady flow of lines would keep
        // pushing the trimming back.
        if (!m_logTrimTimer->isActive() && !m_logTrimQueued)
            m_logTrimTimer->start();
        return;
    }
    if (m_logTrimQueued)
        return;
    // Marks that a call is already queued, so a burst of lines does not queue one for each line.
    m_logTrimQueued = true;
    QTimer::singleShot(0, this, &ChatDlg::trimLogNow);
}

void ChatDlg::trimLogNow()
{
    // Both ways of scheduling end here and both are reset, whichever came first. A call that finds
    // nothing left to remove returns at the surplus test.
    m_logTrimQueued = false;
    m_logTrimTimer->stop();
    QTextDocument *document = m_log->document();
    const int surplus = document->blockCount() - MaxLogLines;
    if (surplus <= 0)
        return;
    QScrollBar *bar = m_log->verticalScrollBar();
    // Has to be read before the removal, which changes the bar's range and value.
    const bool atEnd = bar->value() >= qMax(0, bar->maximum()) - AtEndSlack;
    // One reading back keeps the line at the top of the view: the view
    // moves up by the height of the lines that leave above it.
    const QAbstractTextDocumentLayout *layout = document->documentLayout();
    // Measured while the old lines are still laid out. If three lines go and the fourth starts 54
    // pixels below the first, a bar standing at 200 is set to 146.
    const qreal gone = layout->blockBoundingRect(document->findBlockByNumber(surplus)).top()
        - layout->blockBoundingRect(document->firstBlock()).top();
    const int read = bar->value();
    QTextCursor oldest(document);
    // Selects from the start of the first block to the start of the block numbered surplus, so
    // whole lines go together with their separators. With a surplus of 3, blocks 0 to 2 leave and
    // block 3 becomes the first.
    oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, surplus);
    oldest.removeSelectedText();
    if (atEnd)
        deferredScroll();
    else
        bar->setValue(read - qRound(gone));
}

// ---- Keys ----------------------------------------------------------------

void ChatDlg::keyPressEvent(QKeyEvent *event)
{
    // The handled keys all end in accept() at the bottom.
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (key == Qt::Key_Escape) {
        close();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter
        || (key == Qt::Key_S && (mods & Qt::AltModifier))) {
        doSend();
    } else if (key == Qt::Key_H && (mods & Qt::ControlModifier)) {
        // The contact list's History shortcut, here for this contact.
        if (!m_groupMode)
            OnHistory();
    } else if (key == Qt::Key_PageUp && (mods & Qt::ShiftModifier)) {
        scrollLog(-1);
    } else if (key == Qt::Key_PageDown && (mods & Qt::ShiftModifier)) {
        scrollLog(1);
    } else {
        // Ignored keys travel on to the parent widget, so shortcuts this window does not know keep
        // working there.
        event->ignore();
        return;
    }
    event->accept();
}

// Moves the log by half its visible height, -1 up and 1 down: a view 124 pixels high moves by 62.
// The scroll bar itself keeps the value within its range at both ends.
void ChatDlg::scrollLog(int direction)
{
    QScrollBar *bar = m_log->verticalScrollBar();
    bar->setValue(bar->value() + direction * m_log->viewport()->height() / 2);
}

// ---- Menus ---------------------------------------------------------------

void ChatDlg::OnActivatedMenu(int id)
{
    switch (id) {
    case MenuClose:
        // Closing can open the question in closeEvent(), which runs its own event loop. Posting it
        // lets the menu finish handling the click first.
        QTimer::singleShot(0, this, [this] { close(); });
        break;
    case MenuSaveLog:
        saveLog();
        break;
    case MenuClearLog:
        doClear();
        break;
    case MenuSendFile:
        OnFileTransfer();
        break;
    case MenuAbout:
        AboutDlg::showAboutBox(this);
        break;
    case MenuHelp:
        showHelp(QStringLiteral("Help60.html"));
        break;
    default:
        break;
    }
}

// Writes the log as plain text, built block by block from the document so that the spacer lines
// and images can be taken out. A cancelled dialog gives an empty path and nothing is written.
void ChatDlg::saveLog()
{
    // The month's name as the C library writes it, whatever the user's language.
    const QString proposed = Jid(m_contactJid).user()
        + QLocale::c().toString(Clock::currentDateTime().date(), QStringLiteral("dd-MMM-yy"))
        + QStringLiteral(".txt");
    // A bare name would put the dialog in the program's working folder.
    const QString path = Dialogs::getSaveFileName(
        this, tr("Save file"), QDir(QDir::homePath()).filePath(proposed), tr("Text files (*.txt)"));
    if (path.isEmpty())
        return;
    QString text;
    for (QTextBlock block = m_log->document()->begin(); block.isValid(); block = block.next()) {
        QString line = block.text();
        // An image stands in the block's text as this one character, so emoticons leave nothing
        // behind in the file.
        line.remove(QChar::ObjectReplacementCharacter);
        // Every message line ends in a small spacer line of its own.
        if (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        // Undoes LineGap: "Bob: hi", a separator and a blank lose the blank above and the
        // separator here. Separators still left are line breaks inside the message and become real
        // ones below.
        if (line.endsWith(QChar::LineSeparator))
            line.chop(1);
        line.replace(QChar::LineSeparator, QLatin1Char('\n'));
        text += line + QLatin1Char('\n');
    }
    QString reason;
    // A failed write is reported with its reason; the log in the window is untouched either way.
    if (!writeFileSafely(path, text.toUtf8(), &reason))
        Dialogs::critical(this, tr("Error"),
            tr("The chat could not be saved to %1:\n%2")
                .arg(SafeRichText::escape(path), SafeRichText::escape(reason)));
}

// ---- Status popup --------------------------------------------------------

void ChatDlg::buildStatusMenu()
{
    m_statusPopup->clear();
    // Submenus of the last opening go with it.
    for (CSkinPopupMenu *old :
        m_statusPopup->findChildren<CSkinPopupMenu *>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();

    // Entries of the popup and of its submenus share this one route: the id goes to
    // activatedStatusMenu(). The ids are interpreted by askStatusMenuChoice(), so they have to
    // match what it expects.
    const auto addItem = [this](QMenu *menu, const QString &text, int id) {
        QAction *action = menu->addAction(text);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { activatedStatusMenu(id); });
        return action;
    };
    const auto submenu = [&](int status) {
        auto *menu = new CSkinPopupMenu("popup_menu", m_statusPopup);
        for (const auto &[text, id] : statusSubmenuItems(status, m_statusComments))
            addItem(menu, text, id);
        return menu;
    };
    const auto statusIcon = [](int status) { return QIcon(QPixmap::fromImage(statusImage(status))); };

    // Statuses 1 and 0 are direct entries at the top and the bottom; 2 to 4 each open a submenu
    // with their comments.
    addItem(m_statusPopup, statusText(1), 1000)->setIcon(statusIcon(1));
    for (int status = 2; status <= 4; ++status) {
        CSkinPopupMenu *menu = submenu(status);
        menu->setTitle(statusText(status));
        menu->setIcon(statusIcon(status));
        m_statusPopup->addMenu(menu);
    }
    m_statusPopup->addSeparator();
    addItem(m_statusPopup, statusText(0), 0)->setIcon(statusIcon(0));
}

void ChatDlg::activatedStatusMenu(int id)
{
    // Without a choice nothing is emitted. The window does not set its own status here;
    // m_ownStatus changes when localUpdate() brings the new one.
    if (const auto choice = askStatusMenuChoice(this, id, m_statusComments))
        emit statusChanged(choice->status, choice->comment);
}

// ---- Fonts, colours, emoticons, buttons -----------------------------------

void ChatDlg::OnColorChanged(QColor color, bool nameColor)
{
    const int rgb = int(color.rgb() & 0xFFFFFF);
    // The name colour affects no text in the input. It is only stored, and doSend() puts it into
    // the messages sent from then on.
    if (nameColor) {
        Options::global().nikcolor = rgb;
        return;
    }
    m_input->setTextColor(color);
    Options::global().color = rgb;
}

void ChatDlg::OnFontChanged()
{
    bool ok = false;
    const QFont font = Dialogs::getFont(&ok, m_input->currentFont(), this);
    if (!ok)
        return;
    m_input->setCurrentFont(font);
    // The point size is -1 for a font sized in pixels; applyInputOptions() passes over such a
    // value. Only size and family are kept, so a chosen bold or italic style ends with the current
    // message.
    Options::global().size = font.pointSize();
    Options::global().font = font.family();
}

// Runs the picker and puts the chosen image into the input. select() blocks until the picker
// closes, after which the window is deleted here; an empty name means nothing was picked.
void ChatDlg::OnEmotionsClicked()
{
    auto *picker = new CSmileWindow("smile_dialog", this, nullptr, true);
    // Called by hand after construction; this is what hides the picker's caption buttons.
    picker->OnSkinChanged();
    // The picker's corner goes 4 pixels above the corner of the emoticon button, in screen
    // coordinates.
    const QPoint at = mapToGlobal(m_emotionButton->pos()) - QPoint(0, 4);
    const QString name = picker->select(at.x(), at.y());
    delete picker;
    if (name.isEmpty())
        return;
    m_input->setAcceptRichText(true);
    QTextCursor cursor = m_input->textCursor();
    // The image goes to the end of the text, wherever the user's cursor stood. textCursor()
    // returned a copy, so the moved cursor must be handed back for typing to go on after the
    // image.
    cursor.movePosition(QTextCursor::End);
    cursor.insertImage(name);
    m_input->setTextCursor(cursor);
}

void ChatDlg::OnFileTransfer()
{
    SendFileQuery query;
    query.to = m_contactJid;
    emit aOpenFileTransferDialog(query);
}

void ChatDlg::OnHistory()
{
    emit aHistory(m_contactJid);
}

// A null pointer clears the picture by passing empty data. The caller keeps ownership of the
// bytes.
void ChatDlg::OnAvatarChanged(QByteArray *data)
{
    m_avatar->setAvatar(data ? *data : QByteArray());
}

void ChatDlg::localUpdate(const CJabRosterEntry &entry)
{
    // Kept for the offline check in doSend() and shown as the picture on the system button.
    m_ownStatus = entry.status();
    m_systemButton->setButtonPixmap(QPixmap::fromImage(statusImage(int(m_ownStatus))), false, 0);
    // Signed off, the user has left every room: its light goes out and its
    // members are no longer known.
    if (m_groupMode && m_ownStatus == MSTATUS::Offline && ledOnline) {
        // Part of the condition above, so a second offline update does not write the line again.
        ledOnline = false;
        m_users->clear();
        appendSystemLine(tr("You are no longer in the room %1: the connection was closed.")
                             .arg(SafeRichText::escape(m_room.name)));
        update();
    }
}

void ChatDlg::statusUpdate(const JabUpdate *) { }

// ---- Layout and skin -----------------------------------------------------

void ChatDlg::resizeEvent(QResizeEvent *event)
{
    (m_groupMode ? Options::global().gchatdlg : Options::global().chatdlg) = size();
    CSizableWindow::resizeEvent(event);
    // A resize that comes before the constructor has made the input has nothing to lay out yet.
    if (!m_input)
        return;
    const QRect window(0, 0, width(), height());
    // ParentResize() receives the window's rectangle and turns it into the child's own. Null
    // children, such as the member list in a contact window, are skipped. The avatar and the
    // banner are only moved and keep their size.
    const auto place = [&window](auto *child, bool resizeToo) {
        if (!child)
            return;
        QRect r = window;
        child->ParentResize(r);
        child->move(r.topLeft());
        if (resizeToo)
            child->resize(r.size());
    };
    place(m_input, true);
    place(m_log, true);
    place(m_colorStrip, true);
    place(m_emotionButton, true);
    place(m_fontButton, true);
    place(m_fileButton, true);
    place(m_historyButton, true);
    place(m_users, true);
    place(m_avatar, false);
    place(m_banner, false);
}

void ChatDlg::OnSkinChanged()
{
    CSizableWindow::OnSkinChanged();
    // The constructor does not set the title, so the window needs this call before its caption and
    // card can show a name. Without a nickname the user part of the address is used.
    m_title = m_contactNick.isEmpty() ? Jid(m_contactJid).user() : m_contactNick;
    updateCaption();
}

// ---- Banners -------------------------------------------------------------

void ChatDlg::bannerCallback(BannerSet *set, void *user)
{
    // A set the rotation refuses leaves the current banners turning.
    if (set && user)
        (void)static_cast<ChatDlg *>(user)->m_bannerRotation->take(*set);
}

void ChatDlg::SetNextBanner()
{
    m_bannerRotation->showNext();
}

void ChatDlg::SetNextBanners()
{
    m_bannerRotation->requestSet();
}

// ---- Message display -----------------------------------------------------

void ChatDlg::incomingMessage(const CMessage &message)
{
    appendMessage(message);
    // The typing shown came before this line: it is over.
    if (!message.outgoing)
        setChatStatusEvent(QString(), 0);
}

// Repacks a room message as a CMessage so that both kinds of window share appendMessage(). The
// sender's address is replaced by the name in the member list; a sender not listed keeps the
// address. The time is that of arrival.
void ChatDlg::incomingGCMessage(const CGCMessage &message)
{
    CMessage line;
    line.from = message.from;
    if (m_users) {
        if (const CChatUserItem *row = m_users->findItem(message.from))
            line.from = row->text(0);
    }
    line.type = CMessage::Chat;
    line.text = message.text;
    line.time = Clock::currentDateTime();
    line.outgoing = false;
    // In a room this flag means private: formatLine() reads it to add the mark after the name.
    line.delayed = !message.recipients.isEmpty();
    line.nickColor = message.nickColor;
    appendMessage(line);
}

QString ChatDlg::displayBody(const CMessage &message) const
{
    // Lines the client wrote itself carry their own markup.
    if (message.subject == QLatin1String("nofrom"))
        return message.text;
    QString rich;
    if (m_richInput && !message.plainText && MessageMarkup::isOwnMarkup(message.text)) {
        // Foreign markup is sanitized before anything else works on it, and the word filter then
        // runs on the text between the tags. Both conditions count: a rich window still shows a
        // message flagged as plain as written.
        rich = MessageMarkup::mapTextRuns(
            SafeRichText::sanitize(withoutBidiControls(message.text)), filteredRun);
    } else {
        // Contacts outside the home service and other clients send plain
        // text: shown as written, tags, entities and line breaks included,
        // also where it reads exactly like this client's markup.
        QString plain = message.text;
        // Filtered before the conversion, while the text has no entities or tags in it yet.
        filterBadWords(plain);
        rich = plainToRich(plain);
    }
    // Links are marked last and only in text runs, for both kinds of body, so the earlier steps
    // never see the added tags.
    return MessageMarkup::mapTextRuns(rich, markUpLinks, true);
}

// Builds the markup of one log line: time stamp, name and body. The colour is settled in steps in
// which the later one wins: red for own and blue for incoming lines, black for a delayed line from
// a contact, and finally the sender's own colour.
QString ChatDlg::formatLine(const CMessage &message) const
{
    const QString body = displayBody(message);

    QString name;
    QString colour;
    if (message.outgoing) {
        name = m_ownName;
        colour = QStringLiteral("#FF0000");
    } else {
        name = displayName(m_contactJid, m_contactNick);
        colour = QStringLiteral("#0000FF");
    }
    if (m_groupMode) {
        // In a room the sender differs from line to line, so the name chosen above is replaced by
        // the one in the message.
        name = message.from;
        if (message.delayed)
            name += tr("(private)");
    } else if (message.delayed) {
        colour = QStringLiteral("#000000");
    }
    // Zero stands for no colour chosen and keeps the default.
    if (message.nickColor != 0)
        colour = colourName(message.nickColor);

    QString stamp;
    if (Options::global().bEnableTimestamping) {
        // A line from another day (one that waited offline) says which.
        const bool today = !message.time.isValid() || message.time.date() == Clock::currentDateTime().date();
        // A message of 14:05 today gets "[02:05pm] "; one from another day has its date in front
        // of the time. An invalid time is treated as today's. The C locale keeps the form the same
        // in every language.
        stamp = QLatin1Char('[')
            + QLocale::c().toString(
                message.time, today ? QStringLiteral("hh:mmap") : QStringLiteral("dd-MMM-yy hh:mmap"))
            + QStringLiteral("] ");
    }

    const QString reduced = MessageMarkup::stripRichText(body);
    const QString escapedName = escapeEntities(name);
    // An action line: "/me waves" from Bob reads "Bob waves" in magenta, without a colon. The
    // first four characters are the command and its blank. The body's own formatting is dropped,
    // since the stripped text is used.
    if (reduced.startsWith(QLatin1String("/me ")))
        return QStringLiteral("<font color=\"#FF00FF\">") + stamp + escapedName + QLatin1Char(' ')
            + reduced.mid(4) + QStringLiteral("</font>") + QLatin1String(LineGap);
    // The client's own lines show neither a stamp nor a name.
    if (message.subject == QLatin1String("nofrom"))
        return body + QLatin1String(LineGap);
    return QStringLiteral("<font color=\"%1\">").arg(colour) + stamp + escapedName
        + QStringLiteral(": </font>") + body + QLatin1String(LineGap);
}

// Adds one line to the log and settles what follows from it: trimming, scrolling, the unread count
// with flashing while the window is inactive, and the guard against closing right after an
// incoming message.
void ChatDlg::appendMessage(const CMessage &message)
{
    const QScrollBar *bar = m_log->verticalScrollBar();
    // Must be measured before the append, which raises the maximum. Afterwards a reader at the end
    // would seem to have scrolled up.
    const bool atEnd = bar->value() >= qMax(0, bar->maximum()) - AtEndSlack;
    m_log->append(formatLine(message));
    trimLog();

    // The user's own line is always brought into view; an incoming one leaves a reader further up
    // undisturbed.
    if (message.outgoing || atEnd)
        deferredScroll();
    if (!isActiveWindow()) {
        ++m_unreadCount;
        updateCaption();
        setFlashing(true);
    }
    if (!message.outgoing) {
        // While this is set, closeEvent() asks before the window goes, so a line that arrived just
        // as the user was closing is not missed.
        m_keepOpen = true;
        QTimer::singleShot(KeepOpenMs, this, &ChatDlg::setKeepOpenFalse);
    }
}

// The text is inserted as markup, so callers must escape names and other foreign text before
// passing it in. These lines always scroll into view, but they neither count as unread nor start
// the flashing.
void ChatDlg::appendSystemLine(const QString &text)
{
    m_log->append(QStringLiteral("<font color=\"#FF0080\">*** %1</font>").arg(text));
    trimLog();
    deferredScroll();
}

// Takes over a contact's new address, name and status. Entries for other contacts are ignored; the
// bare comparison lets a changed resource through, and the new address is used from then on.
void ChatDlg::updateContact(CUserListItem *entry)
{
    if (!entry || !jidBareEqual(entry->jid, m_contactJid))
        return;
    const MSTATUS oldStatus = m_contactStatus;
    m_contactJid = entry->jid;
    m_contactNick = entry->nick;
    const QString shownName = displayName(entry->jid, entry->nick);
    if (m_title != shownName) {
        m_title = shownName;
        updateCaption();
        // The contact card paints the name.
        update();
    }
    // Written only for a real change and only in a window that is not hidden; a hidden one takes
    // the status over silently. The comment in brackets appears only if the contact set one.
    if (entry->status != oldStatus && !isHidden()) {
        QString line = escapeEntities(shownName) + tr(" is ") + statusText(int(entry->status));
        if (!entry->statusMessage.isEmpty())
            line += QStringLiteral(" [%1]").arg(escapeEntities(entry->statusMessage));
        appendSystemLine(line);
    }
    setContactStatus(entry->status);
}

// Repaints only when the light changes: going from one online status to another stores the value
// and draws nothing.
void ChatDlg::setContactStatus(MSTATUS status)
{
    m_contactStatus = status;
    const bool lit = status != MSTATUS::Offline;
    if (ledOnline != lit) {
        ledOnline = lit;
        update();
    }
}

// The count appears from the second unread line on: one leaves the bare title, two give "[2] "
// before it.
void ChatDlg::updateCaption()
{
    const QString caption
        = (m_unreadCount >= 2 ? QStringLiteral("[%1] ").arg(m_unreadCount) : QString()) + m_title;
    // An odd tick count means the taskbar entry is inverted right now; the
    // caption change must leave it so.
    const bool inverted = m_flashTimer && (m_flashTicks % 2) == 1;
    // The first call turns the inversion off for the change of title and the second turns it on
    // again. m_flashTicks is left alone, as the two toggles cancel out.
    if (inverted)
        Platform::flashWindow(this, true);
    setWindowTitle(caption);
    if (inverted)
        Platform::flashWindow(this, true);
}

// The timer's existence is the state: after the last tick it is stopped but not deleted, so
// further messages return early here. Only switching off deletes it, which allows the next
// flashing.
void ChatDlg::setFlashing(bool on)
{
    if (on) {
        if (m_flashTimer)
            return;
        m_flashTimer = new QTimer(this);
        connect(m_flashTimer, &QTimer::timeout, this, &ChatDlg::flashAnimate);
        m_flashTicks = 0;
        // Called directly, so the first inversion does not wait for the first interval.
        flashAnimate();
        m_flashTimer->start(FlashMs);
        return;
    }
    if (m_flashTimer) {
        delete m_flashTimer;
        m_flashTimer = nullptr;
        Platform::flashWindow(this, false);
    }
}

void ChatDlg::flashAnimate()
{
    Platform::flashWindow(this, true);
    ++m_flashTicks;
    // Stopped but kept: no new flashing until the window was activated.
    if (m_flashTicks >= FlashTicks && m_flashTimer)
        m_flashTimer->stop();
}

void ChatDlg::setKeepOpenFalse()
{
    m_keepOpen = false;
}

void ChatDlg::changeEvent(QEvent *event)
{
    CSizableWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        windowActivationChange(!isActiveWindow());
}

// Runs for both gaining and losing the focus, but acts only on gaining it: the lines count as
// read, the flashing ends and the input is ready for typing.
void ChatDlg::windowActivationChange(bool)
{
    if (!isActiveWindow())
        return;
    if (m_unreadCount > 0) {
        m_unreadCount = 0;
        updateCaption();
    }
    setFlashing(false);
    m_input->setFocus();
}

// ---- Typing notices ------------------------------------------------------

void ChatDlg::OnKeyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // These keys send or close and are not typing, so they announce nothing.
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
        return;
    if (key == Qt::Key_Backspace)
        sendChatStatusEvent(QStringLiteral("Correcting"), TypingSeconds);
    else
        sendChatStatusEvent(QStringLiteral("Typing"), TypingSeconds);
}

// Holds repeated notices back. The same state goes out again only once its validity is over, while
// a different state goes at once. "Typing" sent at second 100 for 4 seconds is next sent at 105,
// because 104 is still covered.
void ChatDlg::sendChatStatusEvent(const QString &state, int seconds)
{
    const qint64 now = nowSeconds();
    if (m_lastStateExpiry < now || state != m_lastStateSent) {
        m_lastStateExpiry = now + seconds;
        m_lastStateSent = state;
        emit aSendChatStatusEvent(state, seconds);
    }
}

// Shows a peer's state on the card; an empty one takes it down. A state already on show changes
// nothing, its end time included.
void ChatDlg::setChatStatusEvent(const QString &state, int seconds)
{
    if (state == m_stateShown)
        return;
    m_stateShown = state;
    // The peer's duration is held between 0 and 60 seconds: a request for 600 counts as 60, a
    // negative one as 0.
    m_stateShownExpiry = nowSeconds() + qBound(0, seconds, MaxNoticeSeconds);
    if (m_stateShown.isEmpty())
        m_typingNoticeTimer->stop();
    else if (!m_typingNoticeTimer->isActive())
        m_typingNoticeTimer->start();
    update();
}

void ChatDlg::OnTimer()
{
    // The notice stays through its last second: one that expires at 104 goes at the first tick
    // from 105 on. Once nothing is shown the timer stops itself.
    if (m_stateShownExpiry < nowSeconds() && !m_stateShown.isEmpty()) {
        m_stateShown.clear();
        update();
    }
    if (m_stateShown.isEmpty())
        m_typingNoticeTimer->stop();
}

// The card's text as markup. A room shows only its name; a contact shows name, network and typing
// state, with "Idle" when no notice is up.
QString ChatDlg::cardText() const
{
    if (m_groupMode)
        return QStringLiteral("<qt><b>%1</b>%2</qt>").arg(tr("Room: "), SafeRichText::escape(m_room.name));
    const QString state = m_stateShown.isEmpty() ? tr("Idle") : m_stateShown;
    // The values are passed in one call, so a "%1" inside a contact's name is not taken for a
    // placeholder, as it would be with chained calls.
    return QStringLiteral("<qt><b>%1</b>%2<br>%3<br><b>%4</b>%5</qt>")
        .arg(tr("Name: "), SafeRichText::escape(m_title), SafeRichText::escape(networkName(m_contactJid)),
            tr("Status: "), SafeRichText::escape(state));
}

void ChatDlg::paintEvent(QPaintEvent *event)
{
    CSizableWindow::paintEvent(event);
    QPainter p(this);
    p.setClipRect(rect());
    CSafeTextDocument card;
    card.setDefaultFont(font());
    card.setHtml(cardText());
    card.setTextWidth(CardWidth);
    // Moves the origin to the card's corner, since the document draws itself from (0, 0). In a
    // window 300 pixels high the card starts at y = 215.
    p.translate(CardX, (height() - 1) - CardBottom);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    card.documentLayout()->draw(&p, context);
}

// ---- Closing -------------------------------------------------------------

void ChatDlg::closeEvent(QCloseEvent *event)
{
    if (m_keepOpen) {
        const int answer = Dialogs::message(this, Dialogs::Icon::Information, tr("Warning"),
            tr("A new chat message was just received.\nDo you still want to close the window?"),
            { tr("&Yes"), tr("&No") }, 0, -1);
        // Everything but Yes keeps the window open, including a question closed without an answer.
        if (answer != 0) {
            event->ignore();
            return;
        }
    }
    // What becomes of the closed window: 0 deletes it now, 1 after an hour, 2 after a day. With
    // other values it stays hidden with its log.
    switch (Options::global().nDelChats) {
    case 0:
        setAttribute(Qt::WA_DeleteOnClose);
        break;
    case 1:
        setDeleteTimer(60);
        break;
    case 2:
        setDeleteTimer(1440);
        break;
    default:
        break;
    }
    // Comes after the question above, so the room is left only when the window really closes.
    if (m_groupMode)
        emit actionQuitChatRoom(m_room.name);
    m_input->setFocus();
    event->accept();
}

// Schedules the window's deletion, or cancels it for zero or less. One timer is reused, and a new
// call starts the time afresh. The product is formed in 64 bits: a day is 86,400,000 ms, well
// within the int the timer takes.
void ChatDlg::setDeleteTimer(int minutes)
{
    if (minutes <= 0) {
        delete m_deleteTimer;
        m_deleteTimer = nullptr;
        return;
    }
    if (!m_deleteTimer) {
        m_deleteTimer = new QTimer(this);
        m_deleteTimer->setSingleShot(true);
        connect(m_deleteTimer, &QTimer::timeout, this, &QObject::deleteLater);
    }
    m_deleteTimer->start(int(minutes * MinuteMs));
}

void ChatDlg::showEvent(QShowEvent *event)
{
    // A window opened again must not be deleted by the countdown its last closing began.
    setDeleteTimer(0);
    CSizableWindow::showEvent(event);
}

void ChatDlg::optionsUpdate()
{
    m_log->setFont(QApplication::font());
    m_input->setFont(QApplication::font());
    setIconFromSkin();
    // A window on screen meets the new setting when it is closed. A hidden one has already passed
    // closeEvent(), so the setting is applied here: deleted now, given a new countdown from this
    // moment, or kept by cancelling the old one.
    if (!isHidden())
        return;
    switch (Options::global().nDelChats) {
    case 0:
        deleteLater();
        break;
    case 1:
        setDeleteTimer(60);
        break;
    case 2:
        setDeleteTimer(1440);
        break;
    default:
        setDeleteTimer(0);
        break;
    }
}

// ---- Room participants ---------------------------------------------------

void ChatDlg::incomingGCPresence(const CGCPresence &info)
{
    if (!m_users)
        return;
    const QString key = info.jid.full();
    // The user's own entry is recognised by address; it decides the stored role and whether the
    // window has to close.
    const bool ownPresence = jidEqual(info.jid, Jid(m_ownJid));
    bool leave = false;
    // A banned member is updated in the list with that role, even when reported as not available;
    // other members who are gone are removed.
    if (info.available || info.role == QLatin1String("banned")) {
        m_users->updateMember(key, info.nickname.isEmpty() ? info.jid.user() : info.nickname, info.role,
            m_users->roleIcon(info.role));
        if (ownPresence) {
            m_room.nickname = info.nickname;
            // buildParticipantMenu() reads this role to decide which moderation entries to offer.
            m_room.role = info.role;
            leave = info.role == QLatin1String("banned");
        }
    } else {
        m_users->removeMember(key);
        leave = ownPresence;
    }
    // Left until the list is up to date. close() takes the normal way through closeEvent(), which
    // reports the room as left.
    if (leave)
        close();
}

// The caller owns the returned menu and deletes it. The kick, ban and moderator entries appear
// only if the user has a role in the room, and the two moderator entries are enabled for an owner
// only.
CSkinPopupMenu *ChatDlg::buildParticipantMenu(const CChatUserItem *row)
{
    auto *menu = new CSkinPopupMenu("popup_menu", m_users);
    const auto add = [menu](const QString &text, int id, bool enabled = true) {
        QAction *action = menu->addAction(text);
        action->setData(id);
        action->setEnabled(enabled);
    };
    add(tr("Send Private Message to %1").arg(menuItemText(row->text(0))), ParticipantPrivateMessage);
    menu->addSeparator();
    add(tr("Add User"), ParticipantAddUser);
    add(tr("User Details"), ParticipantDetails);
    add(tr("Send File"), ParticipantSendFile);
    if (!m_room.role.isEmpty()) {
        const bool owner = m_room.role == QLatin1String("owner");
        menu->addSeparator();
        add(tr("Kick User"), ParticipantKick);
        menu->addSeparator();
        add(tr("Ban User"), ParticipantBan);
        add(tr("Allow User"), ParticipantAllow);
        menu->addSeparator();
        add(tr("Assign Moderator"), ParticipantAssignModerator, owner);
        add(tr("Disable Moderator"), ParticipantDisableModerator, owner);
    }
    return menu;
}

void ChatDlg::OnCLBRightButtonClicked(QTreeWidgetItem *item, const QPoint &position, int)
{
    const auto *row = dynamic_cast<const CChatUserItem *>(item);
    // A click beside the rows gives no item, and no menu opens.
    if (!row)
        return;
    // The row may go while the menu runs (a presence arrives); its values stay.
    const QString key = row->key();
    std::unique_ptr<CSkinPopupMenu> menu(buildParticipantMenu(row));
    const QAction *chosen = menu->exec(position);
    if (!chosen)
        return;
    // Read before the reset, because the chosen action is deleted together with the menu.
    const int id = chosen->data().toInt();
    menu.reset();
    // Looked up again by key: if the member has left in the meantime, the choice is dropped.
    if (const CChatUserItem *current = m_users->findItem(key))
        participantMenuChosen(current, id);
}

void ChatDlg::participantMenuChosen(const CChatUserItem *row, int id)
{
    switch (id) {
    case ParticipantBan:
    case ParticipantAllow:
    case ParticipantAssignModerator:
    case ParticipantDisableModerator:
    case ParticipantKick: {
        // Five commands share three role names, and remove tells giving from taking back. "Allow
        // User" becomes "ban" with remove true, "Disable Moderator" becomes "moderator" with
        // remove true, and a kick has no counterpart.
        CGCRole role;
        role.room = m_room.name;
        role.jid = row->key();
        role.role = id == ParticipantKick                      ? QStringLiteral("kick")
            : (id == ParticipantBan || id == ParticipantAllow) ? QStringLiteral("ban")
                                                               : QStringLiteral("moderator");
        role.remove = id == ParticipantAllow || id == ParticipantDisableModerator;
        emit aGroupChatSetRole(role);
        break;
    }
    case ParticipantAddUser:
        emit aAddUser(CAddUserInfo { row->key(), row->text(0), QString() });
        break;
    case ParticipantDetails:
        emit aInfo(row->key());
        break;
    case ParticipantSendFile: {
        SendFileQuery query;
        query.to = row->key();
        emit aOpenFileTransferDialog(query);
        break;
    }
    case ParticipantPrivateMessage:
        // Sends the text now in the input to this member alone. The list is emptied right after,
        // also when doSend() refused, since otherwise the next message meant for the room would go
        // out as private.
        m_privateRecipients.append(row->key());
        doSend();
        m_privateRecipients.clear();
        break;
    default:
        break;
    }
}
