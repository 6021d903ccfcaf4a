#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Every message box, question, text prompt and file dialog of the program
// goes through here. In the real program it shows the Qt dialog. When the
// environment names an answers file (VELMORA_DIALOG_ANSWERS), or a test has
// switched scripting on, no dialog is shown: the first answer whose text
// fragment occurs in the dialog's caption or text decides.
class DialogGateway
{
  public:
    enum class Icon { None, Information, Warning, Critical, Question };

    // A message box; returns the button pressed.
    static QMessageBox::StandardButton message(const QString &text, const QString &caption = QString(),
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                               Icon icon = Icon::Information, QWidget *parent = nullptr);
    // A message that does not wait for the user: shown beside the work that
    // goes on (scripted: only recorded). For notices raised where blocking
    // would stop something that must keep running, such as radio reception.
    static void notice(const QString &text, const QString &caption = QString(), Icon icon = Icon::Information,
                       QWidget *parent = nullptr);
    // A plain information box with an OK button.
    static void showMessage(const QString &text, QWidget *parent = nullptr);
    // Yes/No question; true for Yes.
    static bool askYesNo(const QString &text, const QString &caption = QString(), QWidget *parent = nullptr);

    // File dialogs; an empty text means cancelled.
    static QString getOpenFileName(const QString &caption, const QString &dir = QString(),
                                   const QString &filter = QString(), QWidget *parent = nullptr);
    static QString getSaveFileName(const QString &caption, const QString &dir = QString(),
                                   const QString &filter = QString(), QWidget *parent = nullptr);
    // The same with the filter the user chose in `selectedFilter` (it holds
    // the preselected one on entry; a scripted answer keeps it).
    static QString getSaveFileName(const QString &caption, const QString &dir, const QString &filter,
                                   QString *selectedFilter, QWidget *parent = nullptr);
    static QString getExistingDirectory(const QString &caption, const QString &dir = QString(),
                                        QWidget *parent = nullptr);
    // A one-line text prompt; false when cancelled. `value` holds the start text.
    static bool inputQuery(const QString &caption, const QString &prompt, QString &value, bool password = false,
                           QWidget *parent = nullptr);

    // Scripting. An answer is a button caption (Yes, No, OK, Cancel, Retry,
    // Abort, Ignore, Close, Save, ...) for a message, the path for a file
    // dialog, the entered text for a prompt ("Cancel" cancels a prompt or a
    // file dialog). `times` < 0 keeps the answer; otherwise it is used up.
    static void setScripted(bool on);
    static bool isScripted();
    static void addAnswer(const QString &fragment, const QString &answer, int times = -1);
    static void clearAnswers();
    // Reads `fragment=Answer` lines; returns false when the file cannot be read.
    static bool loadAnswersFile(const QString &path);
    // Called for a dialog that no answer matched (tests fail there).
    static void setUnansweredHandler(std::function<void(const QString &)> handler);
    // Every dialog text seen while scripted, oldest first.
    static QStringList shownTexts();
    static void clearShownTexts();

    static QMessageBox::StandardButton buttonFromText(const QString &text);
};
