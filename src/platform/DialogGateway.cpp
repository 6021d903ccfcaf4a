/*
 * Sends message boxes, notices, text prompts and file dialogs either to Qt or to a list of
 * scripted answers, as the scripted flag decides at each call. One shared state holds the flag,
 * the answers, the recorded texts and the handler for unmatched dialogs; its first use reads the
 * environment, so a setter called later overrides what was found there. In scripted mode a
 * question is recorded, then matched against the answers in list order, and the match is turned
 * into a button, a path or a text. Without a match, message boxes return a fallback button and the
 * other dialogs count as cancelled.
 */
#include "platform/DialogGateway.h"

#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QList>
#include <QTextStream>
#include <cstdio>

namespace {
// The fragment is compared as plain, case-sensitive text, and an empty one matches any dialog.
struct Answer
{
    QString fragment;
    QString answer;
    int times = -1;
};

struct GatewayState
{
    bool initialised = false;
    bool scripted = false;
    QList<Answer> answers;
    QStringList shown;
    std::function<void(const QString &)> unanswered;
};

GatewayState &state()
{
    static GatewayState s;
    if (!s.initialised) {
        // Must be set before the file is loaded: loadAnswersFile() calls state() again and would
        // otherwise recurse without end.
        s.initialised = true;
        const QByteArray file = qgetenv("VELMORA_DIALOG_ANSWERS");
        if (!file.isEmpty()) {
            // Stays on even when the file cannot be read, so no real dialog opens; with an empty
            // list, message() then returns its fallback button and the file dialogs an empty path.
            s.scripted = true;
            if (!DialogGateway::loadAnswersFile(QString::fromLocal8Bit(file)))
                std::fprintf(stderr, "velmora: dialog answers file %s cannot be read\n", file.constData());
        }
    }
    return s;
}

// Finds the scripted answer for a dialog; false when none matched.
bool scriptedAnswer(const QString &caption, const QString &text, QString &answer)
{
    GatewayState &s = state();
    // Caption and text form one string, so a fragment may occur in either of them or span the line
    // break between them.
    const QString whole = caption.isEmpty() ? text : caption + QLatin1Char('\n') + text;
    // Recorded before the search, so dialogs that find no answer are listed too.
    s.shown.append(whole);
    for (int i = 0; i < s.answers.size(); ++i) {
        Answer &a = s.answers[i];
        if (!a.fragment.isEmpty() && !whole.contains(a.fragment))
            continue;
        answer = a.answer;
        // With times 2, the first match leaves 1 and the second reaches 0 and removes the entry,
        // which lets a later matching entry take over. The answer is copied out beforehand because
        // `a` is invalid after removeAt().
        if (a.times > 0 && --a.times == 0)
            s.answers.removeAt(i);
        return true;
    }
    if (s.unanswered)
        s.unanswered(whole);
    else
        std::fprintf(stderr, "velmora: unanswered dialog: %s\n", qPrintable(QString(whole).replace('\n', ' ')));
    return false;
}

QMessageBox::Icon qtIcon(DialogGateway::Icon icon)
{
    switch (icon) {
    case DialogGateway::Icon::Information:
        return QMessageBox::Information;
    case DialogGateway::Icon::Warning:
        return QMessageBox::Warning;
    case DialogGateway::Icon::Critical:
        return QMessageBox::Critical;
    case DialogGateway::Icon::Question:
        return QMessageBox::Question;
    case DialogGateway::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton firstButton(QMessageBox::StandardButtons buttons)
{
    // Goes from the lowest flag upwards, so Qt's numeric values decide and not the order on
    // screen: Retry | Cancel gives Retry, Yes | No gives Yes.
    for (uint bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons & bit)
            return QMessageBox::StandardButton(bit);
    }
    return QMessageBox::Ok;
}
} // namespace

QMessageBox::StandardButton DialogGateway::buttonFromText(const QString &text)
{
    static const QList<QPair<QString, QMessageBox::StandardButton>> names = {
        {"ok", QMessageBox::Ok},           {"yes", QMessageBox::Yes},
        {"no", QMessageBox::No},           {"cancel", QMessageBox::Cancel},
        {"retry", QMessageBox::Retry},     {"abort", QMessageBox::Abort},
        {"ignore", QMessageBox::Ignore},   {"close", QMessageBox::Close},
        {"save", QMessageBox::Save},       {"yestoall", QMessageBox::YesToAll},
        {"notoall", QMessageBox::NoToAll}, {"discard", QMessageBox::Discard},
        {"apply", QMessageBox::Apply},     {"help", QMessageBox::Help},
    };
    // Makes the lookup ignore case, spaces and mnemonic marks: "Yes to &All" becomes "yestoall".
    const QString key = text.trimmed().toLower().remove(QLatin1Char(' ')).remove(QLatin1Char('&'));
    for (const auto &n : names) {
        if (n.first == key)
            return n.second;
    }
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton DialogGateway::message(const QString &text, const QString &caption,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton, Icon icon,
                                                   QWidget *parent)
{
    if (buttons == QMessageBox::NoButton)
        buttons = QMessageBox::Ok;
    // A default that is not among the offered buttons is passed over, so the fallback is taken
    // from the buttons the caller can handle.
    const QMessageBox::StandardButton fallback =
        (defaultButton != QMessageBox::NoButton && (buttons & defaultButton)) ? defaultButton : firstButton(buttons);
    if (isScripted()) {
        QString answer;
        if (!scriptedAnswer(caption, text, answer))
            return fallback;
        const QMessageBox::StandardButton b = buttonFromText(answer);
        // Refuses text that names no known button as well as a button this box does not offer. The
        // answer has been counted as used by then, even though the fallback is returned.
        if (b == QMessageBox::NoButton || !(buttons & b)) {
            std::fprintf(stderr, "velmora: scripted answer '%s' is not a button of: %s\n", qPrintable(answer),
                         qPrintable(text));
            return fallback;
        }
        return b;
    }
    QMessageBox box(qtIcon(icon), caption.isEmpty() ? QStringLiteral("Velmora") : caption, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

void DialogGateway::notice(const QString &text, const QString &caption, Icon icon, QWidget *parent)
{
    if (isScripted()) {
        // No answer is used up and the unanswered handler is not called, so a script needs no
        // entry for a notice.
        state().shown.append(caption.isEmpty() ? text : caption + QLatin1Char('\n') + text);
        return;
    }
    auto *box = new QMessageBox(qtIcon(icon), caption.isEmpty() ? QStringLiteral("Velmora") : caption, text,
                                QMessageBox::Ok, parent);
    // show() returns at once, so the box has to outlive this call; it lives on the heap and
    // deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void DialogGateway::showMessage(const QString &text, QWidget *parent)
{
    message(text, QString(), QMessageBox::Ok, QMessageBox::Ok, Icon::None, parent);
}

bool DialogGateway::askYesNo(const QString &text, const QString &caption, QWidget *parent)
{
    // Yes is also the default button, so in scripted mode a question without a usable answer
    // counts as Yes.
    return message(text, caption, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, Icon::Question, parent) ==
           QMessageBox::Yes;
}

// The start directory stands in for the dialog text, so a fragment can match the caption or the
// directory. No match and "Cancel" in any case both give the empty path that means cancelled.
static QString scriptedPath(const QString &caption, const QString &dir)
{
    QString answer;
    if (!scriptedAnswer(caption, dir, answer) || answer.compare("Cancel", Qt::CaseInsensitive) == 0)
        return QString();
    return answer;
}

QString DialogGateway::getOpenFileName(const QString &caption, const QString &dir, const QString &filter,
                                       QWidget *parent)
{
    if (isScripted())
        return scriptedPath(caption, dir);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString DialogGateway::getSaveFileName(const QString &caption, const QString &dir, const QString &filter,
                                       QWidget *parent)
{
    if (isScripted())
        return scriptedPath(caption, dir);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString DialogGateway::getSaveFileName(const QString &caption, const QString &dir, const QString &filter,
                                       QString *selectedFilter, QWidget *parent)
{
    if (isScripted())
        return scriptedPath(caption, dir);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter);
}

QString DialogGateway::getExistingDirectory(const QString &caption, const QString &dir, QWidget *parent)
{
    if (isScripted())
        return scriptedPath(caption, dir);
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

bool DialogGateway::inputQuery(const QString &caption, const QString &prompt, QString &value, bool password,
                               QWidget *parent)
{
    if (isScripted()) {
        QString answer;
        if (!scriptedAnswer(caption, prompt, answer) || answer.compare("Cancel", Qt::CaseInsensitive) == 0)
            return false;
        // An empty answer is accepted here as entered text, unlike for a path. `value` changes
        // only on success, so a cancelled prompt leaves the caller's text as it was.
        value = answer;
        return true;
    }
    bool ok = false;
    const QString entered =
        QInputDialog::getText(parent, caption, prompt, password ? QLineEdit::Password : QLineEdit::Normal, value, &ok);
    if (ok)
        value = entered;
    return ok;
}

void DialogGateway::setScripted(bool on)
{
    state().scripted = on;
}

bool DialogGateway::isScripted()
{
    return state().scripted;
}

void DialogGateway::addAnswer(const QString &fragment, const QString &answer, int times)
{
    // Goes to the end of the list, and the first match wins: add narrow fragments before general
    // ones, and an empty fragment last.
    state().answers.append({fragment, answer, times});
}

void DialogGateway::clearAnswers()
{
    // Scripted mode stays on, and the file named by the environment is not read again.
    state().answers.clear();
}

bool DialogGateway::loadAnswersFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Splitting at the last '=' lets the fragment contain one: "a=b=Yes" gives fragment "a=b"
        // and answer "Yes".
        const int eq = line.lastIndexOf(QLatin1Char('='));
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')) || eq < 0)
            continue;
        // Added behind the answers already present. Only the answer is trimmed; spaces around the
        // fragment count in the match.
        state().answers.append({line.left(eq), line.mid(eq + 1).trimmed(), -1});
    }
    return true;
}

void DialogGateway::setUnansweredHandler(std::function<void(const QString &)> handler)
{
    // A handler replaces the line on stderr; an empty function brings that line back.
    state().unanswered = std::move(handler);
}

QStringList DialogGateway::shownTexts()
{
    return state().shown;
}

void DialogGateway::clearShownTexts()
{
    state().shown.clear();
}
