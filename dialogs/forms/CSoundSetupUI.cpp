/*
 * Builds the sound form and gives its play buttons one icon, drawn from an XPM picture compiled
 * into the program.
 */
#include "dialogs/forms/CSoundSetupUI.h"

#include <QIcon>
#include <QPixmap>

namespace
{

// The play symbol of the event rows: a shaded green triangle.
const char *const PlayXpm[] = {
    "16 16 7 1",
    "  c None",
    ". c #000000",
    "a c #1E5A1E",
    "b c #2E8B2E",
    "c c #4CBF4C",
    "d c #A8F0A8",
    "e c #606060",
    "                ",
    "    ..          ",
    "    .d..        ",
    "    .dc...      ",
    "    .dccb..     ",
    "    .dcccbb..   ",
    "    .dccccbba.. ",
    "    .dcccccbbaa.",
    "    .dccccbbaa.e",
    "    .dcccbbaa.e ",
    "    .dccbba..e  ",
    "    .dcba..ee   ",
    "    .da..ee     ",
    "    ...ee       ",
    "     ee         ",
    "                ",
};

} // namespace

CSoundSetupUI::CSoundSetupUI(QWidget *parent)
    : FormWidget<Ui::CSoundSetupUIForm>(parent)
{
    const QIcon icon(playIcon());
    // These buttons are members of the form and exist only because the base constructor has
    // already run setupUi.
    for (QPushButton *play : { btnReceiveFirstChatPlay, btnReceiveNextChatPlay, btnSystemMessagePlay,
             btnReceiveOnlinePlay, btnReceiveOfflinePlay, btnSendMessagePlay }) {
        play->setIcon(icon);
        play->setIconSize(QSize(16, 16));
    }
}

QPixmap CSoundSetupUI::playIcon()
{
    // The picture's first line gives width, height, seven colour entries and one character per
    // pixel. The entry for the space is None, which makes the background transparent.
    return QPixmap(PlayXpm);
}
