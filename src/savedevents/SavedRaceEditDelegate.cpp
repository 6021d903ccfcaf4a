/*
 * Creates the cell editors of the saved race grid and reports their life to the screen through
 * callbacks in place of writing the model. An edit runs from createEditor, which notes the cell,
 * through setEditorData, which fills the editor once, to closeEditor, whose handler calls
 * EditDone. m_index, m_filled and m_done carry that state between the calls and describe one
 * editor at a time. Each callback is tested before use, so any may stay unset.
 */
#include "savedevents/SavedRaceEditDelegate.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

SavedRaceEditDelegate::SavedRaceEditDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    // Runs before the view takes the editor away; the screen opens any next
    // editor only once this one is gone.
    connect(this, &QAbstractItemDelegate::closeEditor, this, [this](QWidget *editor) {
        // An editor that was never filled, or whose end was already reported, is passed over.
        // m_done is set before the callback, so a second closeEditor for the same editor, even one
        // raised while EditDone runs, reports nothing.
        if (editor != m_filled || editor == m_done)
            return;
        m_done = editor;
        const int col = m_index.column(), row = m_index.row();
        if (EditDone)
            EditDone(col, row);
    });
}

// The same two signals as for Enter, in the same order.
void SavedRaceEditDelegate::EndEdit(QWidget *editor)
{
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

QWidget *SavedRaceEditDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                             const QModelIndex &index) const
{
    m_index = index;
    // Both are reset because a new editor may get the address of a deleted one and would then pass
    // for already filled or already done.
    m_filled = m_done = nullptr;
    const int col = index.column();
    if (col == EventColumn || col == StatusColumn) {
        auto *list = new QComboBox(parent);
        list->setObjectName(QStringLiteral("RaceGridListEditor"));
        if (Items)
            list->addItems(Items(col));
        // createEditor is const, but the lambda emits this object's signals, which needs a
        // non-const pointer.
        auto *self = const_cast<SavedRaceEditDelegate *>(this);
        // `activated` comes from a user's choice and not from setCurrentIndex, so filling the list
        // is not reported as a change. The same holds for `textEdited` and setText below.
        connect(list, &QComboBox::activated, self, [self, list, col](int item) {
            if (self->TextChanged)
                self->TextChanged(col, list->itemText(item), item);
            // A choice from the list ends the edit.
            emit self->commitData(list);
            emit self->closeEditor(list, QAbstractItemDelegate::NoHint);
        });
        return list;
    }
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("RaceGridTextEditor"));
    auto *self = const_cast<SavedRaceEditDelegate *>(this);
    connect(edit, &QLineEdit::textEdited, self, [self, col](const QString &text) {
        // Index -1 tells the screen that the text was typed and not chosen from a list.
        if (self->TextChanged)
            self->TextChanged(col, text, -1);
    });
    return edit;
}

void SavedRaceEditDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // A repaint of the grid while the editor is open keeps what was typed.
    if (editor == m_filled)
        return;
    m_filled = editor;
    const QString text = StartText ? StartText(index.column(), index.row()) : index.data().toString();
    if (auto *list = qobject_cast<QComboBox *>(editor)) {
        // findText gives -1 for a text not in the list, which becomes the first item.
        list->setCurrentIndex(std::max(0, int(list->findText(text))));
    } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        edit->setText(text);
        edit->selectAll();
    }
}

// Left empty on purpose: the default would write the editor's value into the model on each
// commitData.
void SavedRaceEditDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const {}

void SavedRaceEditDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    // Removes the focus rectangle of the current cell, on a copy of the option.
    opt.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, opt, index);
}

bool SavedRaceEditDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        const auto *press = static_cast<QKeyEvent *>(event);
        const int key = press->key();
        // Told before the editor closes, so the screen learns which key ended the edit before
        // EditDone arrives.
        if (KeyDown)
            KeyDown(key, press->modifiers());
        // Tab and Backtab are caught here because the base class would open the neighbouring
        // cell's editor; NoHint just closes this one.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            return true;
        }
        // Escape skips commitData, yet closeEditor still leads to EditDone, so the screen has to
        // tell a cancel by the key it got in KeyDown.
        if (key == Qt::Key_Escape) {
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
