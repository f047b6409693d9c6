/*
 * Builds the About box and runs it. showAboutBox gathers the icon and the version, aboutText puts
 * the version into rich text, and the constructor sets picture and text side by side above a
 * centred button.
 */
#include "widgets/AboutDlg.h"

#include "Common/SafeRichText.h"
#include "Common/StatusUtils.h"
#include "shell/web/CCoBrandInfo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AboutDlg::AboutDlg(const QPixmap &picture, const QString &richText, QWidget *parent)
    : QDialog(parent, Qt::Tool)
    , m_pictureLabel(new QLabel(this))
    , m_textLabel(new QLabel(this))
{
    setModal(true);
    // The dialog must therefore be created with new, never on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    if (const CIconSet *icons = iconSet())
        setWindowIcon(QIcon(QPixmap::fromImage(icons->mainImage)));

    m_pictureLabel->setPixmap(picture);
    m_textLabel->setTextFormat(Qt::RichText);
    m_textLabel->setText(richText);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *columns = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(m_pictureLabel);
    // The stretch takes the spare height, keeping the picture at the top when the text is taller;
    // the right column does the same.
    left->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(m_textLabel);
    right->addStretch();
    columns->addLayout(left);
    columns->addLayout(right);
    layout->addLayout(columns);

    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(tr("&OK"), this);
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    layout->addLayout(buttons);
    raise();
}

// The version is escaped because the label reads the text as markup. arg fills the lowest-numbered
// marker present, so a lone %2 takes the version.
QString AboutDlg::aboutText(const QString &version)
{
    // The version comes from co-brand.ini beside the program.
    return QStringLiteral("<h2><br></h2><h3>v %2</h3>\n").arg(SafeRichText::escape(version))
        + QStringLiteral("<br>\n");
}

void AboutDlg::showAboutBox(QWidget *parent)
{
    QImage icon = appIcon();
    // The skin's icon stands in when there is no application icon.
    if (icon.isNull())
        icon = loadSkinIcon(QStringLiteral("icon_48"));
    auto *dialog
        = new AboutDlg(QPixmap::fromImage(icon), aboutText(CCoBrandInfo::instance().version), parent);
    dialog->setWindowTitle(tr("About"));
    // exec returns once the box is closed and deleted, so dialog must not be used after it.
    dialog->exec();
}
