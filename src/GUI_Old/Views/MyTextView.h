// The text view of a "TextEdit": Tab and Shift-Tab move the keyboard focus instead of typing a tab.
#pragma once

#include <QtWidgets/QTextEdit>

class MyTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit MyTextView(QWidget* parent = nullptr);
    ~MyTextView() override;

    QString stringValue() const { return toPlainText(); }
    void setStringValue(const QString& text) { setPlainText(text); }
};
