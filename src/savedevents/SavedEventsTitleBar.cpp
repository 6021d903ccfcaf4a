/*
 * Builds the saved-events title row from left to right: title, version label, then the picture
 * buttons. Labels and buttons are handed to the shell while the row is built, so the shell must
 * exist before this widget. The local helper gives each button the same size and binding, and
 * LabelVersion starts without text.
 */
#include "savedevents/SavedEventsTitleBar.h"

#include "core/TClickImage.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"

#include <QHBoxLayout>
#include <QLabel>

TSavedEventsTitleBar::TSavedEventsTitleBar(TWindowShell *shell, const std::function<void()> &onPress, QWidget *owner)
    : QWidget(owner)
{
    setObjectName(QStringLiteral("PanelTitle"));
    setFixedHeight(TWindowShell::TopBand);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(0);

    LabelTitle = new QLabel(QStringLiteral("Velmora Saved Events"), this);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    QFont f = LabelTitle->font();
    f.setPointSize(16);
    f.setBold(true);
    LabelTitle->setFont(f);
    // The stretch of 1 gives the title the spare width and keeps the rest at the right edge.
    row->addWidget(LabelTitle, 1);
    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    row->addWidget(LabelVersion);
    // The title and the version label move the window like its background.
    shell->AttachBackground(LabelTitle);
    shell->AttachBackground(LabelVersion);

    auto picture = [&](const char *name, TImageList *Til::*list, const QString &text, bool dropsFocus) {
        auto *button = new TClickImage(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(50, 50);
        button->setAlignment(Qt::AlignCenter);
        // onPress is captured by value because a press comes after the constructor's reference has
        // ended; calling an empty std::function would throw, hence the check. Help and maximise
        // pass false and leave onPress out.
        shell->BindPictureButton(button, list, text, [onPress, dropsFocus] {
            if (dropsFocus && onPress)
                onPress();
        });
        row->addWidget(button);
        return button;
    };
    ButtonHelp = picture("ButtonHelp", &Til::ButtonSystemHelp, QStringLiteral("?"), false);
    ButtonSettings = picture("ButtonSettings", &Til::ButtonSystemSettings, QStringLiteral("Settings"), true);
    ButtonMinimize = picture("ButtonMinimize", &Til::ButtonSystemMinimize, QStringLiteral("_"), true);
    ButtonMaximize = picture("ButtonMaximize", &Til::ButtonSystemMaximize, QStringLiteral("[ ]"), false);
    ButtonClose = picture("ButtonClose", &Til::ButtonSystemClose, QStringLiteral("X"), true);
}
