#pragma once

#include <QBoxLayout>

class QSpinBox;

// A row holding a spin box, with one value signal for both the user's and
// the program's changes.
class SliderBox : public QBoxLayout
{
    Q_OBJECT

public:
    explicit SliderBox(QWidget* parent = nullptr);

    QSpinBox* spinBox() const { return _spinBox; }
    int value() const;

public slots:
    // Sets the spin box and announces the value once.
    void setValue(int value);

signals:
    void valueChanged(int value);

private:
    QSpinBox* _spinBox;
};
