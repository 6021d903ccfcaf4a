#pragma once

#include <QLabel>

// A picture that screens use as a button: it reports mouse down, mouse up and
// click, and the screen draws the pressed or released image into it.
class TClickImage : public QLabel
{
    Q_OBJECT
  public:
    explicit TClickImage(QWidget *owner = nullptr);

  signals:
    void OnMouseDown(Qt::MouseButton button, int x, int y);
    void OnMouseUp(Qt::MouseButton button, int x, int y);
    void OnClick();

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
