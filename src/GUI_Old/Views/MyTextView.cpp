/*
 * A text edit set up in its constructor to take pasted text without its formatting.
 */
#include "GUI_Old/Views/MyTextView.h"

MyTextView::MyTextView(QWidget* parent) : QTextEdit(parent) {
    setTabChangesFocus(true);
    setAcceptRichText(false);
}

MyTextView::~MyTextView() = default;
