#pragma once

#include "members/vlmCentreRecords.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;

// The centre-record hint of other screens' labels: the record of the chosen
// event, gender and age, a prompt for what is still to be chosen, or a link
// to this pop-up list when several records apply.
class TvlmRecordsForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TvlmRecordsForm(QWidget *parent = nullptr);

    // A choice list: each text counts only while it carries the chosen mark.
    struct s_choice
    {
        QString text;
        bool chosen = true;
    };
    using TChoiceList = QList<s_choice>;
    static TChoiceList Chosen(const QStringList &texts);

    void RegisterLabel(QLabel *label);
    void UpdateRecordLabel(QLabel *label, const TChoiceList &events, const TChoiceList &genders,
                           const TChoiceList &ages);
    void ShowRecordFor(QLabel *label, const QString &event, const QString &gender, const QString &age);
    void ShowRecordList(QLabel *label);
    // The records a registered label shows; empty for an unknown label.
    s_centre_data_list RecordsOf(const QLabel *label) const;
    // The pop-up's line texts, top to bottom.
    QStringList LineTexts() const;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    struct s_registered
    {
        QPointer<QLabel> label;
        s_centre_data_list records;
        bool clickable = false;
    };
    s_registered *find(const QLabel *label);
    static void ResetLabel(QLabel *label);
    void FreeLines();

    QList<s_registered> Registered;
    QList<QLabel *> Lines;
};

extern TvlmRecordsForm *vlmRecordsForm;
