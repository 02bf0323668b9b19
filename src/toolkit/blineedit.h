#pragma once

#include <QLineEdit>
#include <QStringList>

class BLineEdit;

class BLineEditPrivate : public QObject
{
    Q_OBJECT

public:
    explicit BLineEditPrivate(BLineEdit* edit);

    QString currentSuffix;
    QStringList suffixList;
    // How many leading characters of the current suffix already end the text.
    int matchedLength = 0;
    BLineEdit* edit = nullptr;

    // The part of the current suffix still to be typed.
    QString rest() const { return currentSuffix.mid(matchedLength); }

public slots:
    void textChanged(const QString& text);
};

// A line edit that completes a suffix (a file extension) from a list: the
// rest of the matching suffix is drawn greyed after the text.
class BLineEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString autoSuffix READ currentAutoSuffix WRITE setAutoSuffix)
    Q_PROPERTY(QStringList autoSuffixList READ autoSuffixList WRITE setAutoSuffixList)

public:
    explicit BLineEdit(QWidget* parent = nullptr);

    void setAutoSuffixList(const QStringList& list);
    QStringList autoSuffixList() const;
    QString currentAutoSuffix() const;
    void setAutoSuffix(const QString& suffix);
    QString textWithSuffix() const;
    // The greyed part now shown after the text.
    QString suffixRest() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    BLineEditPrivate* d;
};
