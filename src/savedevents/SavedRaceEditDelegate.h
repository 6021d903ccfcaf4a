#pragma once

// The editors of the saved race grid's Athlete, Event and Status cells. The
// grid's model is never written through them: the screen is told what the
// editor starts with, each change of its text, each key, and when it
// closes, and decides itself what the entry takes.

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>

class SavedRaceEditDelegate : public QStyledItemDelegate
{
    Q_OBJECT
  public:
    static constexpr int AthleteColumn = 3;
    static constexpr int EventColumn = 7;
    static constexpr int StatusColumn = 21;

    explicit SavedRaceEditDelegate(QObject *parent = nullptr);

    // The choices of a list column.
    std::function<QStringList(int col)> Items;
    // The editor's first text (for lists: the item to choose).
    std::function<QString(int col, int viewRow)> StartText;
    // The editor's text changed; for lists the chosen item's index too.
    std::function<void(int col, const QString &text, int listIndex)> TextChanged;
    std::function<void(int key, Qt::KeyboardModifiers modifiers)> KeyDown;
    // The editor closed, by a key, a choice or a click elsewhere.
    std::function<void(int col, int viewRow)> EditDone;

    // Ends the open editor as Enter does.
    void EndEdit(QWidget *editor);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

  protected:
    bool eventFilter(QObject *object, QEvent *event) override;

  private:
    mutable QPersistentModelIndex m_index;
    mutable QWidget *m_filled = nullptr; // the editor that has its first text
    mutable QWidget *m_done = nullptr;   // the editor whose end was handed on
};
