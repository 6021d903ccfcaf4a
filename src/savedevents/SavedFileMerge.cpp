/*
 * A push button that runs the merge: Run opens the consolidator form, asks for a file name once
 * the form was finished, and has the form write the merged race there. The form is a shared
 * global, so its Finished flag is reset before each opening. Run returns true only when the form
 * reports the file as written.
 */
#include "savedevents/SavedFileMerge.h"

#include "core/Appversion.h"
#include "platform/DialogGateway.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

// Warnings show by default; the info lines below appear only once the category is enabled for
// them.
Q_LOGGING_CATEGORY(lcSavedFileMerge, "velmora.savedevents.merge", QtWarningMsg)

TSavedFileMerge::TSavedFileMerge(QWidget *owner) : QPushButton(QStringLiteral("Merge Files"), owner)
{
    setObjectName(QStringLiteral("ButtonMergeFiles"));
    setMinimumWidth(90);
    connect(this, &QPushButton::clicked, this, [this] { Run(); });
}

bool TSavedFileMerge::Run()
{
    TvlmDrovoraFileConsolidatorForm *consolidator = vlmDrovoraFileConsolidatorForm;
    if (!consolidator)
        return false;
    // A Finish of an earlier opening is not this one's.
    consolidator->Finished = false;
    // exec blocks until the form closes, so Finished can be read right after it.
    consolidator->exec();
    if (!consolidator->Finished)
        return false;

    QString path = DialogGateway::getSaveFileName(QStringLiteral("Save Merged Race"), GetCurrentPackFolder(),
                                                  QStringLiteral("Tallora RFID Race Data (*.kdrf)"), window());
    if (path.isEmpty())
        return false;
    // "race" becomes "race.kdrf", while "race.txt" stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".kdrf");
    if (!consolidator->SaveMergedRace(path)) {
        qCWarning(lcSavedFileMerge).noquote() << "merged race not written:" << path;
        DialogGateway::message(QStringLiteral("The merged race could not be written to ") + path, QString(),
                               QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning, window());
        return false;
    }
    qCInfo(lcSavedFileMerge).noquote() << "merged race written:" << consolidator->MergedList.size()
                                       << "time records to" << path;
    return true;
}

void TSavedFileMerge::showEvent(QShowEvent *event)
{
    QPushButton::showEvent(event);
    // Once laid out: where the button is, for operators' logs and tests.
    QTimer::singleShot(0, this, [this] {
        // The position is relative to the top-level window, not to the screen.
        const QPoint at = mapTo(window(), rect().center());
        qCInfo(lcSavedFileMerge).noquote() << "merge files button at" << at.x() << at.y();
    });
}
