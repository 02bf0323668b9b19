#pragma once

#include <QSpinBox>

// A spin box that lets a number outside its range be typed instead of
// refusing the keystroke, and says so through its `valid` property, so that
// the skin can show the field as wrong. Such a number is never acceptable.
// Anything that is no number is refused as it is typed.
class BSpinBox : public QSpinBox
{
    Q_OBJECT
    Q_PROPERTY(bool valid READ isValid WRITE setValid)

public:
    explicit BSpinBox(QWidget* parent = nullptr);

    bool isValid() const { return _valid; }
    void setValid(bool valid) { _valid = valid; }
    bool isInRange(int v) const { return minimum() <= v && v <= maximum(); }
    // The text without the prefix and the suffix, trimmed.
    QString stripped(const QString& text) const;

    QValidator::State validate(QString& text, int& pos) const override;
    void stepBy(int steps) override;

private:
    // validate() is const in Qt's interface but keeps the flag up to date.
    mutable bool _valid = true;
};
