#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <array>

// The look of a skinned button.
enum hv_button_image_type {
    BUTTON_TYPE_NORMAL = 0,
    BUTTON_TYPE_NORM_BG = 1,
    BUTTON_TYPE_BLUE = 2,
    BUTTON_TYPE_RED = 3,
};

// The system's skinned push button: a rounded face built from four pieces
// (left end, right end, top band, bottom band) in one of four looks, with a
// bold caption, that shows a pressed look while a mouse button is held on it.
// Users handle OnButtonMouseDown / OnButtonMouseUp rather than the plain
// mouse events, and OnClick for a click.
class THVImageButton : public QWidget
{
    Q_OBJECT
  public:
    explicit THVImageButton(QWidget *owner = nullptr);
    ~THVImageButton() override;

    hv_button_image_type Type() const { return FType; }
    QString Caption() const { return FCaption; }
    void SetType(hv_button_image_type type);
    void SetCaption(const QString &caption);

    // 0 released, 1 pressed.
    int Pressed = 0;

    // The piece of (look, part, pressed), as stored at construction.
    const QPixmap &Piece(int look, int part, int pressed) const;
    // The rectangle the caption is drawn in for the current state.
    QRect CaptionRect() const;
    // The background colour of a look.
    static QColor BackgroundColour(hv_button_image_type type);

    void OnInternalMouseDown(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OnInternalMouseUp(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

  signals:
    void OnButtonMouseDown(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OnButtonMouseUp(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OnClick();
    void OnDblClick();
    void OnMouseMove(Qt::KeyboardModifiers shift, int x, int y);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void Paint();

    hv_button_image_type FType = BUTTON_TYPE_NORMAL;
    QString FCaption;
    // 500 + 8 * look + 2 * part + pressed, less 500.
    std::array<QPixmap, 32> Pieces;
};
