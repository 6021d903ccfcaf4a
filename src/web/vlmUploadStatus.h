#pragma once

// The "Upload Result" window: after an upload of saved or gated races, the
// results that did not reach the results service, grouped as the caller
// grouped them, or a notice that everything was uploaded.

#include <QDialog>
#include <QList>
#include <QString>

#include <array>

class QLabel;
class QPushButton;
class QTreeWidget;

// The upload status of one result: race id, event, heat type (with "_" and
// the division), member id, athlete name, age group, gender, status text,
// overall place, gender place (texts 0 to 9), and whether it was uploaded.
struct s_upload_status
{
    std::array<QString, 10> text;
    bool uploaded = false;
    // Why a result was not uploaded, when that is known.
    QString reason;
};

class TvlmUploadStatusForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TvlmUploadStatusForm(QWidget *parent = nullptr);
    ~TvlmUploadStatusForm() override;

    // Fills the window from the groups and shows it modally.
    void ShowUploadStatus(const QList<QList<s_upload_status>> &groups);
    // Fills the tree (or the all-uploaded panel) without showing the window.
    void FillUploadStatus(const QList<QList<s_upload_status>> &groups);

    QTreeWidget *TreeView = nullptr;
    QWidget *PanelAllUploaded = nullptr;
    QLabel *LabelAllUploaded = nullptr;
    QPushButton *ButtonClose = nullptr;
};

extern TvlmUploadStatusForm *vlmUploadStatusForm;
